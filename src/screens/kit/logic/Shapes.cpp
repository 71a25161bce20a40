/*
 * Works out bar geometry and pill contents as plain values: waveformBarRects takes its heights
 * from waveformFractions, and confidencePill joins palette shades with seconds written in the
 * user's locale.
 */
#include "screens/kit/logic/Shapes.h"

#include <QLocale>

#include <algorithm>

namespace sonark::kit {

std::vector<double> waveformFractions(const std::vector<float>& bars) {
    double lo = 0, hi = 1;
    if (!bars.empty()) {
        const auto [min, max] = std::minmax_element(bars.begin(), bars.end());
        lo = *min;
        hi = *max;
    }
    const double range = hi - lo;
    std::vector<double> fractions;
    fractions.reserve(bars.size());
    // With values from 0.2 to 0.6 the range is 0.4, so 0.4 becomes 0.2 × 0.82 / 0.4 + 0.18 = 0.59.
    // The threshold also keeps equal values from dividing by zero.
    for (float v : bars) fractions.push_back(range > 0.05 ? (v - lo) * 0.82 / range + 0.18 : double(v));
    return fractions;
}

QList<QRectF> waveformBarRects(const std::vector<float>& bars, QSizeF size) {
    QList<QRectF> rects;
    if (bars.empty()) return rects;
    const std::vector<double> fractions = waveformFractions(bars);
    const auto n = double(bars.size());
    const double slot = size.width() / n;
    const double spacing = std::max(0.3 * slot, 0.5);
    const double width = std::max(0.7 * slot, 1.0);
    // Ten bars in a width of 5 are 1 wide with gaps of 0.5: a row of 14.5, starting at x = -4.75.
    const double row = n * width + (n - 1) * spacing;
    double x = (size.width() - row) / 2;
    for (double fraction : fractions) {
        const double height = std::max(size.height() * fraction, 2.0);
        rects.append(QRectF(x, (size.height() - height) / 2, width, height));
        x += width + spacing;
    }
    return rects;
}

ConfidencePillContent confidencePill(Confidence tier, std::optional<qint64> windows) {
    ConfidencePillContent pill;
    pill.name = confidenceName(tier);
    pill.fill = Palette::tierFill(tier);
    pill.text = Palette::tierText(tier);
    pill.nameColour = tier == Confidence::maybe ? Palette::inkMuted : pill.text;
    pill.accessibleName = pill.name;
    if (windows) {
        // Three windows give 24 seconds; zero counts as one window, 12 seconds.
        const qint64 seconds = std::max<qint64>(*windows, 1) * 6 + 6;
        const QString number = QLocale().toString(seconds);
        pill.seconds = number + QStringLiteral(" s");
        pill.accessibleName += QStringLiteral(", heard for about ") + number + QStringLiteral(" seconds");
    }
    return pill;
}

}  // namespace sonark::kit
