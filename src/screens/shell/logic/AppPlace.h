#pragma once

// Where the program runs from. A copy run from a temporary place (a
// translocated or disk-image copy, on the desktops that have them) must set
// nothing up; an installed copy runs normally.
#include "foundation/AppPaths.h"

#include <QString>

namespace sonark {

enum class AppPlace { translocated, diskImage, installed };

namespace appplace {

// What the decision rests on.
struct Facts {
    // The program's folder, symbolic links resolved.
    QString path;
    bool readOnlyVolume = false;
    // The desktop reports the copy as moved to a randomised place.
    bool translocated = false;
    AppPaths::Mode mode = AppPaths::Mode::app;
};

// "translocated", "diskImage" or "installed".
QString toText(AppPlace place);

// The first rule that holds: not the window program → installed; reported
// or named as translocated → translocated; on a read-only volume under
// "/Volumes/" or "/private/Volumes/" → diskImage; else installed.
AppPlace classify(const Facts& facts);

// This process's place. Linux has no translocation and runs nothing from a
// mounted image the way those desktops do, so it is always installed.
AppPlace current();

}  // namespace appplace
}  // namespace sonark
