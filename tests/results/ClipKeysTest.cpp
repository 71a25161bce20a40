/*
 * Checks how clips are grouped into rows, songs and releases. clipKeys computes the groups from
 * the clips, a catalog and a map from track to release; rowView then picks the clip that stands
 * for each row, over the whole list or chosen positions. The keys hold positions and not clips, so
 * the tests hand both calls the same list in the same order. isBetter, which ranks two clips, is
 * checked on its own at the end.
 */
#include "results/ClipKeys.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::Grouping;

namespace {

// A find of a catalog-less track in a folder source.
Clip keyedFind(const char* video, const char* track, const char* artist = "Ann Vale", const char* title = "Kite") {
    Clip c;
    c.videoID = u8(video);
    c.trackID = u8(track);
    c.artist = u8(artist);
    c.title = u8(title);
    c.sourceID = "folder";
    c.sourcePath = "/footage";
    // The path follows the video id, so clips of different videos also differ in path unless a
    // test overrides it.
    c.relPath = c.videoID + QStringLiteral(".mp4");
    c.windows = 3;
    return c;
}

}  // namespace

TEST(ClipKeys, EmptyListGivesEmptyKeysAndView) {
    const ClipKeys keys = clipKeys({}, Catalog(), {});
    EXPECT_EQ(keys, ClipKeys());
    EXPECT_EQ(rowView({}, keys), RowView());
    // An empty list of positions selects nothing, whereas leaving the argument out selects all
    // rows.
    EXPECT_EQ(rowView({}, keys, QList<qint32>{}), RowView());
}

TEST(ClipKeys, FindsOfOneSongInOneVideoFormOneRow) {
    Clip weak = keyedFind("v1", "t1");
    weak.createdAt = 50;
    weak.windows = 2;
    Clip strong = keyedFind("v1", "t1");
    strong.createdAt = 90;
    strong.windows = 9;
    strong.clipStart = 30;  // another moment of the same track
    const Clip other = keyedFind("v2", "t1");
    const QList<Clip> clips = {weak, strong, other};
    const ClipKeys keys = clipKeys(clips, Catalog(), {});
    // Positions 0 and 1 share both video and song and form row 0; position 2 has another video and
    // forms row 1.
    EXPECT_EQ(keys.rows, (QList<QList<qint32>>{{0, 1}, {2}}));
    // Row 0 has the earlier of 50 and 90. The clip in row 1 never had its time set and gives 0.
    EXPECT_EQ(keys.rowFirst, (QList<double>{50, 0}));
    EXPECT_EQ(keys.songRows, (QList<QList<qint64>>{{0, 1}}));
    EXPECT_EQ(keys.trackClip, (QList<qint32>{0}));
    const RowView all = rowView(clips, keys);
    // Row 0 is shown by clip 1, which has 9 windows against 2, although clip 0 comes first in the
    // list.
    EXPECT_EQ(all.rowClip, (QList<qint32>{1, 2}));
}

TEST(ClipKeys, VideoKeys) {
    struct Case {
        const char* name;
        Clip a;
        Clip b;
        bool oneVideo;
    };
    // Two tracks of one song (same family key) in each case.
    Clip inA = keyedFind("va", "t1", "Ann Vale", "Kite (Radio Edit)");
    Clip inB = keyedFind("vb", "t2", "Ann Vale", "Kite (Extended Mix)");
    // The shared recording makes these one video in spite of different video ids and sources.
    inA.recording = inB.recording = "rec-1";
    inA.sourceID = "A";
    inB.sourceID = "B";

    Clip folderA = keyedFind("va", "t1"), folderB = keyedFind("vb", "t1");
    // Equal relative paths prove nothing while the source folders differ; only the joined path
    // identifies a file.
    folderA.relPath = folderB.relPath = "day1/clip.mp4";
    folderA.sourcePath = "/footage/A";
    folderB.sourcePath = "/footage/B";

    Clip samePathA = folderA, samePathB = folderB;
    samePathB.sourcePath = "/footage/A/";  // the same full path

    // A folder source inside another: one file, split differently.
    Clip outer = folderA, inner = folderB, slashed = folderB, otherFile = folderB;
    // Joined, this is /footage/A/day1/clip.mp4, and so is the inner clip's path, though it is
    // split after day1.
    outer.sourcePath = "/footage";
    outer.relPath = "A/day1/clip.mp4";
    inner.sourcePath = "/footage/A/day1";
    inner.relPath = "clip.mp4";
    slashed.sourcePath = "/footage/A/";
    // A plain join would double the slash here, so extra slashes must not count.
    slashed.relPath = "/day1/clip.mp4";
    otherFile.sourcePath = "/footage/A/day1";
    // As long as the outer path and different only in the last character, so comparing lengths is
    // not enough.
    otherFile.relPath = "clip.mp5";

    Clip photoA = keyedFind("p1", "t1"), photoB = keyedFind("p2", "t1");
    photoA.sourceKind = photoB.sourceKind = SourceRow::Kind::photos;
    // Without a path, and with the same source, only the video ids p1 and p2 tell these apart.
    photoA.relPath = photoB.relPath = "";

    const Case cases[] = {
        {"one recording in two sources", inA, inB, true},
        {"one relative path under two folder sources", folderA, folderB, false},
        {"one full path", samePathA, samePathB, true},
        {"Photos videos by video id", photoA, photoB, false},
        {"a nested folder source, split at another folder", outer, inner, true},
        {"slashes on both sides of the join", outer, slashed, true},
        {"same length, another file", outer, otherFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipKeys keys = clipKeys({c.a, c.b}, Catalog(), {});
        EXPECT_EQ(keys.video[0] == keys.video[1], c.oneVideo);
        // The songs agree within each pair, so the number of rows depends on the video keys alone.
        EXPECT_EQ(keys.rows.size(), c.oneVideo ? 1 : 2);
    }
}

TEST(ClipKeys, SongsTracksAndReleases) {
    TrackRow kite;
    kite.id = "t1";
    kite.artist = "Ann Vale";
    kite.title = "Kite";
    const Catalog catalog({kite}, {}, {}, {});
    QList<Clip> clips = {keyedFind("v1", "t2", "Silver Lake", "Lowtide"), keyedFind("v1", "t1"),
                         keyedFind("v2", "t1"), keyedFind("v3", "t2", "Silver Lake", "Lowtide"),
                         keyedFind("v4", "t3", "Ann Vale", "Glass Town")};
    const ClipKeys keys = clipKeys(clips, catalog, {{"t1", "r1"}, {"t2", "r2"}});
    // Songs are numbered by first appearance among the clips, so the catalog's own track comes
    // second here.
    EXPECT_EQ(keys.songKeys, (QStringList{"silver lake|lowtide", "ann vale|kite", "ann vale|glass town"}));
    EXPECT_EQ(keys.songOrder, (QList<qint32>{0, 1, 2}));
    // Releases are numbered the same way: r2 gets 0 because clip 0 has track t2. Track t3 is not
    // in the map and gets -1.
    EXPECT_EQ(keys.release, (QList<qint32>{0, 1, 1, 0, -1}));
    EXPECT_EQ(keys.clipsOfRelease("r1"), (QList<qint32>{1, 2}));
    EXPECT_EQ(keys.clipsOfRelease("r2"), (QList<qint32>{0, 3}));
    EXPECT_EQ(keys.clipsOfRelease("unknown"), QList<qint32>());
    // Clips 0 and 1 share a video but no release, clips 1 and 2 a release but no video, so each
    // stands alone. Clip 4 has no release and is left out.
    EXPECT_EQ(keys.releaseRows, (QList<QList<qint32>>{{0}, {1}, {2}, {3}}));

    // A view over some positions lists only their songs, in their order.
    const RowView some = rowView(clips, keys, QList<qint32>{4, 2});
    // Clip 4 belongs to song 2 and clip 2 to song 1, so the order follows the given positions.
    EXPECT_EQ(some.songOrder, (QList<qint32>{2, 1}));
    // The list keeps a place for each song of the full keys, so song numbers stay valid as
    // indexes; song 0 is merely empty.
    EXPECT_EQ(some.songRows.size(), 3);
    EXPECT_EQ(some.songRows[0], QList<qint64>());
    EXPECT_EQ(some.rowClip, (QList<qint32>{4, 2}));
}

TEST(ClipKeys, BetterFindRepresentsARow) {
    struct Case {
        const char* name;
        ClipState stateA;
        qint64 windowsA;
        double rateA;
        const char* trackA;
        ClipState stateB;
        qint64 windowsB;
        double rateB;
        const char* trackB;
        bool aBetter;
        bool bBetter;
    };
    const auto open = ClipState::open, yes = ClipState::confirmed, no = ClipState::rejected;
    // Criteria apply in turn: state, windows, distance of the rate from 1, track id. In the three
    // cases after the states, the better clip has the later track id, so the id cannot be what
    // decides. For example, 1.02 is 0.02 away and beats 0.97, which is 0.03 away.
    const Case cases[] = {
        {"a Yes beats many windows", yes, 1, 0, "t1", open, 900, 0, "t2", true, false},
        {"open beats Not it", open, 1, 0, "t1", no, 1000, 0, "t2", true, false},
        {"more windows", open, 5, 0, "t2", open, 4, 0, "t1", true, false},
        {"rate nearer 1", open, 3, 1.02, "t2", open, 3, 0.97, "t1", true, false},
        {"no rate counts as 1", open, 3, 0, "t2", open, 3, 1.01, "t1", true, false},
        {"rates within 0.001 tie: track id", open, 3, 1.0004, "t2", open, 3, 0.9998, "t1", false, true},
        {"same track: neither", open, 3, 1, "t1", open, 3, 1, "t1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clip a = keyedFind("v", c.trackA), b = keyedFind("v", c.trackB);
        a.state = c.stateA;
        // Both counts get the same value, so they cannot pull the result in different directions.
        a.windows = a.familyWindows = c.windowsA;
        a.playedRate = c.rateA;
        b.state = c.stateB;
        b.windows = b.familyWindows = c.windowsB;
        b.playedRate = c.rateB;
        EXPECT_EQ(isBetter(a, b), c.aBetter);
        // Asked both ways round because a tie must give false twice; a sort needs such a strict
        // order.
        EXPECT_EQ(isBetter(b, a), c.bBetter);
    }
}
