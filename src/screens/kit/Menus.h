#pragma once

// Menus whose items depend on the state: filled afresh each time they are
// about to open, so they never show stale items and cost nothing while shut.
#include <QMenu>
#include <QToolButton>

#include <functional>

namespace sonark::kit {

// Clears `menu` and calls `fill` every time it is about to show.
void fillOnShow(QMenu* menu, std::function<void(QMenu*)> fill);

// A menu item whose text is outside text (a track, a folder): shown as it is.
QAction* addPlainAction(QMenu* menu, const QString& plain);

// A button that opens a menu without the style's arrow: its title ("Move
// to…") or symbol already says so, and the arrow would sit on its last letter.
void hideMenuArrow(QToolButton* button);

}  // namespace sonark::kit
