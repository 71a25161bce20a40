/*
 * Resets the editor's other fields before naming the release, so whoever reacts to editing sees no
 * leftover ticks.
 */
#include "model/releases/ReleaseReview.h"

namespace sonark {

ReleaseEditUI::ReleaseEditUI(QObject* parent) : QObject(parent) {}

void ReleaseEditUI::open(const QString& releaseID) {
    adding.set(false);
    ticked.set({});
    editing.set(releaseID);
}

NamingUpgradeUI::NamingUpgradeUI(QObject* parent) : QObject(parent) {}

}  // namespace sonark
