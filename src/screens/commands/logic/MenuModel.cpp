/*
 * Derives the menu bar from a State, and the State from the model. state() reads the model once
 * into plain values; items() then builds the menus from those values alone, so equal states give
 * equal menus. The report and export helpers take just a screen, and items() uses the same rules
 * for titles and enabled states as callers get from them. screenOf() maps View commands to the
 * screens they open, and sendTargets() supplies the tracks whose number enables sending.
 */
#include "screens/commands/logic/MenuModel.h"

#include "model/AppModel.h"
#include "screens/window/logic/SidebarRows.h"

#include <map>

namespace sonark::MenuModel {

namespace {

using K = Screen::Kind;

// Titles are decoded as UTF-8 because several contain "…", which is not ASCII.
Item make(Command command, const char* title, const char* key = "", bool enabled = true) {
    Item item;
    item.command = command;
    item.title = QString::fromUtf8(title);
    item.key = QString::fromUtf8(key);
    item.enabled = enabled;
    return item;
}

// Works on its own copy and returns it, so it can wrap make() or screenItem() inside a list of
// items.
Item after(Item item) {
    item.separatorBefore = true;
    return item;
}

// Home and Exports export everything; other screens the selected song.
bool exportsEverything(const Screen& screen) { return screen.kind == K::home || screen.kind == K::exports; }

}  // namespace

// Both kinds need an id as well: a Finds screen without one covers all artists and falls through
// to everything.
ReportScope reportTarget(const Screen& screen) {
    if (screen.kind == K::release && screen.id) return ReportScope{ReportScope::Release{*screen.id}};
    if (screen.kind == K::found && screen.id) return ReportScope{ReportScope::Artist{*screen.id}};
    return ReportScope{ReportScope::Everything{}};
}

QString reportItemTitle(const Screen& screen) {
    // The title is taken from the resolved target, not from the screen kind, so the wording can't
    // drift from what the report covers.
    const ReportScope target = reportTarget(screen);
    if (std::holds_alternative<ReportScope::Release>(target.what)) return QStringLiteral("Report for This Release…");
    if (std::holds_alternative<ReportScope::Artist>(target.what)) return QStringLiteral("Report for This Artist…");
    return QStringLiteral("Report for Everything…");
}

std::optional<ExportScope> exportScope(const Screen& screen) {
    if (exportsEverything(screen)) return ExportScope{ExportScope::Everything{}};
    return std::nullopt;
}

QList<Menu> items(const State& s) {
    // The answer items carry their keys only while there is a clip to answer:
    // otherwise Ctrl+Y, Ctrl+Backspace and Ctrl+D stay with the focused view.
    const bool answering = s.answerable.has_value();
    // Only the key depends on answering here; the items stay in the menu, disabled by their own
    // flag.
    auto answerKey = [answering](const char* key) { return answering ? key : ""; };

    Menu file{QStringLiteral("File"), {}};
    file.items << make(Command::addFootage, "Add Footage Folder…", "Ctrl+O")
               << make(Command::addTrackFolder, "Add Tracks Folder…", "Ctrl+Shift+O")
               << make(Command::addTrackFiles, "Add Tracks…", "Ctrl+Alt+O");
    // Hidden until this system has a photo library and shared links to offer.
    Item photos = make(Command::addPhotos, "Add Photos Library");
    photos.shown = false;
    Item link = make(Command::addLink, "Add Dropbox Link…", "Ctrl+Shift+L");
    link.shown = false;
    file.items << photos << link;
    // Needs clips and also something to export: on a release screen with clips but no chosen song
    // it is disabled, on Home with clips it is enabled.
    file.items << after(make(Command::exportClips, "Export Clips…", "Ctrl+E",
                             s.anyClips && (exportsEverything(s.screen) || s.songChosen)));
    // Made with an empty title because make() takes a C string, while the real title is a QString
    // that depends on the screen.
    Item report = make(Command::report, "", "Ctrl+Shift+E", s.anyClips);
    report.title = reportItemTitle(s.screen);
    file.items << report;
    file.items << after(make(Command::quit, "Quit", "Ctrl+Q"));

    Menu edit{QStringLiteral("Edit"), {}};
    // Redo is Ctrl+Shift+Z only: Ctrl+Y answers "Yes, this track".
    edit.items << make(Command::undo, "Undo", "Ctrl+Z") << make(Command::redo, "Redo", "Ctrl+Shift+Z")
               << after(make(Command::cut, "Cut", "Ctrl+X")) << make(Command::copy, "Copy", "Ctrl+C")
               << make(Command::paste, "Paste", "Ctrl+V") << make(Command::selectAll, "Select All", "Ctrl+A")
               << after(make(Command::settings, "Settings…", "Ctrl+,"));

    Menu view{QStringLiteral("View"), {}};
    // A hidden screen's item is still built, with its key and command, and only marked as not
    // shown. item() therefore finds it, and users of the items must look at `shown`.
    auto screenItem = [&s](Command command, const char* title, const char* key, K kind) {
        Item item = make(command, title, key);
        item.shown = !s.hidden.contains(kind);
        return item;
    };
    view.items << screenItem(Command::showHome, "Home", "Ctrl+1", K::home)
               << screenItem(Command::showReleases, "Releases", "Ctrl+2", K::releases)
               << screenItem(Command::showTracks, "Tracks", "Ctrl+3", K::catalog)
               << screenItem(Command::showFinds, "Finds", "Ctrl+4", K::found)
               << screenItem(Command::showFootage, "Footage", "Ctrl+5", K::footage)
               << screenItem(Command::showExports, "Exports", "Ctrl+6", K::exports)
               << screenItem(Command::showCrew, "Crew", "Ctrl+7", K::crew)
               << after(screenItem(Command::showNew, "New from Last Scan", "Ctrl+Alt+1", K::newFinds))
               << screenItem(Command::showToReview, "To Review", "Ctrl+Alt+2", K::toReview)
               << screenItem(Command::showNotRead, "Not Read", "Ctrl+Alt+3", K::skipped)
               << screenItem(Command::showScan, "Scan Progress", "Ctrl+Alt+4", K::scan)
               << after(make(Command::find, "Find", "Ctrl+F"));

    Menu scan{QStringLiteral("Scan"), {}};
    // `paused` counts only while an engine exists: without one the title is "Scan" whatever
    // `paused` says, with one it is "Resume" or "Pause".
    const char* scanTitle = !s.scanning ? "Scan" : s.paused ? "Resume" : "Pause";
    // Stop follows `busy`, not `scanning`, so it is enabled for any running job. Matching again
    // needs the opposite, no job running, and at least one indexed file.
    scan.items << make(Command::toggleScan, scanTitle, "Ctrl+R") << make(Command::stop, "Stop", "Ctrl+.", s.busy)
               << after(make(Command::matchAgain, "Match Everything Again", "", !s.busy && s.anythingRead));

    Menu tracks{QStringLiteral("Tracks"), {}};
    // The second entry is a line of explanation in the form of an item, so it is permanently
    // disabled.
    tracks.items << make(Command::sendToPhone, "Send to iPhone…", "", s.sendTargets > 0)
                 << make(Command::sendNote, "Sonark on the phone listens for them", "", false);

    Menu clip{QStringLiteral("Clip"), {}};
    clip.items << make(Command::yes, "Yes, this track", answerKey("Ctrl+Y"), answering)
               << make(Command::notIt, "Not it", answerKey("Ctrl+Backspace"), answering)
               << make(Command::different, "Different Track…", answerKey("Ctrl+D"), answering)
               << make(Command::clearAnswer, "Clear Answer", "", answering)
               << after(make(Command::nextToReview, "Next Clip to Review", "Ctrl+]", s.songChosen))
               << after(make(Command::playPause, "Play / Pause", "Ctrl+Alt+P"))
               << make(Command::backToMoment, "Back to the Moment", "Ctrl+Alt+M", s.clipShown)
               << after(make(Command::showInFiles, "Show in the File Manager", "Ctrl+Shift+R", s.clipShown));

    Menu help{QStringLiteral("Help"), {}};
    help.items << make(Command::about, "About Sonark");

    return {file, edit, view, scan, tracks, clip, help};
}

// Builds all menus on each call and searches them in order; to read many items, call items() once
// instead.
Item item(const State& state, Command command) {
    for (const Menu& menu : items(state))
        for (const Item& entry : menu.items)
            if (entry.command == command) return entry;
    // Reached only if a command is missing from the menus. The default item names the `about`
    // command and is enabled, so a new Command value needs an entry in items().
    return {};
}

std::optional<Screen> screenOf(Command command) {
    // Holds the same command and kind pairs as the screen items of the View menu; a new screen has
    // to be added in both places. `find` is absent, as it opens no screen of its own.
    static const std::map<Command, K> kinds{
        {Command::showHome, K::home},         {Command::showReleases, K::releases},
        {Command::showTracks, K::catalog},    {Command::showFinds, K::found},
        {Command::showFootage, K::footage},   {Command::showExports, K::exports},
        {Command::showCrew, K::crew},         {Command::showNew, K::newFinds},
        {Command::showToReview, K::toReview}, {Command::showNotRead, K::skipped},
        {Command::showScan, K::scan},
    };
    const auto kind = kinds.find(command);
    if (kind == kinds.end()) return std::nullopt;
    return Screen(kind->second);
}

// A release screen without an id gives no tracks, as do all screens other than release and
// catalog.
QStringList sendTargets(const AppModel& model) {
    const Screen screen = model.screen();
    if (screen.kind == K::release && screen.id) return model.releaseTrackIDs(*screen.id);
    if (screen.kind == K::catalog) return model.selectedTrackIDs();
    return {};
}

State state(AppModel& model) {
    State s;
    s.screen = model.screen();
    if (const auto actions = model.clipActions()) s.answerable = actions->clipID;
    s.clipShown = model.focusedClip().has_value();
    s.anyClips = !model.clips().isEmpty();
    bool selected = false;
    // The selected id counts only if a current song still carries it, so a selection left over
    // from a song that is gone doesn't enable anything.
    if (const auto id = model.selectedSongID())
        for (const SongGroup& song : model.songs())
            if (song.id == *id) {
                selected = true;
                break;
            }
    // Home and Exports need no selection: with clips present the flag is true there, which also
    // enables "Next Clip to Review" on those screens.
    s.songChosen = selected || (exportsEverything(s.screen) && s.anyClips);
    // A paused scan still has its engine, so `scanning` stays true and `paused` tells the two
    // apart.
    s.scanning = model.engine != nullptr;
    s.paused = model.isPaused();
    s.busy = model.runner().has_value();
    s.anythingRead = model.counts().indexed > 0;
    // Only the number goes into the State; swapping one chosen track for another leaves this field
    // equal, so fetch the ids through sendTargets() when sending.
    s.sendTargets = sendTargets(model).size();
    s.hidden = hiddenScreens();
    return s;
}

}  // namespace sonark::MenuModel
