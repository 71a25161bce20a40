#include "screens/scan/logic/ScanGeometry.h"

#include <algorithm>
#include <cmath>

namespace sonark::scangeometry {

namespace strip {

bool moves(bool running, bool motion, bool visible) { return running && motion && visible; }

double now(const QList<LiveLevels::Column>& columns, bool moving, double awakeNow) {
    if (moving) return awakeNow;
    return columns.isEmpty() ? 0 : columns.last().at;
}

double levelHeight(float level, double room, double floor) {
    const double n = (20 * std::log10(std::max(double(level), 0.000001)) + 36) / 36;
    if (std::isnan(n)) return floor;  // a NaN level reads as silence
    if (n >= 1) return std::max(room, floor);
    if (n >= 0) return std::max(n * room, floor);
    return floor;
}

Frame frame(const QList<LiveLevels::Column>& columns, double now, double width, double height) {
    Frame out;
    const double slot = width / columnSlots;
    const double y0 = 0.62 * height;
    const double above = y0 - 4;
    const double below = height - y0 - 4;
    const double bar = std::max(0.62 * slot, 1.0);
    const double r = bar / 2;
    float largest = 4;
    for (const LiveLevels::Column& column : columns) largest = std::max(largest, column.pieces);

    out.divider = {QRectF(0, y0 - 0.5, width, 1), Palette::hairline, 1};
    out.bars.reserve(columns.size() * 2);
    for (const LiveLevels::Column& column : columns) {
        if (!(column.at > 0)) continue;
        const double age = now - column.at;
        if (!(age >= -0.05 && age <= seconds)) continue;
        const double t = age / seconds;
        const double opacity = 0.3 + 0.7 * (1 - t);
        const double x = width - t * width;

        struct Pair {
            float level;
            const Shade* colour;
        };
        Pair pairs[2] = {{column.local, &Palette::brand}, {column.remote, &Palette::warn}};
        int count = 0;
        Pair kept[2] = {};
        for (const Pair& pair : pairs)
            if (pair.level > levelFloor) kept[count++] = pair;
        // The quieter bar is drawn over the louder one.
        if (count == 2 && kept[1].level > kept[0].level) std::swap(kept[0], kept[1]);
        for (int i = 0; i < count; ++i) {
            const double h = levelHeight(kept[i].level, above, shortest);
            out.bars.append({QRectF(x - r, (y0 - 1) - h, bar, h), *kept[i].colour, opacity});
        }
        if (column.pieces > 0) {
            const double h = std::max(double(column.pieces) / largest * below, shortest);
            out.bars.append({QRectF(x - r, y0 + 1, bar, h), Palette::warn, 0.7 * opacity});
        }
    }
    return out;
}

}  // namespace strip

BlockBar blockBar(double fraction, int blocks, double width, double height) {
    BlockBar out;
    if (blocks < 1) return out;
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    out.filled = int(std::floor(f * blocks));
    const double w = (width - (blocks - 1) * 2.0) / blocks;
    const double segment = std::max(w, 1.0);
    for (int i = 0; i < blocks; ++i) out.segments.append(QRectF(i * (segment + 2.0), 0, segment, height));
    return out;
}

QList<QRectF> meterBars(const QList<float>& values, double width, double height) {
    constexpr int meterSlots = 32;
    QList<QRectF> bars;
    if (values.isEmpty()) return bars;
    const double slot = width / meterSlots;
    const qsizetype n = values.size();
    for (int i = 0; i < meterSlots; ++i) {
        const qsizetype index = n - meterSlots + i;
        if (index < 0) continue;
        const double h = strip::levelHeight(values[index], height, 1);
        bars.append(QRectF(i * slot, height - h, std::max(0.6 * slot, 1.0), h));
    }
    return bars;
}

PieceDots pieceDots(qint64 done, qint64 planned, double width, double height) {
    constexpr int columns = 20;
    PieceDots out;
    out.spinner = planned == 0;
    const qint64 n = planned > 1 ? std::min<qint64>(planned, 120) : 1;
    if (planned >= 1) out.filled = int(std::clamp<qint64>(n * std::max<qint64>(done, 0) / planned, 0, n));
    const qint64 rows = (n + columns - 1) / columns;
    const double cell = std::min(height / double(rows), width / columns);
    const double r = std::max(0.32 * cell, 1.2);
    for (qint64 k = 0; k < n; ++k) {
        const double cx = double(k % columns) * cell + cell / 2;
        const double cy = double(k / columns) * cell + cell / 2;
        out.dots.append(QRectF(cx - r, cy - r, 2 * r, 2 * r));
    }
    return out;
}

double cloudFillWidth(std::optional<double> fraction, double width) {
    const double f = fraction && std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0;
    return std::max(width * f, 4.0);
}

}  // namespace sonark::scangeometry
