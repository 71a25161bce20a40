/*
 * Draws the symbol at construction and again on each palette change, asking colour() for the shade
 * anew each time.
 */
#include "screens/kit/ShadedSymbol.h"

#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"

#include <QEvent>

namespace sonark::kit {

ShadedSymbol::ShadedSymbol(QString name, const Shade& shade, int px, QWidget* parent)
    : QLabel(parent), name_(std::move(name)), shade_(shade), px_(px) {
    setFixedSize(px, px);
    draw();
}

void ShadedSymbol::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) draw();
    QLabel::changeEvent(event);
}

// The size is in logical pixels; the device ratio goes along for sharp drawing.
void ShadedSymbol::draw() { setPixmap(symbols::pixmap(name_, colour(shade_), px_, devicePixelRatioF())); }

}  // namespace sonark::kit

#include "moc_ShadedSymbol.cpp"
