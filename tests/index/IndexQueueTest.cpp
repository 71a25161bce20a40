/*
 * Exercises the queue of videos waiting to be read: which rows become jobs and in what order, how
 * results and retries are written back, and when missing files are marked and later purged. Rows
 * go in through the fixture's helpers or plain SQL, the queue is called, and its return value or
 * the table is compared. Time comes from the fixture's clock or from an argument, so waits and
 * holds can be checked to the exact second. The last tests work on a real folder on disk, since
 * marking missing files depends on what is there.
 */
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "index/IndexWalk.h"
#include "index/ReadState.h"

#include "core/SignatureBlob.h"

#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>

namespace sonark {
namespace {

using test::LibraryTest;

// Keeps the order of the jobs, so comparing the list checks the sorting as well as the selection.
QStringList ids(const std::vector<ScanJob>& jobs) {
    QStringList list;
    for (const ScanJob& job : jobs) list << job.videoID;
    return list;
}

class ScanQueue : public LibraryTest {};

// Attempts outrank everything else: p0, a photo never attempted, still comes before old1 with one
// attempt. Among equal attempts photos go last, although that source's number 2 lies between the
// two folders. The path decides within one source, so old0a precedes old0b. Rows with status 1 or
// 2 give no job.
TEST_F(ScanQueue, OrderFewerAttemptsFirstThenPhotosLastThenOldestSourceThenPath) {
    addSource("folderOld", "videos", 1);
    addSource("photos", "photos", 2);
    addSource("folderNew", "videos", 3);
    addVideo({.id = "p0", .source = "photos", .relPath = "a"});
    addVideo({.id = "new0", .source = "folderNew", .relPath = "z"});
    addVideo({.id = "old0b", .source = "folderOld", .relPath = "b"});
    addVideo({.id = "old0a", .source = "folderOld", .relPath = "a"});
    addVideo({.id = "old1", .source = "folderOld", .relPath = "0", .attempts = 1});
    addVideo({.id = "p1", .source = "photos", .relPath = "0", .attempts = 1});
    addVideo({.id = "indexed", .source = "folderOld", .status = 1});
    addVideo({.id = "skipped", .source = "folderOld", .status = 2});
    EXPECT_EQ(ids(index->queue().scanJobs(clock.now)), (QStringList{"old0a", "old0b", "new0", "p0", "old1", "p1"}));
}

TEST_F(ScanQueue, HeldAndDisabledSourcesGiveNoJobs) {
    addSource("on", "videos", 1);
    addSource("off", "videos", 2, false);
    addSource("heldNow", "videos", 3);
    addSource("heldLater", "videos", 4);
    addVideo({.id = "on", .source = "on"});
    addVideo({.id = "off", .source = "off"});
    addVideo({.id = "heldNow", .source = "heldNow"});
    addVideo({.id = "heldLater", .source = "heldLater"});
    index->sources().holdSource("heldNow", 1000.0);   // a hold that ends now no longer holds
    index->sources().holdSource("heldLater", 1001.0);
    EXPECT_EQ(ids(index->queue().scanJobs(1000)), (QStringList{"on", "heldNow"}));
    // Passing no time lifts the hold, so the source gives jobs again at the same moment, 1000.
    index->sources().holdSource("heldLater", std::nullopt);
    EXPECT_EQ(ids(index->queue().scanJobs(1000)), (QStringList{"on", "heldNow", "heldLater"}));
}

TEST_F(ScanQueue, JobCarriesTheRowAndAnUnknownKindReadsAsVideoFolder) {
    addSource("m", "movies", 1, true, "/Volumes/Film");
    addVideo({.id = "v",
              .source = "m",
              .relPath = "a/b.mov",
              .size = 42,
              .mtime = 100.5,
              .created = 77,
              .attempts = 1,
              .retries = 2,
              .scannedAt = 90.0});
    // These columns are set directly in SQL and must reach the job as knownDuration, rev and
    // inCloud.
    db().run("UPDATE videos SET duration=12.5, rev='r1', in_cloud=1 WHERE id='v'");
    const auto jobs = index->queue().scanJobs(clock.now);
    ASSERT_EQ(jobs.size(), 1u);
    // The stored kind "movies" falls back to videoFolder, name is the last part of relPath, and
    // taken is the row's scannedAt of 90.
    ScanJob expected{.videoID = "v",
                     .sourceID = "m",
                     .kind = SourceRow::Kind::videoFolder,
                     .root = "/Volumes/Film",
                     .relPath = "a/b.mov",
                     .name = "b.mov",
                     .size = 42,
                     .knownDuration = 12.5,
                     .attempts = 1,
                     .created = 77,
                     .mtime = 100.5,
                     .retries = 2,
                     .deferred = false,
                     .rev = "r1",
                     .passing = 0,
                     .taken = 90.0,
                     .inCloud = true};
    EXPECT_EQ(jobs.front(), expected);
    EXPECT_EQ(qHash(jobs.front()), qHash(expected));
    // Equality has to include taken: a job that differs in nothing else must compare unequal.
    expected.taken.reset();
    EXPECT_NE(jobs.front(), expected);
}

// A result is written if the row still describes the file that was read: equal size and a time
// less than one second apart in either direction. Stored 100.9 against 100.0 passes, 101.0 does
// not, and size 99 against 100 fails at equal times. Without a job time neither check is made, so
// even size 1 against 100 passes.
TEST_F(ScanQueue, SameFileGuardAllowsLessThanOneSecondOfDrift) {
    addSource("s1", "videos");
    const struct {
        double stored;
        std::optional<double> jobMtime;
        qint64 jobSize;
        bool changes;
    } cases[] = {
        {100.9, 100.0, 100, true},   {101.0, 100.0, 100, false}, {99.1, 100.0, 100, true},
        {100.0, 100.0, 99, false},   {500.0, std::nullopt, 1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh row for each case keeps one case's write from affecting the next.
        const QString id = QStringLiteral("v%1").arg(++n);
        addVideo({.id = id, .size = 100, .mtime = c.stored});
        EXPECT_EQ(index->queue().setVideoStatus(id, "Too short.", c.jobSize, c.jobMtime), c.changes) << n;
        const auto row = index->queue().video(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.changes ? VideoStatus::skipped : VideoStatus::pending) << n;
        // The same guard covers countRetry. Where the first write went through, the row is already
        // skipped, and the retry is still counted.
        EXPECT_EQ(index->queue().countRetry(id, "Busy.", c.jobSize, c.jobMtime), c.changes) << n;
    }
    // With no time the statement comes back unchanged and the size is not bound, leaving the id as
    // the one argument.
    const auto [sql, args] = sameFileGuard("UPDATE x SET y=1 WHERE id=?", {"a"}, 5, std::nullopt);
    EXPECT_EQ(sql, "UPDATE x SET y=1 WHERE id=?");
    EXPECT_EQ(args.size(), 1u);
}

TEST_F(ScanQueue, SkipAndRetryWriteReasonTimeAndCount) {
    addSource("s1", "videos");
    addVideo({.id = "v"});
    clock.now = 5000;
    EXPECT_TRUE(index->queue().countRetry("v", "Busy.", 100, 100.0));
    // The second call replaces the reason but adds to the count, so retries ends at 2 while the
    // status stays pending.
    EXPECT_TRUE(index->queue().countRetry("v", "Busy again.", 100, 100.0));
    auto row = index->queue().video("v");
    EXPECT_EQ(row->status, VideoStatus::pending);
    EXPECT_EQ(row->reason, "Busy again.");
    EXPECT_EQ(row->scannedAt, 5000.0);
    EXPECT_EQ(count("SELECT retries FROM videos WHERE id='v'"), 2);
    ASSERT_EQ(index->queue().videosToRetry().size(), 1u);
    // Disabling the source is enough to hide its videos from the retry list; the video row itself
    // is untouched.
    db().run("UPDATE sources SET enabled=0");
    EXPECT_TRUE(index->queue().videosToRetry().empty());
    // An unknown id reports false even without a time, because no row was changed.
    EXPECT_FALSE(index->queue().setVideoStatus("nobody", "x", 0, std::nullopt));
}

// The result holds the earliest due time, the number of videos with counted retries, and the
// number read before without one. The first retry is due 600 seconds after scannedAt, 1000 + 600 =
// 1600; retries 2 and 5 both give 1000 + 3600 = 4600. Videos without a retry use the wait passed
// in, 1000 + 300 = 1300, and have no due time when none is given. A hold that ends later, here at
// 5000, replaces the computed time.
TEST_F(ScanQueue, RetryDue) {
    addSource("free", "videos", 1);
    addSource("held", "videos", 2);
    index->sources().holdSource("held", 5000.0);
    const struct {
        qint64 retries;
        QString source;
        std::optional<double> wait;
        IndexQueue::RetryDue due;
    } cases[] = {
        {1, "free", std::nullopt, {1600.0, 1, 0}},
        {2, "free", std::nullopt, {4600.0, 1, 0}},
        {5, "free", std::nullopt, {4600.0, 1, 0}},
        {1, "held", std::nullopt, {5000.0, 1, 0}},
        {0, "free", std::nullopt, {std::nullopt, 0, 1}},
        {0, "free", 300.0, {1300.0, 0, 1}},
        {0, "held", 300.0, {5000.0, 0, 1}},
    };
    for (const auto& c : cases) {
        db().run("DELETE FROM videos");
        addVideo({.id = "v", .source = c.source, .retries = c.retries, .scannedAt = 1000.0});
        EXPECT_EQ(index->queue().retryDue(c.wait), c.due) << c.retries << " " << c.source.toStdString();
    }
    db().run("DELETE FROM videos");
    EXPECT_EQ(index->queue().retryDue(300.0), IndexQueue::RetryDue{});
    // The earliest of several; never-tried videos do not wait.
    addVideo({.id = "a", .source = "free", .retries = 1, .scannedAt = 1000.0});
    // Due at 200 + 300 = 500, ahead of a at 1600, so it sets the time for the whole result. c has
    // no scannedAt and adds to neither count.
    addVideo({.id = "b", .source = "free", .retries = 0, .scannedAt = 200.0});
    addVideo({.id = "c", .source = "free"});
    EXPECT_EQ(index->queue().retryDue(300.0), (IndexQueue::RetryDue{500.0, 1, 1}));
}

TEST_F(ScanQueue, InCloudAllOrNothing) {
    addSource("s1", "videos");
    addVideo({.id = "a"});
    addVideo({.id = "b"});
    // The unknown id in the middle must not stop the ids after it from being written.
    index->queue().setInCloud({"a", "nobody", "b"}, true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE in_cloud=1"), 2);
    // An empty list changes nothing; were it taken to mean every video, the final count would be 0
    // instead of 1.
    index->queue().setInCloud({}, false);
    index->queue().setInCloud({"b"}, false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE in_cloud=1"), 1);
}

TEST_F(ScanQueue, StoredSignaturesAndRematch) {
    addSource("s1", "videos");
    const QByteArray blob = encodeSignatures({"one", "two"}, 12, 6);
    addVideo({.id = "a", .status = 1, .sigs = blob});
    addVideo({.id = "b", .status = 1, .sigs = QByteArray()});
    addVideo({.id = "c", .status = 1});
    db().run("UPDATE videos SET matched_through=3, windows=2 WHERE id='a'");
    db().run("UPDATE videos SET matched_through=5, windows=2 WHERE id='b'");
    // Results follow the order of the ids asked for, and unknown ids are left out. Videos without
    // signatures are still returned, with an empty list and their matched_through value.
    const auto stored = index->queue().stored({"c", "nobody", "a", "b"});
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], (IndexQueue::Stored{"c", {}, 0}));
    EXPECT_EQ(stored[1], (IndexQueue::Stored{"a", {"one", "two"}, 3}));
    EXPECT_EQ(stored[2], (IndexQueue::Stored{"b", {}, 5}));
    // Lists videos whose matched_through is below 5. a qualifies at 3 and b at 5 does not; c
    // stands at 0 but has no signatures to match again.
    const auto rematch = index->queue().videosToRematch(5);
    ASSERT_EQ(rematch.size(), 1u);
    EXPECT_EQ(rematch.front(), (IndexQueue::Rematch{"a", 3, 2}));
}

TEST_F(ScanQueue, VideoPathsAndLargestDropboxVideo) {
    // The trailing slash is deliberate input: the joined path must still contain a single slash
    // between root and relPath.
    addSource("f", "videos", 1, true, "/footage/");
    addSource("p", "photos", 2, true, "/photos");
    addSource("d", "dropbox", 3, true, "/Camera Uploads");
    addSource("d2", "link", 4, true, "/shared");
    addVideo({.id = "f1", .source = "f", .relPath = "a/b.mov"});
    addVideo({.id = "p1", .source = "p", .relPath = "x"});
    addVideo({.id = "d1", .source = "d", .relPath = "2024/c.mov", .size = 50});
    addVideo({.id = "d2", .source = "d", .relPath = "2024/d.mov", .size = 70});
    // The largest video of all, but its source is of kind link, so the Dropbox query must pass it
    // over and answer with d2 at 70.
    addVideo({.id = "l1", .source = "d2", .relPath = "big.mov", .size = 900});
    EXPECT_EQ(index->queue().videoPath("f1"), "/footage/a/b.mov");
    EXPECT_EQ(index->queue().videoPath("p1"), std::nullopt);
    EXPECT_EQ(index->queue().videoPath("d1"), "/Camera Uploads/2024/c.mov");
    EXPECT_EQ(index->queue().videoPath("nobody"), std::nullopt);
    EXPECT_EQ(index->queue().largestDropboxVideo(), (IndexQueue::DropboxVideo{"d2", "d", 70}));
    db().run("DELETE FROM videos WHERE source_id='d'");
    EXPECT_EQ(index->queue().largestDropboxVideo(), std::nullopt);
}

TEST_F(ScanQueue, FoundUnderTakesOnlyTheFolderAndItsSubfolders) {
    addSource("s1", "videos");
    addVideo({.id = "x", .relPath = "A/x.mov", .status = 2, .reason = "Empty file (0 bytes)."});
    addVideo({.id = "y", .relPath = "A/B/y.mov", .status = 2, .reason = "Not a video."});
    // "AB" begins with the same letter as the folder, so a bare prefix match on "A" would wrongly
    // take it in. The next two rows cover a path equal to the folder itself and a file already
    // marked missing.
    addVideo({.id = "z", .relPath = "AB/z.mov"});
    addVideo({.id = "self", .relPath = "A"});
    addVideo({.id = "gone", .relPath = "A/gone.mov", .status = 3});
    const auto found = index->queue().foundUnder("s1", "A");
    ASSERT_EQ(found.size(), 2u);
    // The order of the results is not part of the check, so the two are told apart by id.
    const IndexWalk::Found& x = found[0].id == "x" ? found[0] : found[1];
    const IndexWalk::Found& y = found[0].id == "x" ? found[1] : found[0];
    EXPECT_EQ(x.relPath, "A/x.mov");
    EXPECT_EQ(x.skipReason, "Empty file (0 bytes).");  // a passing reason comes back
    EXPECT_EQ(x.hasLocation, -1);
    EXPECT_EQ(y.skipReason, std::nullopt);  // a lasting one does not
}

class GoneFiles : public LibraryTest {
protected:
    GoneFiles() {
        root = dir.file("footage");
        QDir().mkpath(root);
        addSource("s1", "videos", 1, true, root);
    }
    // Opening for writing creates an empty file, and QFile closes it when it goes out of scope.
    // Presence is all that matters here.
    void touch(const QString& rel) {
        QFile file(root + u'/' + rel);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString root;
};

TEST_F(GoneFiles, MarksMissingAndDropsNeverReadSkippedOnes) {
    touch("here.mov");
    ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/dangling.mov"));  // a link counts as present
    addVideo({.id = "here", .relPath = "here.mov"});
    addVideo({.id = "dangling", .relPath = "dangling.mov"});
    addVideo({.id = "pending", .relPath = "pending.mov"});
    // Stored signatures are the one difference from neverRead: this row is kept and marked
    // missing, while the other is deleted.
    addVideo({.id = "readSkipped", .relPath = "readSkipped.mov", .status = 2, .sigs = QByteArray("s")});
    addVideo({.id = "neverRead", .relPath = "neverRead.mov", .status = 2});
    addVideo({.id = "already", .relPath = "already.mov", .status = 3});
    clock.now = 777;
    // The count covers both outcomes: pending and readSkipped marked, neverRead deleted. The row
    // already missing is not counted again, which is also why the repeated call below returns 0.
    EXPECT_EQ(index->queue().markGoneFiles("s1", root), 3);
    EXPECT_EQ(index->queue().video("pending")->status, VideoStatus::missing);
    EXPECT_EQ(index->queue().video("pending")->reason, "Not found. The file moved, or its drive is unplugged.");
    EXPECT_EQ(count("SELECT gone_at FROM videos WHERE id='readSkipped'"), 777);
    EXPECT_EQ(index->queue().video("neverRead"), std::nullopt);
    EXPECT_EQ(index->queue().video("here")->status, VideoStatus::pending);
    EXPECT_EQ(index->queue().video("dangling")->status, VideoStatus::pending);
    EXPECT_EQ(index->queue().markGoneFiles("s1", root), 0);
}

// A root that is not there says nothing about its files, so no row may be touched. Otherwise an
// unplugged drive would mark a as missing and delete b, a skipped video without signatures. Each
// refusal, including the one for a null path, leaves one journal entry.
TEST_F(GoneFiles, AbsentRootMarksNothing) {
    addVideo({.id = "a", .relPath = "a.mov", .status = 1, .sigs = QByteArray("s")});
    addVideo({.id = "b", .relPath = "b.mov", .status = 2});
    for (const QString& absent : {dir.file("unplugged"), QString()}) {
        EXPECT_EQ(index->queue().markGoneFiles("s1", absent), 0);
        EXPECT_EQ(index->queue().video("a")->status, VideoStatus::indexed);
        EXPECT_TRUE(index->queue().video("b").has_value());
    }
    const auto refused = journal.named("index.rootNotPresent");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused.front().value("source"), "s1");
}

TEST_F(GoneFiles, PurgeKeepsAnsweredTaggedAndNotedVideos) {
    addTrack("t");
    for (const char* id : {"old", "answered", "tagged", "noted", "openFind"})
        addVideo({.id = id, .status = 3});
    addVideo({.id = "present", .status = 1});
    addMatch("answered", "t", 1);
    // State 0 is a find without an answer, which does not protect a video from the purge, unlike
    // the state 1 match above.
    addMatch("openFind", "t", 0);
    db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('tagged','city','Oslo',1)");
    db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('noted','t','n',1)");
    db().run("UPDATE videos SET gone_at=100 WHERE status=3");
    addVideo({.id = "unstamped", .status = 3});

    const double age = 2592000;
    // The cutoff is now minus age, here exactly 100, and gone_at 100 is not below it. One second
    // later the cutoff is 101 and the rows go.
    EXPECT_EQ(index->queue().purgeGone(100 + age, age), 0);  // gone_at must be strictly older
    EXPECT_EQ(index->queue().purgeGone(101 + age, age), 2);  // old and openFind
    EXPECT_EQ(test::texts(db(), "SELECT id FROM videos ORDER BY id"),
              (std::vector<QString>{"answered", "noted", "present", "tagged", "unstamped"}));
    // Stamped by the first call, so kept for the whole age from then.
    EXPECT_EQ(count("SELECT gone_at FROM videos WHERE id='unstamped'"), qint64(100 + age));
}

}  // namespace
}  // namespace sonark
