/*
 * Turns a list of peaks and a time range into bar rectangles and a playhead position, and picks
 * the bar's text and symbol by connection speed, all without any state.
 */
#include "screens/player/logic/SoundFirstBarLogic.h"

#include <algorithm>

namespace sonark::player {

SoundFirstShape soundFirstShape(const std::vector<float>& peaks, double from, double to, double at, double width,
                                double height) {
    SoundFirstShape shape;
    const std::size_t n = peaks.size();
    // Written as a negation so that a NaN bound also ends here, before the divisions below.
    if (n == 0 || !(to > from)) return shape;
    // From 10 to 20 s on a width of 200, a playhead at 15 s lies at 100, and one at 25 s at 300,
    // past the right edge.
    const double playhead = (at - from) / (to - from) * width;
    const double spacing = width / double(n);
    // Each slot gives up 1 for the gap: 100 peaks on a width of 300 give slots of 3 and bars of 2.
    const double barWidth = std::max(spacing - 1, 1.0);
    shape.bars.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = double(i) * spacing;
        const double barHeight = std::max(double(peaks[i]) * height, 1.5);
        const double y = (height - barHeight) / 2;
        shape.bars.push_back({QRectF(x, y, barWidth, barHeight), x < playhead ? 0.9 : 0.35});
    }
    shape.playheadX = playhead;
    return shape;
}

QString soundFirstText(bool slow) {
    return slow ? QStringLiteral("Your connection is slow right now. Playing the sound first.")
                : QStringLiteral("Playing the sound first. The video joins when it's here.");
}

QString soundFirstSymbol(bool slow) { return slow ? QStringLiteral("wifi.exclamationmark") : QStringLiteral("waveform"); }

}  // namespace sonark::player
