/*
 * Covers how the hits of one video become stored finds and moments, and what happens when the
 * video is read again. Tests build hits by hand, pass them to writeMatches inside a transaction
 * and compare the columns. State 0 is an open find, which a new read may replace; other states are
 * answers, which a read must not undo. Videos with the same recording pass answers and corrections
 * to each other. The clock is set before a write so that creation and update times can be told
 * apart.
 */
#include "index/Index.h"
#include "index/IndexFinds.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

namespace sonark {
namespace {

using test::LibraryTest;
using Hit = Fingerprint::Hit;

// The track offset is always 10, which is why the moments compared further down carry a 10. A hit
// built without indices stands for one whose window list is not known.
Hit hit(const QString& track, qint64 windows, QList<qint64> indices = {}, double clipStart = 0) {
    Hit h;
    h.trackID = track;
    h.windows = windows;
    h.windowIndices = std::move(indices);
    h.clipStart = clipStart;
    h.trackOffset = 10;
    return h;
}

class Matches : public LibraryTest {
protected:
    // Runs before each test, so every test begins with two read videos, three tracks and no finds.
    Matches() {
        addSource("s1", "folder");
        for (const char* v : {"v1", "v2"}) addVideo({.id = v, .status = 1});
        for (const char* t : {"A", "B", "C"}) addTrack(t);
    }

    // Hits are the finds of the video, and alsoHeard holds further places per track, which become
    // moments. The wrapping transaction is what lets a failure halfway undo the whole write.
    void write(const QString& video, const std::vector<Hit>& hits, bool wholeCatalog = true,
               const std::map<QString, std::vector<Hit>>& alsoHeard = {}) {
        index->transaction([&] { index->finds().writeMatches(video, hits, wholeCatalog, alsoHeard); });
    }
    std::vector<QString> findTracks(const QString& video) {
        return test::texts(db(), "SELECT track_id FROM matches WHERE video_id=? ORDER BY track_id", {video});
    }
    // A column name cannot be bound as a parameter, so it is pasted into the statement; pass
    // literals only. The value comes back as an integer, so text and real columns are read with
    // other queries.
    qint64 column(const char* column, const QString& video, const QString& track) {
        return count(std::string("SELECT ") + column + " FROM matches WHERE video_id=? AND track_id=?",
                     {video, track});
    }
    qint64 momentCount(const QString& video, const QString& track) {
        return count("SELECT COUNT(*) FROM moments WHERE video_id=? AND track_id=?", {video, track});
    }
};

TEST_F(Matches, WholeCatalogReadReplacesOpenFindsNotHeardAgain) {
    clock.now = 100;
    // The further place at 50 s gives B a moment, so the second read can show that a removed find
    // takes its moments with it.
    write("v1", {hit("A", 2), hit("B", 2)}, true, {{"B", {hit("B", 1, {}, 50)}}});
    ASSERT_EQ(momentCount("v1", "B"), 1);

    clock.now = 200;
    // B was open and is not heard again, so it goes. A is updated in place: its windows change
    // from 2 to 5, while its creation time stays 100. C is new and starts open.
    write("v1", {hit("A", 5), hit("C", 3)});
    EXPECT_EQ(findTracks("v1"), (std::vector<QString>{"A", "C"}));
    EXPECT_EQ(column("windows", "v1", "A"), 5);
    EXPECT_EQ(column("created_at", "v1", "A"), 100);
    EXPECT_EQ(column("updated_at", "v1", "A"), 200);
    EXPECT_EQ(column("state", "v1", "C"), 0);
    EXPECT_EQ(column("created_at", "v1", "C"), 200);
    EXPECT_EQ(momentCount("v1", "B"), 0);
}

TEST_F(Matches, AnsweredFindsStayAndPartialReadsDeleteNothing) {
    clock.now = 100;
    write("v1", {hit("A", 2), hit("B", 2)});
    db().run("UPDATE matches SET state=1 WHERE track_id='B'");
    clock.now = 200;
    // B is not among the hits, but it was answered. It stays, and its update time of 100 shows
    // that the row was not touched at all.
    write("v1", {hit("A", 3)});
    EXPECT_EQ(findTracks("v1"), (std::vector<QString>{"A", "B"}));
    EXPECT_EQ(column("state", "v1", "B"), 1);
    EXPECT_EQ(column("updated_at", "v1", "B"), 100);

    // Opens B again, so that nothing but the partial read protects it in the next write. Hits from
    // part of the catalog say nothing about the tracks that were not compared.
    db().run("UPDATE matches SET state=0 WHERE track_id='B'");
    write("v1", {hit("C", 3)}, false);
    EXPECT_EQ(findTracks("v1"), (std::vector<QString>{"A", "B", "C"}));

    // A whole read without hits is a valid result and clears the open finds, here all three.
    write("v1", {});
    EXPECT_TRUE(findTracks("v1").empty());
}

TEST_F(Matches, RefreshKeepsAnswerCreationAndCorrections) {
    clock.now = 100;
    write("v1", {hit("A", 2)});
    // Sets what a refresh must keep (state, corrected_from, moved_to) next to a family count of 9
    // that it must work out anew.
    db().run("UPDATE matches SET state=2, family_windows=9, corrected_from='X', moved_to='Y' WHERE track_id='A'");
    clock.now = 200;
    Hit again = hit("A", 4, {3, 4, 5, 6});
    again.skew = 0.5;
    write("v1", {again});
    EXPECT_EQ(column("state", "v1", "A"), 2);
    EXPECT_EQ(column("windows", "v1", "A"), 4);
    EXPECT_EQ(column("created_at", "v1", "A"), 100);
    EXPECT_EQ(test::texts(db(), "SELECT corrected_from || moved_to FROM matches"), std::vector<QString>{"XY"});
    // A single find's family windows are its own windows.
    EXPECT_EQ(column("family_windows", "v1", "A"), 4);
}

TEST_F(Matches, HitsOnTracksThatAreNotMatchableWriteNothing) {
    write("v1", {hit("A", 3)});
    // Three ways of not being matchable: excluded, of kind "typed", and not in the table at all.
    // The earlier find of A keeps its 3 windows and does not take the 7.
    db().run("UPDATE tracks SET excluded=1 WHERE id='A'");
    db().run("UPDATE tracks SET kind='typed' WHERE id='B'");
    write("v1", {hit("A", 7, {1}), hit("B", 7), hit("nobody", 7)}, false, {{"B", {hit("B", 1)}}});
    EXPECT_EQ(findTracks("v1"), std::vector<QString>{"A"});
    EXPECT_EQ(column("windows", "v1", "A"), 3);
    EXPECT_EQ(momentCount("v1", "B"), 0);
}

TEST_F(Matches, StoresHeardColumnsAndWindowLists) {
    // Window indices are stored as two bytes each, low byte first, and are clamped to that range:
    // 7 becomes 0700, 70000 becomes ffff and -1 becomes 0000.
    Hit plain = hit("A", 3, {0, 7, 70000});
    Hit played = hit("B", 2, {-1});
    played.playedRate = 1.06;
    played.playedPitch = 0.94;
    played.looped = true;
    played.heldWindows = 4;
    played.halvesAgree = true;
    Hit disagree = hit("C", 1);
    disagree.halvesAgree = false;
    write("v1", {plain, played, disagree});

    const auto row = [&](const char* track) {
        return db().query(
            "SELECT window_list, played_rate, played_pitch, looped, held_windows, halves_agree, family_windows "
            "FROM matches WHERE track_id=?",
            {QString(track)}, [](const SQLiteDB::Row& r) {
                // Replacing NULL with a word keeps it apart from an empty list. C has no indices
                // and must store an empty blob, not NULL.
                return std::tuple(r.blob(0).value_or("NULL"), r.real(1), r.real(2), r.integer(3), r.integer(4),
                                  r.integer(5), r.integer(6));
            })[0];
    };
    EXPECT_EQ(row("A"), std::tuple(QByteArray::fromHex("00000700ffff"), 0.0, 0.0, 0ll, 0ll, 0ll, 3ll));
    // B lists one window but counts 2, so its family count is 2: it does not drop below the find's
    // own windows. C shows the same with an empty list and a count of 1.
    EXPECT_EQ(row("B"), std::tuple(QByteArray::fromHex("0000"), 1.06, 0.94, 1ll, 4ll, 1ll, 2ll));
    EXPECT_EQ(row("C"), std::tuple(QByteArray(), 0.0, 0.0, 0ll, 0ll, 0ll, 1ll));
}

TEST_F(Matches, MomentsComeBackPerFindInClipOrder) {
    Hit late = hit("A", 2, {13, 14}, 80);
    late.looped = true;
    late.playedRate = 0.92;
    // The hit at 5 s is the find itself and does not become a moment. C has a further place but no
    // find in this video, so nothing is stored for it, which leaves two entries in the map.
    write("v1", {hit("A", 3, {1, 2, 3}, 5)}, true,
          {{"A", {late, hit("A", 1, {3}, 20), hit("A", 4, {4}, 20)}}, {"C", {hit("C", 1, {}, 1)}}});
    write("v2", {hit("B", 3)}, true, {{"B", {hit("B", 2, {}, 30)}}});

    const std::map<QString, QList<Moment>> moments = index->finds().moments();
    ASSERT_EQ(moments.size(), 2u);
    // Keys join video and track with a hash sign. Within one find the moments are sorted by clip
    // start, although the one at 80 s was passed in first.
    const QList<Moment>& a = moments.at("v1#A");
    ASSERT_EQ(a.size(), 2);  // the later moment at 20 s replaced the earlier one
    EXPECT_EQ(a[0], (Moment{20, 10, 4, 0, 0, false, 0}));
    EXPECT_EQ(a[1], (Moment{80, 10, 2, 0.92, 0, true, 0}));
    EXPECT_EQ(moments.at("v2#B").size(), 1);

    // Hearing the track again replaces its moments; no further moments clears them.
    write("v1", {hit("A", 3)});
    EXPECT_EQ(momentCount("v1", "A"), 0);
}

TEST_F(Matches, MomentsOfAMissingFindAreNotWritten) {
    // Calls writeMoments directly for a find that does not exist. It has to skip the rows quietly;
    // an exception would end the test.
    index->transaction([&] { index->finds().writeMoments("v1", "A", {hit("A", 1, {}, 3)}); });
    EXPECT_EQ(momentCount("v1", "A"), 0);
}

TEST_F(Matches, AnswersCarryFromRecordingMates) {
    // The shared recording makes the two videos mates, and this alone lets answers pass between
    // them.
    db().run("UPDATE videos SET recording='r-1' WHERE id IN ('v1','v2')");
    clock.now = 100;
    write("v2", {hit("A", 3), hit("B", 3)});
    db().run("UPDATE matches SET state=1 WHERE video_id='v2'");
    clock.now = 200;
    write("v1", {hit("C", 3)});
    db().run("UPDATE matches SET state=2 WHERE video_id='v1' AND track_id='C'");
    // Gives the mate an answer for C that differs from v1's own and is newer, 300 against 200. The
    // later time must not win over an answer the video already has.
    db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
             "updated_at) VALUES('v2','C',3,0,0,1,300,300)");

    clock.now = 400;
    write("v1", {hit("A", 3), hit("C", 3)}, false);
    // A was new to v1 in this very write, so answers are carried after the finds are stored. The
    // update time is that of the carrying, not that of the mate's answer.
    EXPECT_EQ(column("state", "v1", "A"), 1);  // within the same call
    EXPECT_EQ(column("updated_at", "v1", "A"), 400);
    EXPECT_EQ(column("state", "v1", "C"), 2);  // its own answer stays
}

TEST_F(Matches, NoRecordingCarriesNothing) {
    write("v2", {hit("A", 3)});
    db().run("UPDATE matches SET state=1");
    // The same track was answered in v2, but without a common recording the new find starts open.
    write("v1", {hit("A", 3)});
    EXPECT_EQ(column("state", "v1", "A"), 0);
}

TEST_F(Matches, CorrectionsCarryFromRecordingMates) {
    db().run("UPDATE videos SET recording='r-1' WHERE id IN ('v1','v2')");
    addTrack("D");
    // The placeholders are video, track, state, created_at, updated_at, source, corrected_from and
    // moved_to. Each row starts with before_state 1, so a value of 0 or -1 below was written by
    // the carrying.
    const char* insert =
        "INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at, "
        "source, corrected_from, moved_to, before_state) VALUES(?,?,1,7.5,0,?,?,?,?,?,?,1)";
    db().run(insert, {"v2", "A", 2, 10.0, 10.0, 0, "", "v9"});     // moved away
    db().run(insert, {"v2", "B", 1, 10.0, 10.0, 0, "Z", ""});      // corrected onto B
    db().run(insert, {"v2", "D", 1, 20.0, 30.0, 1, "Q", ""});      // made by the user
    db().run(insert, {"v1", "A", 2, 10.0, 10.0, 0, "", ""});
    db().run(insert, {"v1", "B", 1, 10.0, 10.0, 0, "", ""});

    // Runs the carrying alone, without a new read. A and B exist in both videos and get the
    // correction added; D exists only in v2 and has to be created.
    index->transaction([&] { index->finds().carryAnswers("v1"); });
    EXPECT_EQ(test::texts(db(), "SELECT moved_to || '/' || before_state FROM matches WHERE video_id='v1' AND "
                                "track_id='A'"),
              std::vector<QString>{"v9/0"});
    EXPECT_EQ(test::texts(db(), "SELECT corrected_from || '/' || before_state FROM matches WHERE video_id='v1' "
                                "AND track_id='B'"),
              std::vector<QString>{"Z/0"});
    // The created row takes state, source, correction and clip start from the mate, and also its
    // creation time of 20, not the update time of 30. Its before_state of -1 differs from the 0 of
    // rows that were there already.
    EXPECT_EQ(test::texts(db(), "SELECT state || '/' || source || '/' || corrected_from || '/' || created_at || '/' "
                                "|| clip_start || '/' || before_state FROM matches WHERE video_id='v1' AND track_id='D'"),
              std::vector<QString>{"1/1/Q/20.0/7.5/-1"});
}

TEST_F(Matches, FamilyWindowsJoinVersionsOfOneSong) {
    addTrack("E");
    // A and B fall into one family by artist and title, with letter case and the "(Extended Mix)"
    // suffix ignored. C joins through its own family key despite its title. E has the title but
    // another artist and stays alone.
    db().run("UPDATE tracks SET artist='Ann', title='Song', family_key='' WHERE id='A'");
    db().run("UPDATE tracks SET artist='ANN', title='Song (Extended Mix)', family_key='' WHERE id='B'");
    db().run("UPDATE tracks SET artist='Ann', title='Other', family_key='song' WHERE id='C'");
    db().run("UPDATE tracks SET artist='Bob', title='Song' WHERE id='E'");
    // The family count is the size of the union of the lists. Window 3 is heard on both A and B
    // and counts once, so 3 + 2 + 1 gives 5.
    write("v1", {hit("A", 3, {1, 2, 3}), hit("B", 2, {3, 4}), hit("C", 1, {9}), hit("E", 1, {9})});
    EXPECT_EQ(column("family_windows", "v1", "A"), 5);  // {1,2,3,4,9}: C's family key is "song" too
    EXPECT_EQ(column("family_windows", "v1", "B"), 5);
    EXPECT_EQ(column("family_windows", "v1", "C"), 5);
    EXPECT_EQ(column("family_windows", "v1", "E"), 1);
    EXPECT_EQ(column("windows", "v1", "B"), 2);

    db().run("UPDATE tracks SET family_key='other' WHERE id='C'");
    // Changing a track does not touch stored finds, so the counts have to be refreshed. Without C
    // the union is {1,2,3,4}, which makes 4 for A and B, and C falls back to its own 1.
    index->transaction([&] { index->finds().refreshFamilyWindows("v1"); });
    EXPECT_EQ(column("family_windows", "v1", "A"), 4);
    EXPECT_EQ(column("family_windows", "v1", "B"), 4);
    EXPECT_EQ(column("family_windows", "v1", "C"), 1);

    // A find the user made has no list but keeps at least its own windows.
    db().run("UPDATE matches SET window_list=NULL, windows=6 WHERE track_id='E'");
    index->transaction([&] { index->finds().refreshFamilyWindows("v1"); });
    EXPECT_EQ(column("family_windows", "v1", "E"), 6);
}

TEST_F(Matches, AFailureStoresNothingOfTheVideo) {
    write("v1", {hit("A", 2)});
    // Makes the write fail at a moment, so finds already written or deleted by then must be
    // undone. The trigger is temporary and goes with the connection.
    db().exec("CREATE TEMP TRIGGER refuse_moment BEFORE INSERT ON moments WHEN NEW.track_id='C' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(write("v1", {hit("B", 3), hit("C", 3)}, true, {{"C", {hit("C", 1)}}}), SQLiteDB::Failure);
    // A was open and not heard again, so this read would have removed it. Its return shows that
    // deletions are rolled back along with insertions.
    EXPECT_EQ(findTracks("v1"), std::vector<QString>{"A"});
}

}  // namespace
}  // namespace sonark
