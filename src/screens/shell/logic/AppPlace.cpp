/*
 * Decides from a set of facts what kind of place the program runs from, and names that place as
 * text.
 */
#include "screens/shell/logic/AppPlace.h"

namespace sonark::appplace {

QString toText(AppPlace place) {
    switch (place) {
    case AppPlace::translocated: return QStringLiteral("translocated");
    case AppPlace::diskImage: return QStringLiteral("diskImage");
    case AppPlace::installed: return QStringLiteral("installed");
    }
    return QStringLiteral("installed");
}

AppPlace classify(const Facts& facts) {
    if (facts.mode != AppPaths::Mode::app) return AppPlace::installed;
    if (facts.translocated || facts.path.contains(u"/AppTranslocation/")) return AppPlace::translocated;
    // Both conditions are needed: a program under "/Volumes/" on a writable disk falls through to
    // installed.
    if (facts.readOnlyVolume &&
        (facts.path.startsWith(u"/Volumes/") || facts.path.startsWith(u"/private/Volumes/")))
        return AppPlace::diskImage;
    return AppPlace::installed;
}

AppPlace current() { return AppPlace::installed; }

}  // namespace sonark::appplace
