/*
 * Checks the menus as a pure function of a State value: each test sets a few flags and reads back
 * an item's enabled, shown, title and key. The same State feeds MenuModel::item for one command
 * and MenuModel::items for whole menus. Helpers that map a screen to an export or report scope,
 * and a command to a screen, are checked next to the items that depend on them.
 */
#include "screens/commands/logic/MenuModel.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <map>

namespace sonark {
namespace menu_model_test {

using MenuModel::Command;
using MenuModel::State;
using K = Screen::Kind;

// Starts from a state with clips and with the exports and crew screens hidden. Tests that need no
// clips, or no hidden screens, undo that part afterwards.
State withClips(Screen screen) {
    State s;
    s.screen = std::move(screen);
    s.anyClips = true;
    s.hidden = {K::exports, K::crew};
    return s;
}

TEST(MenuModelTest, ExportAndReportFollowTheClipsAndTheScreen) {
    struct Case {
        const char* what;
        State state;
        bool exportOn;
        bool reportOn;
        const char* reportTitle;
    };
    State none = withClips(Screen::release("r1"));
    none.anyClips = false;
    State noneFound = withClips(Screen::found("a1"));
    noneFound.anyClips = false;
    State findsWithSong = withClips(Screen::found());
    findsWithSong.songChosen = true;
    // Export and report part ways on the finds and catalog screens: without a song there is
    // nothing definite to export, yet the report falls back to everything and stays on. Without
    // clips both are off, but the report title still names the release or artist on screen.
    const Case cases[] = {
        {"no clips on a release", none, false, false, "Report for This Release…"},
        {"no clips on an artist", noneFound, false, false, "Report for This Artist…"},
        {"home exports everything without a song", withClips(Screen(K::home)), true, true, "Report for Everything…"},
        {"finds without a song", withClips(Screen::found()), false, true, "Report for Everything…"},
        {"finds with a song", findsWithSong, true, true, "Report for Everything…"},
        {"tracks screen", withClips(Screen(K::catalog)), false, true, "Report for Everything…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuModel::item(c.state, Command::exportClips).enabled, c.exportOn) << c.what;
        const MenuModel::Item report = MenuModel::item(c.state, Command::report);
        EXPECT_EQ(report.enabled, c.reportOn) << c.what;
        EXPECT_EQ(report.title, QString::fromUtf8(c.reportTitle)) << c.what;
    }
    // The scopes match the table above: home exports everything, while finds without a song yields
    // no scope, which is why export is off there. The report target has a value on each screen
    // tried here.
    EXPECT_EQ(MenuModel::exportScope(Screen(K::home)), ExportScope{ExportScope::Everything{}});
    EXPECT_EQ(MenuModel::exportScope(Screen::found()), std::nullopt);
    EXPECT_EQ(MenuModel::reportTarget(Screen::found("a1")), (ReportScope{ReportScope::Artist{"a1"}}));
    EXPECT_EQ(MenuModel::reportTarget(Screen::found()), ReportScope{ReportScope::Everything{}});
    EXPECT_EQ(MenuModel::reportTarget(Screen::release("r1")), (ReportScope{ReportScope::Release{"r1"}}));
}

TEST(MenuModelTest, ScanStopAndMatchFollowTheWork) {
    struct Case {
        const char* what;
        bool scanning, paused, busy, read;
        const char* scanTitle;
        bool stopOn, matchOn;
    };
    // Across these rows Stop follows busy alone, and Match needs something read and nothing busy.
    // The scan title depends on scanning and paused, so an import that sets only busy leaves it at
    // "Scan" while Stop is on.
    const Case cases[] = {
        {"idle, nothing read", false, false, false, false, "Scan", false, false},
        {"idle, something read", false, false, false, true, "Scan", false, true},
        {"scanning", true, false, true, true, "Pause", true, false},
        {"paused", true, true, true, true, "Resume", true, false},
        {"an import runs", false, false, true, true, "Scan", true, false},
    };
    for (const Case& c : cases) {
        State s;
        s.scanning = c.scanning;
        s.paused = c.paused;
        s.busy = c.busy;
        s.anythingRead = c.read;
        EXPECT_EQ(MenuModel::item(s, Command::toggleScan).title, QString::fromUtf8(c.scanTitle)) << c.what;
        EXPECT_EQ(MenuModel::item(s, Command::stop).enabled, c.stopOn) << c.what;
        EXPECT_EQ(MenuModel::item(s, Command::matchAgain).enabled, c.matchOn) << c.what;
    }
}

TEST(MenuModelTest, AnswerItemsHaveKeysOnlyWithAClipToAnswer) {
    State s = withClips(Screen::found());
    // The keys must vanish together with the enabled flag. An item that kept its shortcut while
    // disabled could still claim the key press before the list sees it.
    for (Command c : {Command::yes, Command::notIt, Command::different, Command::clearAnswer}) {
        EXPECT_FALSE(MenuModel::item(s, c).enabled);
        EXPECT_TRUE(MenuModel::item(s, c).key.isEmpty()) << "a disabled answer leaves its key to the view";
    }
    // Setting this one field is enough to turn the answers on; no other part of the state changes
    // between the two halves of the test.
    s.answerable = QStringLiteral("v1#t1");
    EXPECT_EQ(MenuModel::item(s, Command::yes).key, "Ctrl+Y");
    EXPECT_EQ(MenuModel::item(s, Command::notIt).key, "Ctrl+Backspace");
    EXPECT_EQ(MenuModel::item(s, Command::different).key, "Ctrl+D");
    EXPECT_TRUE(MenuModel::item(s, Command::clearAnswer).enabled);
    EXPECT_EQ(MenuModel::item(s, Command::redo).key, "Ctrl+Shift+Z") << "Ctrl+Y stays the answer";
}

TEST(MenuModelTest, SendAndClipItemsFollowWhatIsChosen) {
    // A default state has no clip, no song and no send targets, so what is enabled here needs none
    // of them. Play/pause is such an item.
    State s;
    EXPECT_FALSE(MenuModel::item(s, Command::sendToPhone).enabled);
    s.sendTargets = 2;
    EXPECT_TRUE(MenuModel::item(s, Command::sendToPhone).enabled);
    // The note stays disabled even with two targets, since it is text to read and not a command to
    // run.
    EXPECT_FALSE(MenuModel::item(s, Command::sendNote).enabled) << "a plain line under the item";
    EXPECT_FALSE(MenuModel::item(s, Command::backToMoment).enabled);
    EXPECT_FALSE(MenuModel::item(s, Command::showInFiles).enabled);
    EXPECT_FALSE(MenuModel::item(s, Command::nextToReview).enabled);
    EXPECT_TRUE(MenuModel::item(s, Command::playPause).enabled);
    // Both flags are set in one go, so the checks below show that the pair is sufficient, not
    // which flag each item depends on.
    s.clipShown = true;
    s.songChosen = true;
    EXPECT_TRUE(MenuModel::item(s, Command::backToMoment).enabled);
    EXPECT_TRUE(MenuModel::item(s, Command::showInFiles).enabled);
    EXPECT_TRUE(MenuModel::item(s, Command::nextToReview).enabled);
}

TEST(MenuModelTest, HiddenScreensAndPartsNotHereAreNotOffered) {
    const State s = withClips(Screen(K::home));
    // Hidden is tested through shown and not through enabled, because an item that is merely
    // disabled would still appear in the menu.
    EXPECT_FALSE(MenuModel::item(s, Command::showExports).shown) << "Ctrl+6 shows nothing";
    EXPECT_FALSE(MenuModel::item(s, Command::showCrew).shown) << "Ctrl+7 shows nothing";
    EXPECT_TRUE(MenuModel::item(s, Command::showFootage).shown);
    EXPECT_FALSE(MenuModel::item(s, Command::addPhotos).shown);
    EXPECT_FALSE(MenuModel::item(s, Command::addLink).shown);
    EXPECT_EQ(MenuModel::screenOf(Command::showFinds), Screen::found());
    EXPECT_EQ(MenuModel::screenOf(Command::showNotRead), Screen(K::skipped));
    // A command that opens no screen has no value here, so callers must check the result before
    // using it.
    EXPECT_EQ(MenuModel::screenOf(Command::find), std::nullopt);
}

TEST(MenuModelTest, NoTwoOfferedItemsShareAKey) {
    // Sets as many flags as possible at once, because some items carry a key only while enabled.
    // With an idle state alone, a clash between an answer key and another item would go unseen.
    State busy = withClips(Screen::found("a"));
    busy.answerable = QStringLiteral("v#t");
    busy.clipShown = busy.songChosen = busy.scanning = busy.busy = busy.anythingRead = true;
    busy.sendTargets = 1;
    State shownAll = busy;
    // Brings back the screens that withClips hides, so the keys of their items take part in the
    // comparison too.
    shownAll.hidden.clear();
    for (const State& s : {State{}, busy, shownAll}) {
        std::map<QString, QString> owner;
        for (const MenuModel::Menu& menu : MenuModel::items(s))
            for (const MenuModel::Item& item : menu.items) {
                // Items without a key would otherwise all collide on the empty string, and a
                // hidden item may share its key with a shown one.
                if (item.key.isEmpty() || !item.shown) continue;
                // emplace does not overwrite, so on a clash fresh is false and at still points to
                // the first owner. That lets the message name both items.
                const auto [at, fresh] = owner.emplace(item.key, item.title);
                EXPECT_TRUE(fresh) << item.key.toStdString() << ": " << at->second.toStdString() << " and "
                                   << item.title.toStdString();
            }
    }
    QStringList titles;
    for (const MenuModel::Menu& menu : MenuModel::items(State{})) titles << menu.title;
    EXPECT_EQ(titles, QStringList({"File", "Edit", "View", "Scan", "Tracks", "Clip", "Help"}));
}

}  // namespace menu_model_test
}  // namespace sonark
