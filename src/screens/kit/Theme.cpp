#include "screens/kit/Theme.h"

#include <QApplication>
#include <QPalette>

namespace sonark::kit {

namespace {
Look themeShownLook = Look::light;
}

void applyLook(Look look) {
    themeShownLook = look == Look::dark ? Look::dark : Look::light;
    QApplication::setPalette(QPalette());
}

Look currentLook() {
    return themeShownLook;
}

}  // namespace sonark::kit
