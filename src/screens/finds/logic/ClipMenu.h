#pragma once

// The clip table's context menu as a list of items: which finds a right
// click acts on, the items with their titles and enabled states, and the
// finds each answer item passes on. Pure.
#include "core/Rows.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace sonark::ClipMenu {

enum class Action { yes, notIt, different, clear, reveal, revealAll, open, exportClips, exportMarkers, divider };

struct Item {
    Action action = Action::divider;
    QString title;
    bool enabled = true;

    bool operator==(const Item&) const = default;
};

// The finds a right click acts on: the chosen rows when the click falls on a
// chosen row, the clicked row alone otherwise, nothing on empty space.
QSet<QString> actedOn(const QSet<QString>& chosen, const std::optional<QString>& clicked);
// The rows (in the order shown) whose key is in `ids`.
QList<Clip> picked(const QList<Clip>& rows, const QSet<QString>& ids);
// The menu for the picked finds; empty for none (no menu shows).
QList<Item> items(const QList<Clip>& picked);
// The finds an answer item answers: those whose answer changes.
QList<Clip> answered(const QList<Clip>& picked, ClipState state);
ClipState stateOf(Action action);  // yes, notIt, clear

}  // namespace sonark::ClipMenu
