#pragma once

// The painted parts of the scan screen as plain shapes: rectangles in
// device-independent pixels, each with its palette colour and opacity. The
// widgets only fill what these return, so every rule of the drawing is
// table-tested here.
#include "scan/LiveLevels.h"
#include "screens/kit/logic/Palette.h"

#include <QList>
#include <QRectF>

#include <optional>

namespace sonark::scangeometry {

struct Fill {
    QRectF rect;
    Shade colour;
    double opacity = 1;
    bool operator==(const Fill&) const = default;
};

// The live strip: about 12 s of level columns drifting right to left.
namespace strip {
constexpr int columnSlots = 240;      // one per 0.05 s column
constexpr double seconds = 12;   // the age at the left edge
constexpr float levelFloor = 0.0005f;  // compared as the levels are kept: single precision
constexpr double shortest = 1.5;

struct Frame {
    Fill divider;
    QList<Fill> bars;  // in drawing order
    bool operator==(const Frame&) const = default;
};

// The strip moves (redraws every frame) only while the scan reads, is not
// paused, motion is on and the strip can be seen.
bool moves(bool running, bool motion, bool visible);
// The time the columns' ages count from: the clock's awake time while the
// strip moves, else the newest column's own time, so a still strip shows the
// last twelve seconds that were read.
double now(const QList<LiveLevels::Column>& columns, bool moving, double awakeNow);
// One frame of `columns` (oldest first, the open one last) at `now` on a
// `width` x `height` canvas.
Frame frame(const QList<LiveLevels::Column>& columns, double now, double width, double height);
// The height of a sound bar for `level` (linear RMS) in `room` pixels, over a
// 36 dB range: at least `floor`, `room` at full scale.
double levelHeight(float level, double room, double floor);
}  // namespace strip

// A lane card's bar of blocks.
struct BlockBar {
    int filled = 0;
    QList<QRectF> segments;  // the first `filled` take the tint
    bool operator==(const BlockBar&) const = default;
};
BlockBar blockBar(double fraction, int blocks, double width, double height);

// A tile's meter: up to 32 bars, right-aligned, one per recent level.
QList<QRectF> meterBars(const QList<float>& values, double width, double height);

// The pieces of a remote video: one dot per piece (at most 120, 20 a row).
struct PieceDots {
    QList<QRectF> dots;  // the bounding squares; the first `filled` take the tint
    int filled = 0;
    bool spinner = false;  // no plan yet
    bool operator==(const PieceDots&) const = default;
};
PieceDots pieceDots(qint64 done, qint64 planned, double width, double height);

// The tinted width of an iCloud download bar `width` wide: at least 4.
double cloudFillWidth(std::optional<double> fraction, double width);

}  // namespace sonark::scangeometry
