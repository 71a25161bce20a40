// The progress line of long work: what it says from the scan's snapshot and an
// import's counts, and how often it is written on a terminal and elsewhere.
#include "tool/HostProgress.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using tool::ProgressFigures;
using tool::ProgressPacer;

// Checks the progress line in two halves that meet in a plain string. scanFigures, importFigures
// and rematchFigures turn counts into ProgressFigures, and progressText words them. ProgressPacer
// then takes a text and a time in seconds and returns what to write, or an empty string for
// nothing. Times and width are passed in, so no clock or terminal is involved. A pacer remembers
// its earlier calls, so the order of calls within a test is part of what is tested.
ScanProgress::Item inHand(const char* name, const char* stage) {
    ScanProgress::Item item;
    item.id = QString::fromLatin1(name);
    item.name = QString::fromLatin1(name);
    item.stage = QString::fromLatin1(stage);
    return item;
}

TEST(ProgressLine, SaysWhatTheScanSnapshotHolds) {
    ScanProgress scanning;
    scanning.phase = ScanProgress::Phase::scanning;
    scanning.total = 40;
    scanning.done = 12;
    scanning.found = 2;
    scanning.videosPerMinute = 24;
    // 28 videos are left, and at 24 a minute they take 70 seconds. The line drops the odd seconds
    // and says 1 m.
    scanning.etaSeconds = 70;
    // Only the first item is named, with its stage; the other two become "and 2 more".
    scanning.items = {inHand("a.mp4", "Listening"), inHand("b.mov", "Reading"), inHand("c.mov", "Reading")};

    // The snapshots below start as copies, so whatever they don't change still has the values
    // above.
    ScanProgress starting = scanning;
    starting.done = 0;
    starting.found = 0;
    // An empty rate or time left drops its part of the line, as does a found count of 0.
    starting.videosPerMinute.reset();
    starting.etaSeconds.reset();
    // An item with an empty stage is worded as Reading.
    starting.items = {inHand("a.mp4", "")};

    ScanProgress slow = scanning;
    slow.total = 1;
    slow.done = 0;
    slow.videosPerMinute = 0.3;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 1 h 2 m.
    slow.etaSeconds = 3725;
    slow.found = 0;
    slow.items.clear();

    ScanProgress listing;
    listing.phase = ScanProgress::Phase::listing;
    ScanProgress stopping = scanning;
    stopping.phase = ScanProgress::Phase::stopping;
    // The counts are still filled in here; the phase alone makes the line go away.
    ScanProgress ended = scanning;
    ended.phase = ScanProgress::Phase::done;

    struct Case {
        const char* what;
        ScanProgress progress;
        const char* says;  // nullptr: no line
    };
    const std::vector<Case> cases{
        {"under way", scanning,
         "scan: 12 of 40 videos · Listening: a.mp4 and 2 more · 24 videos a minute · 1 m left · 2 with a track"},
        {"no rate before the first video is read", starting, "scan: 0 of 40 videos · Reading: a.mp4"},
        {"one video, a slow rate, hours left", slow, "scan: 0 of 1 video · 0.3 videos a minute · 1 h 2 m left"},
        {"listing", listing, "scan: listing the folders"},
        {"stopping", stopping, "scan: 12 of 40 videos · stopping · 24 videos a minute · 1 m left · 2 with a track"},
        {"ended", ended, nullptr},
        {"idle", ScanProgress{}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ProgressFigures> figures = tool::scanFigures(c.progress);
        if (!c.says) {
            EXPECT_FALSE(figures.has_value());
            continue;
        }
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(figures.has_value());
        EXPECT_EQ(tool::progressText(*figures).toStdString(), std::string(c.says));
    }
}

TEST(ProgressLine, AnImportsRateAndTimeLeftComeFromItsOwnCounts) {
    CatalogImporter::Progress p;
    p.total = 10;
    p.done = 4;
    p.added = 3;
    p.current = QStringLiteral("Night Train.wav");
    // 4 tracks in 60 seconds make 4.0 a minute; the 6 left need 90 seconds, shown as 1 m.
    EXPECT_EQ(tool::progressText(tool::importFigures(p, 60)).toStdString(),
              "adding tracks: 4 of 10 tracks · Night Train.wav · 4.0 tracks a minute · 1 m left · 3 added");
    // Under a second in, a rate would be a guess.
    EXPECT_EQ(tool::progressText(tool::importFigures(p, 0.5)).toStdString(),
              "adding tracks: 4 of 10 tracks · Night Train.wav · 3 added");
    // Five seconds in but with nothing done, there is no rate to tell and so no time left.
    EXPECT_EQ(tool::progressText(tool::rematchFigures(0, 30, 5)).toStdString(), "matching again: 0 of 30 videos");
}

TEST(ProgressLine, OnATerminalOneLineIsRedrawnInPlaceAndCutToTheWidth) {
    ProgressPacer pacer(true, 20);
    EXPECT_EQ(pacer.clear(), QString()) << "nothing to take away yet";
    // The carriage return goes to the start of the line and the escape clears to its end, so a
    // shorter text leaves no tail of a longer one.
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 1 of 4"), 0), QStringLiteral("\r\033[Kscan: 1 of 4"));
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 2 of 4"), 0.1), QString()) << "too soon";
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 2 of 4"), 0.3), QStringLiteral("\r\033[Kscan: 2 of 4"));
    // The cut text has 19 characters for a width of 20, which leaves the last column free.
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 3 of 4 · Listening: a long name.mp4"), 0.6),
              QStringLiteral("\r\033[Kscan: 3 of 4 · List"));
    EXPECT_EQ(pacer.clear(), QStringLiteral("\r\033[K"));
    // The line is already gone, so a second clear writes nothing.
    EXPECT_EQ(pacer.clear(), QString());
    // This is only 0.05 seconds after the last drawing, which would be too soon if clear had not
    // ended the wait.
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 4 of 4"), 0.65), QStringLiteral("\r\033[Kscan: 4 of 4"))
        << "after a notice the line comes back at once";
}

TEST(ProgressLine, ElsewherePlainLinesComeSeldomAndOnlyWhenTheyChanged) {
    ProgressPacer pacer(false, 0);
    EXPECT_EQ(pacer.show(QStringLiteral("scan: listing the folders"), 0), QStringLiteral("progress: scan: listing the folders\n"));
    // The third argument lifts the wait, here after 0.2 seconds.
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 0 of 4 videos"), 0.2, true), QStringLiteral("progress: scan: 0 of 4 videos\n"))
        << "a new phase is said at once";
    // The wait counts from the last line written, at 0.2: 2.8 seconds are too few, while the 5.1
    // seconds at the next call are enough.
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 1 of 4 videos"), 3), QString());
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 1 of 4 videos"), 5.3), QStringLiteral("progress: scan: 1 of 4 videos\n"));
    // 5.7 seconds have passed, so it is the unchanged text that holds this line back.
    EXPECT_EQ(pacer.show(QStringLiteral("scan: 1 of 4 videos"), 11), QString()) << "nothing new";
    EXPECT_EQ(pacer.clear(), QString()) << "a plain line needs no taking away";
}

}  // namespace
}  // namespace sonark
