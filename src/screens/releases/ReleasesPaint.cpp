/*
 * Supplies the fonts, rounded shapes and shortened text that the release rows and the suggestion
 * card are painted with.
 */
#include "screens/releases/ReleasesPaint.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace sonark::releases_paint {

QFont mono(int px, QFont::Weight weight, double spacing) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    f.setWeight(weight);
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Halves round away from zero: 11.5 asks for 12 px.
QFont monoAt(double px, QFont::Weight weight) { return mono(int(std::lround(px)), weight); }

void surface(QPainter& painter, QRectF rect, double radius, const QColor& fill, const QColor& border, double borderWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the border: at 1.5 wide it
    // sits 0.75 inside, and the outer edge of the stroke meets `rect`.
    const double inset = borderWidth / 2;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(inner, radius, radius);
    painter.fillPath(path, fill);
    if (borderWidth > 0 && border.alpha() > 0) {
        painter.setPen(QPen(border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

QString elided(const QPainter& painter, const QString& text, int width, Qt::TextElideMode mode) {
    // A caller's remaining space can be negative; it counts as none.
    return painter.fontMetrics().elidedText(text, mode, std::max(width, 0));
}

}  // namespace sonark::releases_paint
