#pragma once

// Menus whose items depend on the state: filled afresh each time they are
// about to open, so they never show stale items and cost nothing while shut.
#include <QMenu>

#include <functional>

namespace sonark::kit {

// Clears `menu` and calls `fill` every time it is about to show.
void fillOnShow(QMenu* menu, std::function<void(QMenu*)> fill);

// A menu item whose text is outside text (a track, a folder): shown as it is.
QAction* addPlainAction(QMenu* menu, const QString& plain);

}  // namespace sonark::kit
