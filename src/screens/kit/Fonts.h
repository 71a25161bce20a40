#pragma once

// The two kinds of type the windows use: the interface font at an explicit
// pixel size and weight, and the display font of big titles and numbers.
#include <QFont>

namespace sonark::kit {

// The application's interface font at `px` pixels and `weight`.
QFont font(int px, QFont::Weight weight = QFont::Normal);

// Big titles and big numbers: the interface font's heaviest weight at `px`
// pixels, so a layout keeps its size whatever face the desktop has.
QFont displayFont(int px);

}  // namespace sonark::kit
