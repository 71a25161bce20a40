/*
 * Checks the totals the index derives from its rows, for the whole library and for each source.
 * The tests write sources, videos, tracks and matches through the fixture's helpers, then compare
 * totals() and sourceCounts() with numbers worked out by hand. Most totals count recordings, so
 * files that share one are merged, while the file total keeps them apart. The last test drops
 * tables to see which totals survive a failed read.
 */
#include "index/Index.h"
#include "index/IndexCounts.h"

#include "support/LibraryFixture.h"

namespace sonark {
namespace {

using test::LibraryTest;

class LibraryCounts : public LibraryTest {};

TEST_F(LibraryCounts, EmptyLibrary) {
    EXPECT_EQ(index->counts().totals(), IndexCounts::Counts{});
    EXPECT_TRUE(index->counts().sourceCounts().empty());
}

TEST_F(LibraryCounts, RecordingsCountOnceFilesEach) {
    addSource("s1", "videos", 1);
    addSource("s2", "videos", 2);
    addSource("empty", "videos", 3);
    addVideo({.id = "a", .source = "s1", .recording = "r"});
    addVideo({.id = "b", .source = "s1", .recording = "r"});
    addVideo({.id = "c", .source = "s2", .recording = "r"});
    addVideo({.id = "d", .source = "s2", .status = 1, .recording = "r"});
    addVideo({.id = "e", .source = "s2", .status = 2});
    addVideo({.id = "f", .source = "s2", .status = 3});
    addVideo({.id = "g", .source = "s2", .status = 9});

    IndexCounts::Counts expected;
    expected.videos = 5;  // r pending, r indexed, e, f, g
    expected.pending = 1;
    expected.indexed = 1;
    expected.skipped = 1;
    expected.missing = 1;
    expected.footage = 3;  // r, e, g
    // Seven rows less f, which is missing; a to d count one by one here although they share r.
    expected.files = 6;
    EXPECT_EQ(index->counts().totals(), expected);

    const auto perSource = index->counts().sourceCounts();
    EXPECT_EQ(perSource.size(), 2u);  // a source without videos has no entry
    // a and b are two pending files of r, so s1 holds one recording and not two.
    EXPECT_EQ(perSource.at("s1"), (SourceCount{.total = 1, .indexed = 0, .pending = 1, .skipped = 0}));
    // r pending and indexed count in both; the missing video nowhere; state 9 in the total.
    EXPECT_EQ(perSource.at("s2"), (SourceCount{.total = 4, .indexed = 1, .pending = 1, .skipped = 1}));
}

TEST_F(LibraryCounts, OnlyFindsThatCountMakeARecordingWithMatch) {
    addSource("s1", "videos");
    addTrack("on");
    addTrack("off", QString(), std::nullopt, true);
    const struct {
        const char* video;
        qint64 status;
        qint64 hidden;
        const char* track;
        qint64 state;
    } cases[] = {
        {"counts", 1, 0, "on", 1},   {"open", 1, 0, "on", 0},        {"rejected", 1, 0, "on", 2},
        {"excluded", 1, 0, "off", 0}, {"hidden", 1, 1, "on", 0},     {"unread", 0, 0, "on", 0},
    };
    // A find counts when its video is read (status 1) and visible, its track is not excluded, and
    // its state is 0 or 1. Each of the last four cases breaks just one of these conditions.
    for (const auto& c : cases) {
        addVideo({.id = c.video, .status = c.status, .hidden = c.hidden});
        addMatch(c.video, c.track, c.state);
    }
    const IndexCounts::Counts counts = index->counts().totals();
    EXPECT_EQ(counts.withMatch, 2);  // counts and open
    EXPECT_EQ(counts.tracks, 2);
    EXPECT_EQ(counts.tracksOn, 1);
}

TEST_F(LibraryCounts, UnreadableTracksAreFlaggedAndVideoCountsStillFilled) {
    addSource("s1", "videos");
    addVideo({.id = "a", .recording = "r"});
    addVideo({.id = "b", .recording = "r"});
    // videos and sources stay, so only reads that need tracks or matches can fail.
    db().exec("DROP TABLE moments; DROP TABLE track_tags; DROP TABLE track_aliases; DROP TABLE track_versions; "
              "DROP TABLE matches; DROP TABLE tracks");
    const IndexCounts::Counts counts = index->counts().totals();
    EXPECT_TRUE(counts.readFailed);
    EXPECT_EQ(counts.readError, 1);  // SQLITE_ERROR: no such table
    EXPECT_EQ(counts.tracks, 0);
    EXPECT_EQ(counts.tracksOn, 0);
    EXPECT_EQ(counts.pending, 1);
    // Both files count here, while pending and footage see the one recording r they share.
    EXPECT_EQ(counts.files, 2);
    EXPECT_EQ(counts.footage, 1);
    EXPECT_EQ(index->counts().sourceCounts().at("s1").pending, 1);
}

}  // namespace
}  // namespace sonark
