/*
 * Picks three figures from one sorted private copy of the times.
 */
#include "footage/RequestTimes.h"

#include <algorithm>
#include <cstddef>

namespace sonark {

RequestTimes RequestTimes::of(std::vector<int> ms) {
    RequestTimes out;
    if (ms.empty()) return out;
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    // Ten times give index 5 here and index 9 for p90.
    out.median = ms[std::min(n - 1, std::size_t(double(n) * 0.5))];
    out.p90 = ms[std::min(n - 1, std::size_t(double(n) * 0.9))];
    out.slowest = ms.back();
    return out;
}

}  // namespace sonark
