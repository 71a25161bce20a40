/*
 * Checks edits of stored tracks: switching on and off, naming, deleting, and adding under a
 * folder. The tests start from three switched-off tracks, make the edit through index->tracks()
 * and read the tables back with SQL. Triggers that abort one statement force failures midway,
 * after which the rows must be as they were.
 */
#include "index/Index.h"
#include "index/IndexTracks.h"
#include "core/Failure.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

namespace sonark {
namespace {

class TrackEdits : public test::LibraryTest {
protected:
    TrackEdits() {
        addSource("tf", "tracks");
        for (const char* id : {"a", "b", "c"}) addTrack(id, "tf", QString(id) + ".m4a", true);
    }
    // at(0) throws when the query gives no row, so a missing row can't pass for an empty name.
    QString text(std::string_view sql) { return test::texts(db(), sql).at(0); }
};

TEST_F(TrackEdits, SwitchingOnGivesEachTrackItsOwnEpochAndRaisesTheMeta) {
    index->setMeta("epoch", "7");
    // The epoch key holds 7, so a gets 8 and b gets 9.
    EXPECT_EQ(index->tracks().switchOn("a"), 8);
    EXPECT_EQ(index->tracks().switchOn("b"), 9);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE excluded=0"), 2);
    EXPECT_EQ(index->meta("epoch"), "9");
    EXPECT_EQ(index->tracks().catalogEpoch(), 9);

    index->tracks().switchOff("a");
    EXPECT_EQ(count("SELECT excluded FROM tracks WHERE id='a'"), 1);
    EXPECT_EQ(count("SELECT epoch FROM tracks WHERE id='a'"), 8);

    // A refused meta write leaves the track off: the epoch and its track go together.
    db().run("CREATE TRIGGER refuse BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The trigger fires on INSERT only, so this relies on the epoch being written by an insert
    // statement even though the key exists.
    EXPECT_THROW(index->tracks().switchOn("c"), SQLiteDB::Failure);
    EXPECT_EQ(count("SELECT excluded FROM tracks WHERE id='c'"), 1);
}

TEST_F(TrackEdits, NamesAreSetTogetherOrNotAtAll) {
    index->tracks().setTrackNames({"a", "b"}, QString("Ann"), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE artist='Ann'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE release<>''"), 0);
    // nullopt leaves the artist as stored, and the blank release is kept untrimmed.
    index->tracks().setTrackNames({"a"}, std::nullopt, QString("  "));
    EXPECT_EQ(text("SELECT release FROM tracks WHERE id='a'"), "  ");

    // Only b is refused, so a may already say Bo when the call fails; the count of 2 shows that a
    // was put back.
    db().run("CREATE TRIGGER refuse BEFORE UPDATE OF artist ON tracks WHEN NEW.id='b' BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_THROW(index->tracks().setTrackNames({"a", "b"}, QString("Bo"), std::nullopt), SQLiteDB::Failure);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE artist='Ann'"), 2);
}

TEST_F(TrackEdits, DeletingTracksTakesTheirFindsAndGivesTheirCopies) {
    addSource("s1", "videos");
    addVideo({.id = "v1", .status = 1});
    addMatch("v1", "a");
    EXPECT_EQ(index->tracks().deleteTracks({"a", "b"}), (QStringList{"a.m4a", "b.m4a"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches"), 0);

    db().run("CREATE TRIGGER refuse BEFORE DELETE ON tracks BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_THROW(index->tracks().deleteTracks({"c"}), SQLiteDB::Failure);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
}

TEST_F(TrackEdits, ATrackOfAFolderThatIsNoSourceIsRefused) {
    IndexTracks::NewTrack track;
    track.id = "late";
    track.title = "late";
    track.signature = "sig";
    track.epoch = 3;
    track.folderID = "removed";
    EXPECT_THROW(index->tracks().addTrack(track), Failure);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id='late'"), 0);
    // The refused track's epoch must not reach the meta key either.
    EXPECT_NE(index->meta("epoch"), "3");

    track.folderID = "tf";
    // The same record now goes in, so the folder alone caused the refusal.
    index->tracks().addTrack(track);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id='late'"), 1);
}

}  // namespace
}  // namespace sonark
