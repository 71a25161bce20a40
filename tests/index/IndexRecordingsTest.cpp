/*
 * Tests how copies of one recording are recognised and kept in step. Indexed videos get a quick
 * key, videos that may be exact copies are looked up by key or size, and setRecording then gives
 * them a shared recording key, marks them as copies and carries answers between them. The tests
 * write starting states directly into the tables, call the copies part of the index, and compare
 * rows, often through a one-line summary of every video's recording and mark.
 */
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/IndexCorrections.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

namespace sonark {
namespace {

using test::LibraryTest;
using test::VideoSpec;

class Recordings : public LibraryTest {
protected:
    Recordings() {
        addSource("s1", "folder");
        addTrack("A");
        addTrack("B");
    }

    // An indexed video with signatures, read at the given time.
    void indexed(const QString& id, qint64 size, const QString& quickKey, double scannedAt,
                 const QString& recording = QString()) {
        addVideo({.id = id, .status = 1, .size = size, .scannedAt = scannedAt, .sigs = QByteArray("s"),
                  .recording = recording});
        db().run("UPDATE videos SET quick_key=? WHERE id=?", {quickKey, id});
    }
    // Gives one "id=recording/copy_how" entry per video, sorted by id, so a single string
    // comparison also catches changes to videos that should have been left alone.
    QString marks() {
        QStringList all;
        for (const QString& row : test::texts(db(), "SELECT id||'='||recording||'/'||copy_how FROM videos ORDER BY id"))
            all.append(row);
        return all.join(u' ');
    }
    void findAt(const QString& video, const QString& track, qint64 state, double updatedAt) {
        db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                 "updated_at) VALUES(?,?,3,0,0,?,1,?)",
                 {video, track, state, updatedAt});
    }
    qint64 state(const QString& video, const QString& track) {
        return count("SELECT state FROM matches WHERE video_id=? AND track_id=?", {video, track});
    }
};

// A video has an identity when its status is 1 and it has signatures; each id in the loop fails
// one of these or does not exist. A failing query also gives no identity instead of throwing, as
// the dropped table shows.
TEST_F(Recordings, IdentityOnlyOfIndexedVideosWithSignatures) {
    indexed("ok", 10, "10-k", 5, "r-1");
    addVideo({.id = "pending", .status = 0, .sigs = QByteArray("s")});
    addVideo({.id = "skipped", .status = 2, .sigs = QByteArray("s")});
    addVideo({.id = "missing", .status = 3, .sigs = QByteArray("s")});
    addVideo({.id = "nosigs", .status = 1});
    EXPECT_EQ(index->copies().identity("ok"), (IndexCopies::Identity{"ok", "10-k", "r-1", 10}));
    for (const char* id : {"pending", "skipped", "missing", "nosigs", "nobody"})
        EXPECT_EQ(index->copies().identity(id), std::nullopt) << id;

    db().exec("DROP TABLE videos");
    EXPECT_EQ(index->copies().identity("ok"), std::nullopt);
}

// Candidates either share the key "10-k" or have no key yet but the same size of 10. The video
// itself, a different key and a row that is not indexed are left out. They come sorted by
// scannedAt and then id: 1, then tie-a and tie-b at 3, then 9.
TEST_F(Recordings, ExactCandidatesShareTheKeyOrWaitForOneAtTheSameSize) {
    indexed("me", 10, "10-k", 5);
    indexed("same-key", 10, "10-k", 9);
    indexed("no-key-same-size", 10, "", 1);
    indexed("no-key-other-size", 11, "", 1);
    indexed("other-key-same-size", 10, "10-j", 1);
    indexed("tie-b", 10, "10-k", 3);
    indexed("tie-a", 10, "10-k", 3);
    addVideo({.id = "not-indexed", .status = 0, .size = 10, .sigs = QByteArray("s")});
    // Gives the pending row a matching key, so that its status is what keeps it out.
    db().run("UPDATE videos SET quick_key='10-k' WHERE id='not-indexed'");

    std::vector<QString> ids;
    for (const IndexCopies::Identity& i : index->copies().exactCandidates(*index->copies().identity("me"))) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<QString>{"no-key-same-size", "tie-a", "tie-b", "same-key"}));
}

TEST_F(Recordings, SetRecordingMarksExactCopiesOnceTwoHoldTheKey) {
    for (const char* id : {"a", "b", "c", "u"}) indexed(id, 10, "", 1);
    db().run("UPDATE videos SET recording='r-2', copy_how='user' WHERE id='u'");

    // One holder is no copy, so a gets the key without a mark; when b joins, both become exact.
    index->copies().setRecording("r-1", {"a"});
    EXPECT_EQ(marks(), "a=r-1/ b=/ c=/ u=r-2/user");
    index->copies().setRecording("r-1", {"b"});
    EXPECT_EQ(marks(), "a=r-1/exact b=r-1/exact c=/ u=r-2/user");
    // u counts as the second holder, which makes c exact, but its own "user" mark is not
    // overwritten.
    index->copies().setRecording("r-2", {"c"});
    EXPECT_EQ(marks(), "a=r-1/exact b=r-1/exact c=r-2/exact u=r-2/user");

    // No ids: no key changes, the holders are still marked.
    db().run("UPDATE videos SET copy_how='' WHERE id IN ('a','b')");
    index->copies().setRecording("r-1", {});
    EXPECT_EQ(marks(), "a=r-1/exact b=r-1/exact c=r-2/exact u=r-2/user");
}

TEST_F(Recordings, AnEmptyKeyIsRefusedBeforeAnyWrite) {
    indexed("a", 10, "", 1);
    indexed("b", 10, "", 1);
    indexed("c", 10, "", 1, "r-1");
    const QString before = marks();
    // c already belongs to r-1, so a write made before the refusal would show up as a lost key.
    EXPECT_THROW(index->copies().setRecording("", {"c"}), SQLiteDB::Failure);
    EXPECT_EQ(marks(), before);
}

// For each track the answer with the latest time wins and fills finds that are still open. On A
// the rejection at 200 beats the confirmation at 100, so new goes from 0 to 2. On B new already
// has an answer of its own, which stays even though old1 answered later, 100 against 50.
TEST_F(Recordings, SetRecordingCarriesTheLatestAnswerOfTheRecording) {
    for (const char* id : {"old1", "old2", "new"}) indexed(id, 10, "", 1);
    index->copies().setRecording("r-1", {"old1", "old2"});
    findAt("old1", "A", 1, 100);  // confirmed earlier
    findAt("old2", "A", 2, 200);  // rejected later: wins
    findAt("old1", "B", 1, 100);
    findAt("new", "A", 0, 50);
    findAt("new", "B", 2, 50);  // already answered: keeps its answer

    index->copies().setRecording("r-1", {"new"});
    EXPECT_EQ(state("new", "A"), 2);
    EXPECT_EQ(state("new", "B"), 2);
}

TEST_F(Recordings, SetRecordingCarriesCorrectionsToTheNewCopy) {
    indexed("v", 10, "", 1);
    indexed("v2", 10, "", 2);
    findAt("v", "A", 1, 1);
    findAt("v2", "A", 0, 1);
    // Moves v's find from track A to B before the two videos share a recording, so v2 has to pick
    // up the correction through setRecording.
    index->transaction([&] { index->corrections().moveFinds("B", 300, {{"v", {"A"}, 4}}); });

    index->copies().setRecording("r-9", {"v", "v2"});
    EXPECT_EQ(test::texts(db(), "SELECT track_id||'/'||state||'/'||moved_to||'/'||before_state||'/'||source FROM matches "
                                "WHERE video_id='v2' ORDER BY track_id"),
              (std::vector<QString>{"A/2/B/0/0", "B/1//-1/1"}));
}

TEST_F(Recordings, AFailureMidwayLeavesEveryKeyAndMark) {
    indexed("a", 10, "", 1);
    indexed("b", 10, "", 1, "r-1");
    indexed("c", 10, "", 1, "r-1");
    db().exec("DROP TABLE matches");  // the answer carry fails after the keys were written
    // b and c share r-1 but are unmarked, so a partly kept write would show either in a's key or
    // in their marks.
    const QString before = marks();
    EXPECT_THROW(index->copies().setRecording("r-1", {"a"}), SQLiteDB::Failure);
    EXPECT_EQ(marks(), before);
}

// A quick key is needed where at least two indexed videos share a nonzero size and this one has no
// key. big2 has its key already but still makes big1 count as shared. The size 200 is shared just
// with a pending row, so unique is left out.
TEST_F(Recordings, WorkListsOfTheExactCopyPass) {
    indexed("big1", 300, "", 1);
    indexed("big2", 300, "300-k", 1);
    indexed("small1", 100, "", 1);
    indexed("small2", 100, "", 1);
    indexed("unique", 200, "", 1);
    indexed("empty1", 0, "", 1);
    indexed("empty2", 0, "", 1);
    addVideo({.id = "pending", .status = 0, .size = 200, .sigs = QByteArray("s")});

    std::vector<QString> listed;
    for (const IndexCopies::SizedVideo& v : index->copies().needQuickKey()) listed.push_back(v.id + '/' + QString::number(v.size));
    // Sorting the first two leaves big1 where it was, so the check still requires smaller sizes to
    // come first.
    std::sort(listed.begin(), listed.begin() + 2);  // one size: either order
    EXPECT_EQ(listed, (std::vector<QString>{"small1/100", "small2/100", "big1/300"}));

    // Added in reverse order of their read times, 9 before 2, to show that needRecording sorts by
    // scannedAt and not by insertion.
    indexed("keyed-late", 5, "5-k", 9);
    indexed("keyed-early", 5, "5-j", 2);
    EXPECT_EQ(index->copies().needRecording(), (QStringList{"big2", "keyed-early", "keyed-late"}));
    index->copies().setRecording("r-1", {"big2"});
    EXPECT_EQ(index->copies().needRecording(), (QStringList{"keyed-early", "keyed-late"}));
    // A file that changed loses its key and is listed again.
    db().run("UPDATE videos SET recording='' WHERE id='big2'");
    EXPECT_EQ(index->copies().needRecording(), (QStringList{"big2", "keyed-early", "keyed-late"}));
}

}  // namespace
}  // namespace sonark
