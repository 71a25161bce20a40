#pragma once

// Drawing helpers the releases views share: the monospaced face and rounded
// surfaces with their border drawn inside the edge.
#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace sonark::releases_paint {

QFont mono(int px, QFont::Weight weight = QFont::Normal, double spacing = 0);
// Pixel sizes given as halves (11.5 px) round to the nearest the font takes.
QFont monoAt(double px, QFont::Weight weight = QFont::Normal);
void surface(QPainter& painter, QRectF rect, double radius, const QColor& fill, const QColor& border, double borderWidth);
// `text` cut to `width` with an ellipsis in `mode`, in the painter's font.
QString elided(const QPainter& painter, const QString& text, int width, Qt::TextElideMode mode = Qt::ElideRight);

}  // namespace sonark::releases_paint
