/*
 * Cuts the levels into adjoining stretches by scaled, truncated bounds and takes the maximum of
 * each.
 */
#include "results/PeakBars.h"

#include <algorithm>

namespace sonark {

QList<float> peakBars(const QList<float>& levels, qsizetype count) {
    const qsizetype n = levels.size();
    if (count < 1 || count >= n) return levels;
    QList<float> bars;
    bars.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Ten levels in 4 bars give the stretches 0-2, 2-5, 5-7 and 7-10, each without its end.
        const auto start = qsizetype(double(n) * double(i) / double(count));
        const auto end = qsizetype(double(n) * double(i + 1) / double(count));
        const qsizetype stop = std::max(start + 1, std::min(n, end));
        bars.append(*std::max_element(levels.cbegin() + start, levels.cbegin() + stop));
    }
    return bars;
}

}  // namespace sonark
