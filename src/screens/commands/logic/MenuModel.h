#pragma once

// The menu bar as plain items: every command of the window with its title,
// key, enabled state and whether it is offered, worked out from a small
// summary of the model. The window's actions apply the items; the table test
// checks them without a QApplication.
#include "model/exports/ExportScope.h"
#include "model/finds/Screen.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

class AppModel;

namespace MenuModel {

// What the menus depend on. Any change of these fields redraws the menu bar;
// the send targets are read when the menus are worked out.
struct State {
    Screen screen;
    std::optional<QString> answerable;  // the clip id of the clip actions; none without
    bool clipShown = false;             // a focused clip exists
    bool songChosen = false;            // a selected song, or Home/Exports with clips
    bool anyClips = false;
    bool scanning = false;              // a scan engine exists, paused or not
    bool paused = false;
    bool busy = false;                  // a job runs
    bool anythingRead = false;          // the indexed count is above 0
    qsizetype sendTargets = 0;          // the tracks "Send to Phone…" would take
    QSet<Screen::Kind> hidden;          // screens neither the sidebar nor the View menu offers

    bool operator==(const State&) const = default;
};

enum class Command {
    // File
    addFootage, addTrackFolder, addTrackFiles, addPhotos, addLink, exportClips, report, quit,
    // Edit
    undo, redo, cut, copy, paste, selectAll, settings,
    // View
    showHome, showReleases, showTracks, showFinds, showFootage, showExports, showCrew, showNew, showToReview,
    showNotRead, showScan, find,
    // Scan
    toggleScan, stop, matchAgain,
    // Tracks
    sendToPhone, sendNote,
    // Clip
    yes, notIt, different, clearAnswer, nextToReview, playPause, backToMoment, showInFiles,
    // Help
    about,
};

struct Item {
    Command command = Command::about;
    QString title;
    QString key;  // portable key text ("Ctrl+Shift+O"); empty: none
    bool enabled = true;
    bool shown = true;
    bool separatorBefore = false;

    bool operator==(const Item&) const = default;
};

struct Menu {
    QString title;
    QList<Item> items;

    bool operator==(const Menu&) const = default;
};

// File, Edit, View, Scan, Tracks, Clip and Help, in that order.
QList<Menu> items(const State& state);
// The item of a command (every command is in exactly one menu).
Item item(const State& state, Command command);

// The report's subject by screen: a release screen its release, a Finds
// screen of one artist that artist, everything otherwise.
ReportScope reportTarget(const Screen& screen);
QString reportItemTitle(const Screen& screen);
// "Export Clips…" exports everything from Home and Exports; elsewhere the
// export sheet chooses (none).
std::optional<ExportScope> exportScope(const Screen& screen);

// Where a command shows the model (none for the commands that are not a screen).
std::optional<Screen> screenOf(Command command);

// The model's side: the state, and the tracks "Send to Phone…" takes (a
// release screen's tracks, the Tracks screen's chosen ones, else none).
State state(AppModel& model);
QStringList sendTargets(const AppModel& model);

}  // namespace MenuModel
}  // namespace sonark
