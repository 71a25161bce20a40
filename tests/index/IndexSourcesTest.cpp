/*
 * Checks how sources are stored, changed and removed, and what a removal is predicted to cost. Two
 * groups of tests share a library fixture: one writes through index->sources() and reads back
 * through the same object or with raw SQL, the other builds small libraries and compares the
 * counts given before a removal. Removal is tested across tables, since a source's tracks, videos,
 * matches, tags and meta keys must go together or not at all.
 */
#include "index/Index.h"
#include "index/IndexSources.h"

#include "support/LibraryFixture.h"

namespace sonark {
namespace {

using test::LibraryTest;

// Derives name and path from the id, so "s" gives "S" and "/s" and rows with different ids differ
// in each text field. Fields not set here keep their defaults, so a test states only what it cares
// about.
SourceRow row(const QString& id, SourceRow::Kind kind, double addedAt) {
    SourceRow source;
    source.id = id;
    source.kind = kind;
    source.name = id.toUpper();
    source.path = "/" + id;
    source.addedAt = addedAt;
    return source;
}

// Each prefix followed by a source id forms one meta key, such as "leftOut.m". Removing a source
// has to clear all of these for its own id, which the removal test checks prefix by prefix.
const QStringList perSourcePrefixes{"leftOut.", "heldHere.", "leftOutTracks.", "addAnyway.", "tracksAsked.",
                                    "linkChosen."};

class Sources : public LibraryTest {};

// Rows are saved in the order c, a, b, d with times 30, 10, 20, 40, so neither insertion order nor
// kind can produce the expected a, b, c, d. Filtering by kind keeps the same time order.
TEST_F(Sources, ListOldestFirstAndByKind) {
    EXPECT_TRUE(index->sources().all().empty());
    index->sources().saveSource(row("c", SourceRow::Kind::trackFolder, 30));
    index->sources().saveSource(row("a", SourceRow::Kind::videoFolder, 10));
    index->sources().saveSource(row("b", SourceRow::Kind::photos, 20));
    index->sources().saveSource(row("d", SourceRow::Kind::videoFolder, 40));
    QStringList order;
    for (const SourceRow& s : index->sources().all()) order << s.id;
    EXPECT_EQ(order, (QStringList{"a", "b", "c", "d"}));
    order.clear();
    for (const SourceRow& s : index->sources().all(SourceRow::Kind::videoFolder)) order << s.id;
    EXPECT_EQ(order, (QStringList{"a", "d"}));
    EXPECT_EQ(index->sources().source("nobody"), std::nullopt);
}

// Saving an existing id overwrites its fields except two: addedAt stays 100 although the second
// row says 200, and held_until stays 9000. The hold is not a field the row carries here, so it is
// read with SQL.
TEST_F(Sources, SaveTwiceKeepsTheFirstAddedAtAndTheHold) {
    SourceRow first = row("s", SourceRow::Kind::videoFolder, 100);
    first.bookmark = QByteArray();  // empty bytes stay a zero-length blob
    first.lastWalkAt = 5.0;
    index->sources().saveSource(first);
    EXPECT_EQ(index->sources().source("s"), first);
    EXPECT_EQ(count("SELECT typeof(bookmark)='blob' FROM sources WHERE id='s'"), 1);
    index->sources().holdSource("s", 9000.0);

    SourceRow second = first;
    second.addedAt = 200;
    second.name = "Renamed";
    // An absent bookmark must become SQL NULL, distinct from the zero-length blob stored by the
    // first save. Resetting it also shows that a second save can clear an optional value instead
    // of keeping the old one.
    second.bookmark.reset();
    second.enabled = false;
    second.lastWalkAt.reset();
    second.problem = "Can't open it.";
    second.mastersOnly = false;
    index->sources().saveSource(second);
    SourceRow expected = second;
    expected.addedAt = 100;
    EXPECT_EQ(index->sources().source("s"), expected);
    EXPECT_EQ(count("SELECT bookmark IS NULL FROM sources WHERE id='s'"), 1);
    EXPECT_EQ(count("SELECT held_until FROM sources WHERE id='s'"), 9000);
}

// A new location replaces path and bookmark together, so passing no bookmark clears the earlier
// "bm" instead of leaving it beside a path it wasn't given with. A hold is lifted the same way, by
// passing nullopt, which leaves NULL in the column.
TEST_F(Sources, ProblemLocationAndHold) {
    index->sources().saveSource(row("s", SourceRow::Kind::videoFolder, 1));
    index->sources().setSourceProblem("s", "Gone.");
    index->sources().setSourceLocation("s", "/moved", QByteArray("bm"));
    index->sources().holdSource("s", 50.0);
    auto source = index->sources().source("s");
    EXPECT_EQ(source->problem, "Gone.");
    EXPECT_EQ(source->path, "/moved");
    EXPECT_EQ(source->bookmark, QByteArray("bm"));
    index->sources().setSourceLocation("s", "/again", std::nullopt);
    EXPECT_EQ(index->sources().source("s")->bookmark, std::nullopt);
    index->sources().holdSource("s", std::nullopt);
    EXPECT_EQ(count("SELECT held_until IS NULL FROM sources WHERE id='s'"), 1);
    index->sources().setSourceProblem("nobody", "x");  // no row: nothing, no failure
}

// The result of removeSource lists the file names the caller may delete. Of the three tracks in
// "m", t1 yields its name, t2 has no file, and t3 points outside the folder, so it is left out and
// journaled once. All three rows still go, along with the match on t1.
TEST_F(Sources, RemoveTrackFolderInOneTransaction) {
    index->sources().saveSource(row("m", SourceRow::Kind::trackFolder, 1));
    index->sources().saveSource(row("other", SourceRow::Kind::trackFolder, 2));
    addSource("s1", "videos");
    addTrack("t1", "m", QStringLiteral("t1.wav"));
    addTrack("t2", "m");
    addTrack("t3", "m", QStringLiteral("../../outside.wav"));  // never handed out for deletion
    addTrack("keep", "other", QStringLiteral("keep.wav"));
    addVideo({.id = "v"});
    addMatch("v", "t1", 1);
    addMatch("v", "keep", 0);
    for (const QString& prefix : perSourcePrefixes) {
        index->setMeta(prefix + "m", "1");
        index->setMeta(prefix + "other", "1");
    }
    // The id "mx" begins with "m", so this key would vanish if keys were cleared by a pattern such
    // as "leftOut.m*". It must survive, because ids are matched whole.
    index->setMeta("leftOut.mx", "1");

    EXPECT_EQ(index->sources().removeSource("m"), QStringList{"t1.wav"});
    EXPECT_EQ(journal.named("index.unsafeFileName").size(), 1u);
    EXPECT_EQ(test::texts(db(), "SELECT id FROM tracks"), std::vector<QString>{"keep"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches"), 1);
    EXPECT_EQ(index->sources().source("m"), std::nullopt);
    for (const QString& prefix : perSourcePrefixes) {
        EXPECT_EQ(index->meta(prefix + "m"), std::nullopt) << prefix.toStdString();
        EXPECT_EQ(index->meta(prefix + "other"), "1");
    }
    EXPECT_EQ(index->meta("leftOut.mx"), "1");
}

TEST_F(Sources, RemoveFootageSourceTakesItsVideosAndNothingOnFailure) {
    addSource("s1", "videos");
    addTrack("t");
    addVideo({.id = "v"});
    addMatch("v", "t", 1);
    db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('v','city','Oslo',1)");
    EXPECT_TRUE(index->sources().removeSource("s1").isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_tags"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);

    // An id without a row: still clears its meta keys.
    index->setMeta("tracksAsked.ghost", "1");
    EXPECT_TRUE(index->sources().removeSource("ghost").isEmpty());
    EXPECT_EQ(index->meta("tracksAsked.ghost"), std::nullopt);

    // A failing step rolls the whole removal back.
    addSource("s2", "tracks");
    addTrack("t2", "s2", QStringLiteral("t2.wav"));
    index->setMeta("leftOut.s2", "1");
    // Refusing the delete on sources makes the removal fail inside the database. The track row and
    // the meta key checked afterwards belong to other tables, so finding both proves that one
    // transaction spans them all.
    db().exec("CREATE TRIGGER refuse BEFORE DELETE ON sources BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_THROW(index->sources().removeSource("s2"), SQLiteDB::Failure);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE folder_id='s2'"), 1);
    EXPECT_EQ(index->meta("leftOut.s2"), "1");
}

class Removal : public LibraryTest {};

// Files a and b share recording r and count as one video; with c that makes two, and the missing
// one adds nothing. Both are fingerprinted, r through a alone, and r is the one kept elsewhere.
// The only find is a with t2. The answers are that match and the rejected c with t1.
TEST_F(Removal, FootageCountsOnePerRecordingAndLeavesSharedFindsOut) {
    addSource("s1", "videos", 1);
    addSource("s2", "videos", 2);
    addTrack("t1");
    addTrack("t2");
    // Two files of recording r in s1, also kept in s2; one plain read video; one missing.
    addVideo({.id = "a", .source = "s1", .sigs = QByteArray("s"), .recording = "r"});
    addVideo({.id = "b", .source = "s1", .recording = "r"});
    addVideo({.id = "c", .source = "s1", .sigs = QByteArray("s")});
    addVideo({.id = "gone", .source = "s1", .status = 3, .sigs = QByteArray("s")});
    addVideo({.id = "elsewhere", .source = "s2", .recording = "r"});
    addMatch("a", "t1", 0);          // also held by s2 (not rejected there): not counted
    addMatch("elsewhere", "t1", 1);
    addMatch("a", "t2", 1);          // s2 holds r but not with t2: counted, answered
    addMatch("c", "t1", 2);          // rejected: an answer, not a find
    addMatch("gone", "t2", 1);       // missing video: nothing

    SourceRow source = row("s1", SourceRow::Kind::videoFolder, 1);
    EXPECT_EQ(index->sources().removalCounts(source),
              (IndexSources::RemovalCounts{.videos = 2, .fingerprinted = 2, .keptElsewhere = 1, .finds = 1, .answers = 2}));
}

TEST_F(Removal, TrackCounts) {
    addSource("s1", "videos");
    index->sources().saveSource(row("m", SourceRow::Kind::trackFolder, 2));
    addTrack("t1", "m");
    addTrack("t2", "m");
    addTrack("t3");
    addVideo({.id = "a", .recording = "r"});
    addVideo({.id = "b", .recording = "r"});
    addVideo({.id = "c"});
    addMatch("a", "t1", 1);
    addMatch("b", "t2", 1);  // one recording heard with both tracks: one find, two answers
    addMatch("c", "t3", 2);  // only rejected: no find, one answer
    EXPECT_EQ(index->sources().trackRemovalCounts({"t1", "t2"}), (IndexSources::RemovalCounts{.finds = 1, .answers = 2, .tracks = 2}));
    // The same id given twice counts as two tracks, since that number follows the list, but its
    // match is still counted once as an answer.
    EXPECT_EQ(index->sources().trackRemovalCounts({"t3", "t3"}), (IndexSources::RemovalCounts{.finds = 0, .answers = 1, .tracks = 2}));
    EXPECT_EQ(index->sources().removalCounts(row("m", SourceRow::Kind::trackFolder, 2)),
              (IndexSources::RemovalCounts{.finds = 1, .answers = 2, .tracks = 2}));
}

// A failed read must not look like a count of zero: readFailed is raised and the counts that did
// succeed are kept.
TEST_F(Removal, CountsThatCannotBeReadAreFlagged) {
    addSource("s1", "videos");
    addVideo({.id = "a"});
    db().exec("DROP TABLE matches");  // the find counts cannot be read
    const IndexSources::RemovalCounts footage = index->sources().removalCounts(row("s1", SourceRow::Kind::videoFolder, 1));
    EXPECT_TRUE(footage.readFailed);
    EXPECT_EQ(footage.videos, 1);  // what could be read is still there
    EXPECT_TRUE(index->sources().trackRemovalCounts({"t"}).readFailed);
    // With the tracks table gone as well, not even the folder's track list can be read. The zero
    // below then means unknown, and only the flag tells it from an empty folder.
    db().exec("DROP TABLE moments; DROP TABLE track_tags; DROP TABLE track_aliases; DROP TABLE track_versions; "
              "DROP TABLE tracks");
    const IndexSources::RemovalCounts tracks = index->sources().removalCounts(row("m", SourceRow::Kind::trackFolder, 1));
    EXPECT_TRUE(tracks.readFailed);
    EXPECT_EQ(tracks.tracks, 0);
}

}  // namespace
}  // namespace sonark
