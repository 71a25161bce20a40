#pragma once

// The sound-first bar's pure half: its line, its symbol and the geometry of
// the waveform it paints (bars left of the playhead bright, the rest dim,
// and the playhead's line). Qt Core only.
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace sonark::player {

struct SoundFirstBar {
    QRectF rect;     // a bar, rounded by 0.5
    double opacity;  // of white: 0.9 left of the playhead, else 0.35
    bool operator==(const SoundFirstBar&) const = default;
};
struct SoundFirstShape {
    std::vector<SoundFirstBar> bars;
    std::optional<double> playheadX;  // not clamped: may lie outside
    bool operator==(const SoundFirstShape&) const = default;
};

// The shape of `peaks` over `from`…`to` seconds, on a canvas of `width` ×
// `height`, with the playhead at `at`: no peaks, or `to` not past `from`,
// draw nothing.
SoundFirstShape soundFirstShape(const std::vector<float>& peaks, double from, double to, double at, double width,
                                double height);

// "Your connection is slow right now. Playing the sound first." when slow.
QString soundFirstText(bool slow);
// The symbol beside the line.
QString soundFirstSymbol(bool slow);

inline constexpr double soundFirstCanvasHeight = 36;

}  // namespace sonark::player
