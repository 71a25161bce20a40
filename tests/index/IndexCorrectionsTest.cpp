/*
 * Checks what happens to finds, the rows of matches, when they are corrected from one track to
 * another, and how typed tracks are created, reused, removed or given a file's audio. The fixture
 * seeds three videos and three tracks, and its helpers add further rows by SQL. State 0 is an open
 * find, 1 a confirmed one and 2 a rejected one; source 1 marks a find made by a correction, not
 * one that was heard. A move notes the earlier state in before_state, and undo restores from it,
 * so findState is read after both.
 */
#include "index/Index.h"
#include "index/IndexCorrections.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace sonark {
namespace {

using test::LibraryTest;
using Correction = IndexCorrections::Correction;

class Corrections : public LibraryTest {
protected:
    // The maker has to be in place before a test creates a typed track, since it supplies that
    // track's signature. It counts its calls so that a test can prove the result is reused.
    Corrections() {
        index->corrections().setPlaceholderMaker([this] {
            ++placeholderCalls;
            return QByteArray("silence");
        });
        addSource("s1", "folder");
        for (const char* v : {"v1", "v2", "v3"}) addVideo({.id = v, .status = 1});
        for (const char* t : {"A", "B", "C"}) addTrack(t);
    }

    // The signature is built from the ID, so a test can tell whose audio a track holds after a
    // merge. kind is left to the table's default, which useFileForTypedTrack accepts as a file
    // track.
    void fileTrack(const QString& id, const QString& artist, const QString& title, qint64 epoch = 1,
                   const QString& contentKey = QString()) {
        db().run("INSERT INTO tracks(id, title, artist, file_name, duration, signature, added_at, epoch, content_key) "
                 "VALUES(?,?,?,?,180,?,1,?,?)",
                 {id, title, artist, id + ".wav", QByteArray("sig-" + id.toUtf8()), epoch, contentKey});
    }
    // Inserts a find as if it had been heard, with a window count above zero. The correction
    // columns keep their defaults, which findState shows as source 0, two empty texts and
    // before_state -1.
    void find(const QString& video, const QString& track, qint64 state, qint64 windows = 3) {
        db().run("INSERT INTO matches(video_id, track_id, windows, family_windows, clip_start, track_offset, state, "
                 "created_at, updated_at) VALUES(?,?,?,?,4,10,?,1,1)",
                 {video, track, windows, windows, state});
    }
    void moment(const QString& video, const QString& track, double at) {
        db().run("INSERT INTO moments(video_id, track_id, clip_start, track_offset, windows) VALUES(?,?,?,0,2)",
                 {video, track, at});
    }
    // The fixed time 500 becomes created_at and updated_at of a find the move makes, which sets it
    // apart from the helper rows at 1. A correction lists the video, the wrong tracks and the clip
    // start for a made find.
    void move(const QString& to, const std::vector<Correction>& corrections) {
        index->transaction([&] { index->corrections().moveFinds(to, 500, corrections); });
    }
    // Takes the track the find was moved to, not the one it came from.
    void undo(const QString& video, const QString& to) {
        index->transaction([&] { index->corrections().undoCorrection(video, to); });
    }
    // The correction columns of one find: state/source/corrected_from/moved_to/before_state.
    QString findState(const QString& video, const QString& track) {
        // Empty columns leave slashes side by side: 2/0//B/1 means rejected, heard, corrected from
        // nothing, moved to B, and confirmed before the move.
        const auto rows = test::texts(db(),
                                      "SELECT state || '/' || source || '/' || corrected_from || '/' || moved_to || "
                                      "'/' || before_state FROM matches WHERE video_id=? AND track_id=?",
                                      {video, track});
        return rows.empty() ? QStringLiteral("none") : rows.front();
    }
    qint64 moments(const QString& video, const QString& track) {
        return count("SELECT COUNT(*) FROM moments WHERE video_id=? AND track_id=?", {video, track});
    }
    // Every row of the tables a correction may touch, for "nothing changed".
    std::vector<QString> everything() {
        // updated_at is part of the match rows, so even a rewrite with equal values but a new time
        // counts as a change. Sorting by the joined text keeps the comparison independent of row
        // order.
        std::vector<QString> all;
        for (const char* sql :
             {"SELECT video_id||track_id||state||source||corrected_from||moved_to||before_state||windows||updated_at "
              "FROM matches ORDER BY 1",
              "SELECT video_id||track_id||clip_start FROM moments ORDER BY 1",
              "SELECT id||kind||hex(signature)||epoch FROM tracks ORDER BY 1",
              "SELECT content_key||release_id FROM release_decisions ORDER BY 1",
              "SELECT track_id||title FROM track_tags ORDER BY 1"})
            for (const QString& row : test::texts(db(), sql)) all.push_back(row);
        return all;
    }

    int placeholderCalls = 0;
};

TEST_F(Corrections, RecentRetracksKeepSixNewestFirstWithoutDuplicates) {
    // Blank entries in the stored comma list are skipped.
    index->setMeta("retrack.recent", QStringLiteral(",a,,b,"));
    EXPECT_EQ(index->corrections().recentRetracks(), (QStringList{"a", "b"}));

    struct Case {
        const char* note;
        QStringList expected;
    };
    // The list holds 1 to 6 before each case. A new 7 pushes out the oldest, 6; a known 3 moves to
    // the front and nothing is lost; 1 is already in front and the list stays as it is.
    const Case cases[] = {
        {"7", {"7", "1", "2", "3", "4", "5"}},
        {"3", {"3", "1", "2", "4", "5", "6"}},
        {"1", {"1", "2", "3", "4", "5", "6"}},
    };
    for (const Case& c : cases) {
        index->setMeta("retrack.recent", QStringLiteral("1,2,3,4,5,6"));
        index->corrections().noteRetrack(c.note);
        EXPECT_EQ(index->corrections().recentRetracks(), c.expected) << c.note;
    }
    // nullopt clears the stored value, and noting a track must work from that state too.
    index->setMeta("retrack.recent", std::nullopt);
    EXPECT_TRUE(index->corrections().recentRetracks().isEmpty());
    index->corrections().noteRetrack("x");
    EXPECT_EQ(index->corrections().recentRetracks(), QStringList{"x"});
}

TEST_F(Corrections, TypedTrackIsMadeOnceAndFoundAgainIgnoringAsciiCase) {
    clock.now = 777;
    const IndexCorrections::TypedTrack made = index->corrections().typedTrack(" Ann ", "Song", " Live \n");
    EXPECT_TRUE(made.created);
    EXPECT_THAT(made.id.toStdString(), ::testing::MatchesRegex("typed-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                               "[0-9a-f]{12}"));
    EXPECT_EQ(made.id.size(), 42);
    // The release plays no part in the lookup: the track was made with release Live and is found
    // with an empty one. Artist and title are compared after trimming.
    EXPECT_EQ(index->corrections().typedTrack("Ann", "Song", ""), (IndexCorrections::TypedTrack{made.id, false}));
    EXPECT_EQ(index->corrections().typedTrack("ANN", "song", ""), (IndexCorrections::TypedTrack{made.id, false}));

    // A typed track has no audio of its own: duration and epoch are 0, local_file is NULL and the
    // signature is the placeholder. added_at comes from the clock.
    EXPECT_EQ(test::texts(db(),
                          "SELECT title||'|'||artist||'|'||release||'|'||family_key||'|'||kind||'|'||hex(signature)||'|'"
                          "||duration||'|'||epoch||'|'||added_at||'|'||(local_file IS NULL) FROM tracks WHERE id=?",
                          {made.id}),
              std::vector<QString>{"Ann - Song|Ann|Live|song|typed|" + QByteArray("silence").toHex().toUpper() +
                                   "|0.0|0|777.0|1"});

    // No artist: the title alone, another track. A non-ASCII case difference is another artist.
    const IndexCorrections::TypedTrack bare = index->corrections().typedTrack("", "Song", "");
    EXPECT_TRUE(bare.created);
    EXPECT_NE(bare.id, made.id);
    const IndexCorrections::TypedTrack lower = index->corrections().typedTrack("émile", "Song", "");
    const IndexCorrections::TypedTrack upper = index->corrections().typedTrack("Émile", "Song", "");
    EXPECT_TRUE(upper.created);
    EXPECT_NE(lower.id, upper.id);
    EXPECT_EQ(test::texts(db(), "SELECT title FROM tracks WHERE id=?", {bare.id}), std::vector<QString>{"Song"});
    // The placeholder is made once and kept.
    EXPECT_EQ(placeholderCalls, 1);
}

// A maker that throws and one that is not set both lead to an empty signature, so a typed track
// can still be created.
TEST_F(Corrections, PlaceholderIsEmptyWithoutAWorkingMaker) {
    index->corrections().setPlaceholderMaker([]() -> QByteArray { throw std::runtime_error("no audio"); });
    EXPECT_EQ(index->corrections().placeholderSignature(), QByteArray());
    index->corrections().setPlaceholderMaker({});
    const IndexCorrections::TypedTrack made = index->corrections().typedTrack("Ann", "Song", "");
    EXPECT_EQ(count("SELECT length(signature) FROM tracks WHERE id=?", {made.id}), 0);
    // Empty and NULL are told apart: the column must hold a blob of length zero.
    EXPECT_EQ(count("SELECT signature IS NULL FROM tracks WHERE id=?", {made.id}), 0);
}

TEST_F(Corrections, PlaceholderIsMadeOnceWhenTwoThreadsAskAtOnce) {
    // Atomic because either thread may be the one that runs the maker.
    std::atomic<int> calls = 0;
    index->corrections().setPlaceholderMaker([&calls] {
        ++calls;
        return QByteArray("quiet");
    });
    QByteArray first;
    QByteArray second;
    std::thread other([&] { first = index->corrections().placeholderSignature(); });
    second = index->corrections().placeholderSignature();
    // first is written by the other thread, so it may be read only after the join.
    other.join();
    EXPECT_EQ(first, "quiet");
    EXPECT_EQ(second, "quiet");
    EXPECT_EQ(calls, 1);
}

// An artist that is blank after trimming counts as none, so no dangling separator is put before
// the title.
TEST_F(Corrections, TypedTitleTrimsLineBreaksToo) {
    EXPECT_EQ(IndexCorrections::typedTitle("\n Ann\t", " Song\n"), "Ann - Song");
    EXPECT_EQ(IndexCorrections::typedTitle(" \n", "Song"), "Song");
}

TEST_F(Corrections, MovingToAnUnknownTrackFailsAndWritesNothing) {
    find("v1", "A", 1);
    const auto before = everything();
    try {
        move("nobody", {{"v1", {"A"}, 3}});
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below does not catch it.
        FAIL() << "moved to an unknown track";
    } catch (const SQLiteDB::Failure& failure) {
        // 19 is SQLite's constraint code, so callers can treat an unknown track like a broken
        // constraint.
        EXPECT_EQ(failure.resultCode(), 19);
        EXPECT_STREQ(failure.what(), "SQLite 19: no such track");
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(Corrections, MovingAConfirmedFindMakesAFindAndUndoPutsItBack) {
    find("v1", "A", 1);
    moment("v1", "A", 30);
    moment("v1", "A", 60);
    const auto before = everything();

    move("B", {{"v1", {"A"}, 12.5}});
    // The old find is kept as rejected, with its target B and its former state 1, which is all
    // undo needs. The new one is confirmed, has source 1 and names A as its origin; before_state
    // -1 means there was no find on B to go back to.
    EXPECT_EQ(findState("v1", "A"), "2/0//B/1");
    EXPECT_EQ(findState("v1", "B"), "1/1/A//-1");
    EXPECT_EQ(test::texts(db(), "SELECT clip_start||'/'||windows||'/'||created_at||'/'||updated_at FROM matches WHERE "
                                "track_id='B'"),
              std::vector<QString>{"12.5/0/500.0/500.0"});
    // Moments are copied, not moved, so undo can drop B's copies and leave A's untouched.
    EXPECT_EQ(moments("v1", "B"), 2);
    EXPECT_EQ(moments("v1", "A"), 2);

    undo("v1", "B");
    EXPECT_EQ(findState("v1", "B"), "none");
    EXPECT_EQ(moments("v1", "B"), 0);
    EXPECT_EQ(findState("v1", "A"), "1/0///-1");
    // Only the times of the find that came back differ.
    db().run("UPDATE matches SET updated_at=1");
    EXPECT_EQ(everything(), before);
}

// A find already heard on the target is reused: it keeps source 0, its 5 windows and its clip
// start 4 instead of the given 99. before_state 0 tells undo to reopen it instead of deleting it.
TEST_F(Corrections, MovingOntoAnOpenHeardFindConfirmsItWithoutCopyingMoments) {
    find("v1", "A", 0);
    find("v1", "B", 0, 5);
    moment("v1", "A", 30);
    move("B", {{"v1", {"A"}, 99}});
    EXPECT_EQ(findState("v1", "B"), "1/0/A//0");
    EXPECT_EQ(count("SELECT clip_start FROM matches WHERE track_id='B'"), 4);  // its heard start stays
    EXPECT_EQ(moments("v1", "B"), 0);
    EXPECT_EQ(findState("v1", "A"), "2/0//B/0");

    undo("v1", "B");
    EXPECT_EQ(findState("v1", "B"), "0/0///-1");
    EXPECT_EQ(findState("v1", "A"), "0/0///-1");
}

// A chain of moves must still lead back to the start. A now points to C but keeps before_state 1
// from the first move. B, made by that move, is rejected in turn and still names A. C names A as
// its origin, not the B in between.
TEST_F(Corrections, MovingAgainKeepsTheFirstAnswer) {
    find("v1", "A", 1);
    move("B", {{"v1", {"A"}, 0}});
    move("C", {{"v1", {"A", "B"}, 0}});
    EXPECT_EQ(findState("v1", "A"), "2/0//C/1");
    EXPECT_EQ(findState("v1", "B"), "2/1/A/C/1");
    EXPECT_EQ(findState("v1", "C"), "1/1/A//-1");
}

// v1 names no wrong track, and v2 lists the target itself among the wrong ones. Such a correction
// is dropped whole, so v2's find on A is not rejected either.
TEST_F(Corrections, CorrectionsWithoutWrongTracksOrOntoTheirOwnTrackAreLeftOut) {
    find("v1", "A", 1);
    find("v2", "A", 1);
    move("B", {{"v1", {}, 0}, {"v2", {"A", "B"}, 0}});
    EXPECT_EQ(findState("v1", "A"), "1/0///-1");
    EXPECT_EQ(findState("v2", "A"), "1/0///-1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE track_id='B'"), 0);
}

TEST_F(Corrections, ACorrectionReachesEveryVideoOfTheRecording) {
    // v1 and v2 now count as one recording, while v3 has none and stands for itself.
    db().run("UPDATE videos SET recording='r-1' WHERE id IN ('v1','v2')");
    find("v1", "A", 1);
    find("v2", "A", 0);
    find("v3", "A", 0);
    EXPECT_THAT(index->corrections().videosOfRecording("v1"), ::testing::UnorderedElementsAre("v1", "v2"));
    EXPECT_EQ(index->corrections().videosOfRecording("v3"), QStringList{"v3"});

    // Only v1 is named, yet v2 follows. Each video keeps its own before_state, 1 for v1 and 0 for
    // v2, so the undo called through v2 restores both to their different states.
    move("B", {{"v1", {"A"}, 0}});
    EXPECT_EQ(findState("v2", "A"), "2/0//B/0");
    EXPECT_EQ(findState("v2", "B"), "1/1/A//-1");
    EXPECT_EQ(findState("v3", "A"), "0/0///-1");

    undo("v2", "B");
    EXPECT_EQ(findState("v1", "A"), "1/0///-1");
    EXPECT_EQ(findState("v2", "A"), "0/0///-1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE track_id='B'"), 0);
}

TEST_F(Corrections, AMadeFindHeardSinceStaysOnUndoAsAnOpenHeardFind) {
    find("v1", "A", 1);
    move("B", {{"v1", {"A"}, 0}});
    // A made find starts with 0 windows; raising the count stands for the track being heard later.
    // Undo then has real evidence to keep, so it turns the row into an open find with source 0
    // instead of deleting it.
    db().run("UPDATE matches SET windows=4 WHERE track_id='B'");
    undo("v1", "B");
    EXPECT_EQ(findState("v1", "B"), "0/0///-1");
    EXPECT_EQ(findState("v1", "A"), "1/0///-1");
}

TEST_F(Corrections, UnusedTypedTracksGoWithTheirDecision) {
    const QString typed = index->corrections().typedTrack("Ann", "Song", "").id;
    const QString used = index->corrections().typedTrack("Bo", "Song", "").id;
    find("v1", used, 1);
    // A track without a content key has its release decision stored under track: plus its ID.
    db().run("INSERT INTO release_decisions(content_key, release_id, decided_at) VALUES(?, 'rel', 1)",
             {"track:" + typed});

    // A find is enough to keep a typed track, and file tracks are refused outright. The title
    // comes back only when a row was removed, so the repeated call at the end gives nullopt.
    EXPECT_EQ(index->corrections().removeTypedTrackIfUnused(used), std::nullopt);
    EXPECT_EQ(index->corrections().removeTypedTrackIfUnused("C"), std::nullopt);  // a file track
    EXPECT_EQ(index->corrections().removeTypedTrackIfUnused(typed), std::optional<QString>("Ann - Song"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id IN (?,?,'C')", {typed, used}), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM release_decisions"), 0);
    EXPECT_EQ(index->corrections().removeTypedTrackIfUnused(typed), std::nullopt);
}

// The typed track keeps its ID and title and becomes a file track with P's signature, epoch,
// content key, probe_sigs and variants; P's own row goes away. References to P in other tables
// have to follow to the typed ID, or they would point to a removed track.
TEST_F(Corrections, UsingAFileForATypedTrackTakesOverItsAudioAndFinds) {
    fileTrack("P", "Ann", "Song", 4, "key-P");
    db().run("UPDATE tracks SET probe_sigs=x'01', variants=x'02' WHERE id='P'");
    const QString y = index->corrections().typedTrack("Ann", "Song", "").id;
    find("v1", "P", 0);  // the one further video
    find("v2", "P", 2);  // rejected: not counted
    find("v3", "P", 1, 7);
    moment("v3", "P", 40);
    moment("v1", "P", 50);
    move(y, {{"v3", {"P"}, 2}});  // v3: the file's find moved to the typed track
    // A moment at 99 that P does not have, to see whose moments survive where both tracks have a
    // find.
    moment("v3", y, 99);
    db().run("INSERT INTO track_tags(track_id, title, read_at) VALUES('P', 'tagged', 1)");
    db().run("INSERT INTO release_decisions(content_key, release_id, decided_at) VALUES('key-P', 'file-rel', 1), "
             "(?, 'typed-rel', 1)",
             {"track:" + y});

    // The result counts videos that gain a find not rejected: v1 does, v2's find is rejected, and
    // v3 already had one on the typed track.
    EXPECT_EQ(index->corrections().useFileForTypedTrack("P", y), 1);

    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id='P'"), 0);
    EXPECT_EQ(test::texts(db(),
                          "SELECT kind||'|'||title||'|'||hex(signature)||'|'||epoch||'|'||content_key||'|'||"
                          "hex(probe_sigs)||'|'||hex(variants) FROM tracks WHERE id=?",
                          {y}),
              std::vector<QString>{"file|Ann - Song|" + QByteArray("sig-P").toHex().toUpper() + "|4|key-P|01|02"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE track_id=?", {y}), 3);
    // v3: the typed find takes what was heard and counts as heard; its answer stays.
    EXPECT_EQ(test::texts(db(), "SELECT state||'/'||source||'/'||windows||'/'||corrected_from||'/'||moved_to FROM "
                                "matches WHERE video_id='v3' AND track_id=?",
                          {y}),
              std::vector<QString>{"1/0/7/" + y + "/"});
    // The rejection moves along, so the answer given for the file still holds for the merged
    // track.
    EXPECT_EQ(findState("v2", y), "2/0///-1");
    // In v3 the file's moment at 40 replaces those of the typed track, including the one at 99.
    EXPECT_EQ(moments("v3", y), 1);
    EXPECT_EQ(count("SELECT clip_start FROM moments WHERE video_id='v3'"), 40);
    EXPECT_EQ(moments("v1", y), 1);
    EXPECT_EQ(test::texts(db(), "SELECT track_id||'/'||title FROM track_tags"), std::vector<QString>{y + "/tagged"});
    // Both tracks had a decision. The typed one wins and is stored under the file's content key,
    // since the track now has one.
    EXPECT_EQ(test::texts(db(), "SELECT content_key||'/'||release_id FROM release_decisions"),
              std::vector<QString>{"key-P/typed-rel"});
}

TEST_F(Corrections, UsingAFileForATypedTrackRefusesOtherPairsAndChangesNothing) {
    fileTrack("P", "Ann", "Song");
    const QString y = index->corrections().typedTrack("Ann", "Song", "").id;
    find("v1", "P", 0);
    const auto before = everything();
    // The pairs are the two arguments swapped, two file tracks, and a typed ID that does not
    // exist.
    for (const auto& [file, typed] : std::vector<std::pair<QString, QString>>{{y, "P"}, {"P", "C"}, {"P", "nobody"}}) {
        try {
            index->corrections().useFileForTypedTrack(file, typed);
            // ADD_FAILURE lets the test go on, unlike FAIL, so the remaining pairs are still
            // tried.
            ADD_FAILURE() << file.toStdString() << " " << typed.toStdString();
        } catch (const SQLiteDB::Failure& failure) {
            EXPECT_STREQ(failure.what(), "SQLite 19: not a typed track and a file track");
        }
        EXPECT_EQ(everything(), before);
    }
}

TEST_F(Corrections, TypedTracksPairWithTheNewestFileOfTheirSong) {
    const QString ann = index->corrections().typedTrack("Ann", "Song", "").id;
    const QString bo = index->corrections().typedTrack("Bo", "Other", "").id;
    index->corrections().typedTrack("Cy", "Lonely", "");
    fileTrack("old", "ann", "Ann - Song (Extended Mix)", 5);
    fileTrack("new", "Ann", "Song", 5);
    fileTrack("other-epoch", "Ann", "Song", 4);
    fileTrack("bo", "Bo", "Other", 3);
    fileTrack("off", "Cy", "Lonely", 5);
    // An excluded file is no candidate, which leaves Cy's typed track without a pair in both
    // calls.
    db().run("UPDATE tracks SET excluded=1 WHERE id='off'");

    // With epoch 5 and false, bo at epoch 3 does not count, so Bo's track has no pair. With 0 and
    // true, files at epochs 3 and 4 count as well. fileTrack gives each file the same added_at,
    // and Ann's partner is the one inserted last among those considered: new, then other-epoch.
    EXPECT_EQ(index->corrections().typedTracksWithFiles(5, false), (std::vector<IndexCorrections::TypedWithFile>{{ann, "new"}}));
    EXPECT_EQ(index->corrections().typedTracksWithFiles(0, true),
              (std::vector<IndexCorrections::TypedWithFile>{{ann, "other-epoch"}, {bo, "bo"}}));
}

// A file alone yields nothing, because pairs start from typed tracks.
TEST_F(Corrections, NoTypedTracksNoPairs) {
    fileTrack("new", "Ann", "Song", 5);
    EXPECT_TRUE(index->corrections().typedTracksWithFiles(5, true).empty());
}

}  // namespace
}  // namespace sonark
