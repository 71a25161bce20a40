#pragma once

// The kit's monochrome symbols: our own SVG files, compiled in as resources
// (src/screens/kit/symbols/<name>.svg), drawn in whatever colour a view
// asks for. A view names a symbol by its name ("checkmark.circle.fill").
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

namespace sonark::kit::symbols {

// Every symbol the screens use. A name here without its file fails the kit's
// test; add the file with the name.
const QStringList& names();

// Whether the symbol's file is there and draws.
bool exists(const QString& name);

// The symbol `px` pixels square (at the screen's `ratio`) in `colour`; a null
// pixmap for a name without a file.
QPixmap pixmap(const QString& name, const QColor& colour, int px, qreal ratio = 1.0);

// The same as an icon.
QIcon icon(const QString& name, const QColor& colour, int px);

}  // namespace sonark::kit::symbols
