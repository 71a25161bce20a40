/*
 * Both fonts start from a copy of the application's font, changing size and weight only.
 */
#include "screens/kit/Fonts.h"

#include <QApplication>

namespace sonark::kit {

QFont font(int px, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

QFont displayFont(int px) {
    return font(px, QFont::Black);
}

}  // namespace sonark::kit
