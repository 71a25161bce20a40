/*
 * Feeds hand-built scan inputs through ScanScreenModel::make and checks the plain values the
 * screen would show: lines, buttons, lane cards, finds and notes. A typical test takes a filled
 * snapshot from inputsIn, changes the few fields it is about, builds the model and compares.
 * Expected texts are written out in full, so a change of wording has to be made here too. The last
 * test skips the screen model and calls LaneCardModel::make directly to reach the limits of one
 * card.
 */
#include "screens/scan/logic/ScanScreenModel.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace scan_screen_model_test {

using Phase = ScanProgress::Phase;
using Item = ScanProgress::Item;
using scantexts::LaneKind;

// Handed to each make call, so that "1,234" keeps its comma whatever locale the machine running
// the tests uses.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Sets the snapshot's phase and statePhase to the same value; a test that needs them to disagree
// changes one afterwards. Most fields are filled whatever the phase, so an empty result in a test
// means the model held the value back, not that it had none. done stays 4 even when a caller
// passes a total of 0 or 3.
ScanScreenInputs inputsIn(Phase phase, qint64 total = 10) {
    ScanScreenInputs in;
    in.progress.phase = phase;
    in.statePhase = phase;
    in.progress.total = total;
    in.progress.done = 4;
    in.progress.found = 1;
    in.progress.message = QStringLiteral("Looking in 2 folders");
    in.progress.lanes = 4;
    in.counts.indexed = 1234;
    in.counts.pending = 2;
    in.counts.withMatch = 7;
    in.readingLine = QStringLiteral("2 videos to read");
    in.listeningTracks = 3;
    in.lastScanLine = QStringLiteral("12 videos in 2 m");
    in.dropboxLines = {{QStringLiteral("Listing Footage"), false}, {QStringLiteral("Dropbox is busy"), true}};
    return in;
}

// remote and place are independent here: itemOf("r", true) keeps Place::local and is still
// expected on the Dropbox card, so the remote flag alone is enough to put it there.
Item itemOf(const QString& id, bool remote = false, Item::Place place = Item::Place::local) {
    Item item;
    item.id = id;
    item.name = id + QStringLiteral(".mov");
    item.remote = remote;
    item.place = place;
    item.stage = QStringLiteral("Reading");
    return item;
}

TEST(ScanScreenModel, WhatEachPhaseShows) {
    struct Case {
        Phase phase;
        qint64 total;
        std::optional<QString> third;
        bool dropboxLines, live, controls;
        std::optional<QString> pauseText;
        QString pauseTitle;
        bool strip;
    };
    // The snapshot sets no estimate, which gives "measuring the pace", and its found of 1 gives
    // the count.
    const QString pace = QStringLiteral("measuring the pace · 1 with a track so far");
    const QString message = QStringLiteral("Looking in 2 folders");
    // done appears twice because the total decides it: with 10 videos the live group stays, with 0
    // it goes. stopping keeps "Pause" and the running strip, unlike pausing and paused, which
    // offer "Resume". Listing shows the Dropbox lines but no live group yet.
    const std::vector<Case> cases = {
        {Phase::idle, 10, message, false, false, false, std::nullopt, "", false},
        {Phase::listing, 10, message, true, false, false, std::nullopt, "", false},
        {Phase::scanning, 10, pace, true, true, true, std::nullopt, "Pause", true},
        {Phase::pausing, 10, pace, true, true, true, "Finishing the files in hand, then pausing.", "Resume", false},
        {Phase::paused, 10, pace, true, true, true, "Paused. Quitting is safe: the scan picks up where it stopped.", "Resume", false},
        {Phase::stopping, 10, pace, true, true, true, std::nullopt, "Pause", true},
        {Phase::rematching, 10, message, false, false, false, std::nullopt, "", false},
        {Phase::done, 10, message, false, true, false, std::nullopt, "", false},
        {Phase::done, 0, message, false, false, false, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        const auto m = ScanScreenModel::make(inputsIn(c.phase, c.total), english);
        const std::string what = toText(c.phase).toStdString() + " total " + std::to_string(c.total);
        EXPECT_EQ(m.thirdLine, c.third) << what;
        EXPECT_EQ(!m.dropboxLines.isEmpty(), c.dropboxLines) << what;
        EXPECT_EQ(m.liveGroup, c.live) << what;
        EXPECT_EQ(m.controls, c.controls) << what;
        // The controls column serves as the expected value a second time: stats must be empty when
        // the controls show and filled when they don't, so the two blocks can't appear together or
        // both be missing.
        EXPECT_EQ(m.stats.isEmpty(), c.controls) << what << ": the idle block shows exactly outside the controls";
        EXPECT_EQ(m.pauseText, c.pauseText) << what;
        EXPECT_EQ(m.pauseTitle, c.pauseTitle) << what;
        EXPECT_EQ(m.stripRunning, c.strip) << what;
    }
}

TEST(ScanScreenModel, PauseWordingFollowsTheStateNotTheSnapshot) {
    // The snapshot still says scanning while the state has moved to pausing.
    auto in = inputsIn(Phase::scanning);
    in.statePhase = Phase::pausing;
    const auto m = ScanScreenModel::make(in, english);
    EXPECT_EQ(m.pauseTitle, "Resume");
    // With both phases at pausing the text is "Finishing the files in hand, then pausing."; here
    // only statePhase has moved, and the text is already the paused one. A change to how the two
    // phases are combined shows up in this line first.
    EXPECT_EQ(m.pauseText, "Paused. Quitting is safe: the scan picks up where it stopped.");
    EXPECT_FALSE(m.stripRunning);
}

TEST(ScanScreenModel, DoneWithNothingReadShowsTheLastScanAndTheReadingLine) {
    // The total of 0 decides, although done is still 4: the count line falls back to readingLine
    // instead of reading "4 of 0 videos".
    auto m = ScanScreenModel::make(inputsIn(Phase::done, 0), english);
    EXPECT_FALSE(m.liveGroup);
    EXPECT_EQ(m.countLine, "2 videos to read");
    EXPECT_EQ(m.lastScan, "Last scan: 12 videos in 2 m");
    EXPECT_TRUE(m.lanes.isEmpty());
    // A snapshot with videos takes the last-scan line away.
    m = ScanScreenModel::make(inputsIn(Phase::done, 3), english);
    EXPECT_EQ(m.lastScan, std::nullopt);
}

TEST(ScanScreenModel, IdleButtonsFollowTheRunnerAndWhatWasRead) {
    struct Case {
        bool busy;
        qint64 indexed;
        bool scan, match;
    };
    // A busy runner turns both buttons off even with 5 videos read. With nothing read only
    // matching is off, since a scan is what would fill the index.
    for (const Case& c : std::vector<Case>{{false, 5, true, true}, {true, 5, false, false}, {false, 0, true, false}}) {
        auto in = inputsIn(Phase::idle);
        in.runnerBusy = c.busy;
        in.counts.indexed = c.indexed;
        const auto m = ScanScreenModel::make(in, english);
        EXPECT_EQ(m.scanEnabled, c.scan) << c.busy << c.indexed;
        EXPECT_EQ(m.matchEnabled, c.match) << c.busy << c.indexed;
    }
    const auto m = ScanScreenModel::make(inputsIn(Phase::idle), english);
    // An ASSERT rather than an EXPECT, because the lines below index into the list and would read
    // past its end if it were shorter.
    ASSERT_EQ(m.stats.size(), 4);
    EXPECT_EQ(m.stats[0], (ScanScreenModel::StatValue{"1,234", "videos read", false}));
    // The 7 comes from counts.withMatch. The last member is a flag that is true for this value and
    // false for "videos read".
    EXPECT_EQ(m.stats[2], (ScanScreenModel::StatValue{"7", "with a track", true}));
}

TEST(ScanScreenModel, FiveFindsShowTheLastThreeNewestFirst) {
    auto in = inputsIn(Phase::scanning);
    // Appended oldest first, 1 to 5, so the expected 5, 4, 3 proves both the cut to three and the
    // reversal. Taking the first three, or the last three unreversed, would fail.
    for (int i = 1; i <= 5; ++i) {
        ScanProgress::Find find;
        find.videoID = QString::number(i);
        in.progress.finds.append(find);
    }
    // Set apart from the five finds in the list: the total shown comes from this field, grouped,
    // and not from the length of the list.
    in.progress.findsTotal = 1205;
    const auto m = ScanScreenModel::make(in, english);
    ASSERT_EQ(m.finds.size(), 3);
    EXPECT_EQ(m.finds[0].videoID, "5");
    EXPECT_EQ(m.finds[1].videoID, "4");
    EXPECT_EQ(m.finds[2].videoID, "3");
    EXPECT_EQ(m.findsTotal, "1,205");
}

TEST(ScanScreenModel, LaneCardsSplitTheItemsAndSetTheRowWidth) {
    struct Case {
        const char* what;
        QList<Item> items;
        qint64 remoteTotal, cloudTotal;
        QList<LaneKind> kinds;
        int width;
    };
    // The local card is there even with no items. Another card needs either an item of its kind or
    // a total above 0: the second row has only the item, the third only the total, and the last
    // uses one way for each. Three cards lower the minimum width from 340 to 290; one or two leave
    // it.
    const std::vector<Case> cases = {
        {"only here", {itemOf("a")}, 0, 0, {LaneKind::local}, 340},
        {"a Dropbox item alone shows its card", {itemOf("a"), itemOf("r", true)}, 0, 0, {LaneKind::local, LaneKind::remote}, 340},
        {"an iCloud total alone shows its card", {}, 0, 2, {LaneKind::local, LaneKind::cloud}, 340},
        {"all three", {itemOf("c", false, Item::Place::cloud)}, 1, 0, {LaneKind::local, LaneKind::remote, LaneKind::cloud}, 290},
    };
    for (const Case& c : cases) {
        auto in = inputsIn(Phase::scanning);
        in.progress.items = c.items;
        in.progress.remote.total = c.remoteTotal;
        in.progress.cloud.total = c.cloudTotal;
        const auto m = ScanScreenModel::make(in, english);
        QList<LaneKind> kinds;
        for (const auto& lane : m.lanes) kinds << lane.kind;
        EXPECT_EQ(kinds, c.kinds) << c.what;
        EXPECT_EQ(m.laneMinWidth, c.width) << c.what;
    }
    auto in = inputsIn(Phase::scanning);
    // The local items a and b stand at the two ends with the others between them, so finding b as
    // the second local tile shows that the split keeps the order of the snapshot.
    in.progress.items = {itemOf("a"), itemOf("r", true), itemOf("c", false, Item::Place::cloud), itemOf("b")};
    const auto m = ScanScreenModel::make(in, english);
    ASSERT_EQ(m.lanes.size(), 3);
    EXPECT_EQ(m.lanes[0].tiles.size(), 2);
    EXPECT_EQ(m.lanes[0].tiles[1].id, "b");
    EXPECT_EQ(m.lanes[1].tiles.front().id, "r");
    EXPECT_EQ(m.lanes[2].tiles.front().id, "c");
}

TEST(ScanScreenModel, NotesShowOnlyUnderTheirConditions) {
    // Meets the conditions of all five notes at once, so a note missing from the result was
    // dropped because of the phase. Each note is cut to 12 characters, with "!" added when it is a
    // warning, which keeps order and warning flag in one comparable list.
    const auto notesOf = [](Phase phase) {
        auto in = inputsIn(phase);
        in.progress.held = ScanProgress::Held{1.7e9, 1.7e9 + 60, 0};
        in.progress.remote.total = 3;
        in.progress.whole.total = 2;
        in.progress.cloudStalls = 1;
        in.progress.cloud.total = 2;
        in.progress.deferred = 2;
        QStringList starts;
        // The temporary model lives through the loop because the range binds directly to its data
        // member. With a getter returning a reference, that would not hold in C++ before C++23.
        for (const auto& note : ScanScreenModel::make(in, english).notes) starts << note.text.left(12) + (note.warn ? "!" : "");
        return starts;
    };
    EXPECT_EQ(notesOf(Phase::scanning), QStringList({"The connecti!", "0 requests a", "Whole video:", "1 iCloud dow", "2 videos who"}));
    // Outside a running phase only the whole-video and deferred notes stay.
    EXPECT_EQ(notesOf(Phase::done), QStringList({"Whole video:", "2 videos who"}));
}

TEST(ScanScreenModel, LaneCardContents) {
    QList<Item> items;
    // One more than the 12 tiles a card shows, so the thirteenth item turns into "and 1 more in
    // hand". An item in hand also rules out the idle line.
    for (int i = 0; i < 13; ++i) items << itemOf(QString::number(i));
    ScanProgress scan;
    ScanProgress::Lane lane;
    lane.total = 1234;
    lane.done = 1000;
    lane.progress = 0.81;
    auto card = LaneCardModel::make(LaneKind::local, lane, items, scan, true, english);
    EXPECT_EQ(card.tiles.size(), 12);
    EXPECT_EQ(card.more, "and 1 more in hand");
    EXPECT_EQ(card.idle, std::nullopt);
    EXPECT_EQ(card.done, "1,000");
    EXPECT_EQ(card.ofTotal, "of 1,234");
    EXPECT_FALSE(card.statusGood);
    EXPECT_EQ(card.title, "This computer");

    // Exactly 12 items fit, so the "more" line must be missing rather than read "and 0 more".
    card = LaneCardModel::make(LaneKind::local, lane, items.mid(0, 12), scan, true, english);
    EXPECT_EQ(card.tiles.size(), 12);
    EXPECT_EQ(card.more, std::nullopt);

    // An empty lane: no work left reads good, and the card says it waits.
    card = LaneCardModel::make(LaneKind::local, {}, {}, scan, true, english);
    EXPECT_TRUE(card.statusGood);
    // Good and "done" are separate: a lane with a total of 0 counts as good, but its word is still
    // "measuring".
    EXPECT_EQ(card.status, "measuring");
    EXPECT_EQ(card.idle, "Waiting for the next file.");

    // iCloud low on space: the warning speaks, no idle line.
    scan.cloudLowDiskFree = 5'000'000;
    // The lane still holds 1,000 of 1,234, so it is unfinished and "done" can't hide the "paused".
    // The false passed before the locale goes with the "Left for the next scan" wording.
    card = LaneCardModel::make(LaneKind::cloud, lane, {}, scan, false, english);
    EXPECT_EQ(card.status, "paused");
    EXPECT_EQ(card.lowSpace, "Left for the next scan: this computer is low on space · 5 MB free");
    EXPECT_EQ(card.idle, std::nullopt);
}

}  // namespace scan_screen_model_test
}  // namespace sonark
