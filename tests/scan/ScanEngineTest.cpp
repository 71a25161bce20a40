/*
 * Drives whole scans through ScanEngine against an SQLite index, with fakes put in through
 * ScanEngine::Seams for opening, root checks, online-only checks, traffic and match sessions. A
 * typical test adds sources and video rows, runs the engine through scan() or directly, then reads
 * the outcome from the tables, the summary and the journal. Tests that act in the middle of a read
 * do so from the callback given to opened(), which gets a block number and a stop token. Flags
 * shared with the fakes are atomic, as the engine may call those from other threads.
 */
#include "scan/ScanEngine.h"

#include "core/ReasonTexts.h"
#include "footage/FileError.h"
#include "foundation/concurrency/Probe.h"
#include "index/IndexSources.h"
#include "media/MediaError.h"
#include "scan/ScanFailures.h"
#include "scan/ScanEngineKit.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <condition_variable>
#include <future>

#include <sys/time.h>

using namespace sonark;
using namespace sonark::scantest;

namespace {

class ScanEngineCounters : public EngineTest {};
class ScanEngineStale : public EngineTest {};
class ScanEngineSources : public EngineTest {};
class ScanEngineWrites : public EngineTest {};
class ScanEngineLanes : public EngineTest {};

}  // namespace

// The two counters on a video: attempts (reads begun, given back on every
// orderly end) and retries (passing failures).
TEST_F(ScanEngineCounters, SkipBeforeOpeningOrReadOrCountARetry) {
    const auto noPermission = [] { return MediaError(MediaDomain::system, EACCES, "denied"); };
    // attempts, retries and reason are what the row holds before the scan, expected is what it
    // holds after, and opened tells whether the opener is reached at all.
    struct Case {
        const char* name;
        qint64 attempts;
        qint64 retries;
        QString reason;
        bool failsNoPermission;
        Row expected;
        bool opened;
    };
    const QString tooSlow = ScanWording::tooSlowText(15);
    // Expected rows read status, attempts, retries, windows, reason. A video with 2 attempts or 3
    // retries goes to status 2 without being opened. One refused for permission with 1 retry gains
    // another and stays at status 0, while one that already has 2 is set to status 2 with its
    // counter still at 2. In both refusals attempts ends at 0.
    const std::vector<Case> cases{
        {"cut off twice", 2, 0, "", false, {2, 2, 0, 0, ReasonText::stoppedTwice.toString()}, false},
        {"cut off once", 1, 0, "", false, {1, 0, 0, 1, ""}, true},
        {"failed three times", 0, 3, tooSlow, false, {2, 0, 3, 0, ReasonText::tooSlowThreeTimes.toString()}, false},
        {"no permission", 0, 1, "", true, {0, 0, 2, 0, ReasonText::noPermissionLinux.toString()}, true},
        {"no permission, third time", 0, 2, "", true, {2, 0, 2, 0, ReasonText::noPermissionLinux.toString()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM videos");
        const QString id = addFile(QStringLiteral("clip.mov"), {.attempts = c.attempts, .retries = c.retries, .reason = c.reason});
        OpenLog log;
        ScanEngine::Seams seams;
        seams.open = [&log, fails = c.failsNoPermission, noPermission](const ScanJob& job, std::stop_token,
                                                                       const auto&) {
            log.add(job, false);
            if (fails) throw noPermission();
            return opened(shortMusic());
        };
        scan(seams);
        const Row r = row(id);
        EXPECT_EQ(r.status, c.expected.status);
        EXPECT_EQ(r.attempts, c.expected.attempts);
        EXPECT_EQ(r.retries, c.expected.retries);
        // Windows are compared only as none or some, so the 1 in the table stands for any positive
        // number.
        EXPECT_EQ(r.windows > 0, c.expected.windows > 0);
        EXPECT_EQ(r.reason, c.expected.reason);
        EXPECT_EQ(log.all().size(), c.opened ? 1 : 0);
    }
}

// The read is held at block 2 until its token is stopped, so the stop surely lands inside it. The
// engine runs on its own thread because run() returns only when the scan is over.
TEST_F(ScanEngineCounters, AStopInterruptsTheReadInHandAndGivesItsAttemptBack) {
    const QString id = addFile(QStringLiteral("long.mov"));
    addFile(QStringLiteral("next.mov"));
    std::promise<void> reading;
    std::atomic<bool> told{false};
    ScanEngine::Seams seams;
    seams.open = [&](const ScanJob&, std::stop_token, const auto&) {
        return opened(shortMusic(), [&](int block, std::stop_token stop) {
            // The exchange lets the promise be set once: a second set_value would throw
            // std::future_error, and block 2 can come up again if the other file is read too.
            if (block == 2 && !told.exchange(true)) reading.set_value();
            while (block >= 2 && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    };
    if (!seams.readSlots) seams.readSlots = Slots::make(4);
    ScanEngine engine(index, quick(), seams);
    auto run = std::async(std::launch::async, [&] { return engine.run(jobs(), {}); });
    // Without this wait the stop could come before the opener is called, and no read would be
    // interrupted.
    reading.get_future().wait();
    engine.stop();
    const ScanSummary summary = run.get();
    EXPECT_TRUE(summary.stoppedEarly);
    EXPECT_EQ(row(id).attempts, 0);
    EXPECT_EQ(row(id).status, 0);
    EXPECT_EQ(row(QStringLiteral("f:s1:next.mov")).attempts, 0);
    EXPECT_EQ(engine.finishCounts().value(id), 1);
    EXPECT_EQ(journal.named("scan.end").back().value("stopped").toBool(), true);
}

// A file changed after it was listed, or under the read, is not stored.
TEST_F(ScanEngineStale, ChangedFilesAreForgottenNotStored) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> beforeScan;
        std::function<void(const QString& path)> duringRead;
    };
    const auto rewrite = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a different and longer content");
    };
    const auto moveTime = [](const QString& path) {
        struct stat st {};
        ::stat(path.toUtf8().constData(), &st);
        // Only whole seconds are set: a file last changed at 100.7 gets 105.0, a move of 4.3 s, so
        // the shift is more than 4 s whatever the fraction was. Content and size stay as they
        // were, which leaves the modification time as the sign of a change.
        const timeval times[2]{{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec + 5, 0}};
        ::utimes(path.toUtf8().constData(), times);
    };
    const std::vector<Case> cases{
        {"rewritten after listing", rewrite, {}},
        {"time moved 5 s during the read", {}, moveTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM videos");
        // Starting from 1 attempt, the final check for 1 shows that the scan neither added an
        // attempt nor cleared the earlier one.
        const QString id = addFile(QStringLiteral("clip.mov"), {.attempts = 1});
        const QString path = root + QStringLiteral("/clip.mov");
        if (c.beforeScan) c.beforeScan(path);
        // The journal runs on across both cases, so the scan is judged by the one line it adds.
        const auto before = journal.named("scan.staleRow").size();
        ScanEngine::Seams seams;
        seams.open = [&](const ScanJob&, std::stop_token, const auto&) {
            return opened(shortMusic(), [&](int block, std::stop_token) {
                if (block == 1 && c.duringRead) c.duringRead(path);
            });
        };
        scan(seams);
        const Row r = row(id);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.sigs);
        EXPECT_EQ(r.attempts, 1);
        EXPECT_EQ(journal.named("scan.staleRow").size(), before + 1);
    }
}

TEST_F(ScanEngineSources, AnUnpluggedDriveDropsItsJobsAndKeepsThemPending) {
    const QString drive = dir.file(QStringLiteral("drive"));
    addSource(QStringLiteral("s2"), QStringLiteral("videos"), 2, true, drive);
    for (const char* name : {"a.mov", "b.mov", "c.mov"}) addFile(name, {}, "x", QStringLiteral("s2"), drive);
    // The folder goes after the rows are in the index, so the scan is handed three jobs whose root
    // no longer exists.
    QDir(drive).removeRecursively();
    OpenLog log;
    ScanEngine::Seams seams;
    seams.open = loggingOpener(log);
    scan(seams);
    EXPECT_TRUE(log.all().isEmpty());
    EXPECT_EQ(index->sources().source(QStringLiteral("s2"))->problem,
              "Drive unplugged mid-scan. Plug it in and scan again: the rest is read then.");
    const auto gone = journal.named("scan.sourceGone");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].value("dropped").toLongLong(), 3);
    EXPECT_EQ(gone[0].value("stalled").toBool(), false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE source_id='s2' AND status=0 AND attempts=0 AND retries=0"), 3);
}

TEST_F(ScanEngineSources, ASilentRootIsGivenUpAndNotAskedAgainWhileOthersAreRead) {
    const QString share = dir.file(QStringLiteral("silent"));
    addSource(QStringLiteral("s2"), QStringLiteral("videos"), 2, true, share);
    addFile(QStringLiteral("a.mov"), {}, "x", QStringLiteral("s2"), share);
    const QString mine = addFile(QStringLiteral("mine.mov"));
    // The hung check outlives this test's frame (it is given up, not joined),
    // so what it waits on is shared with it rather than on this stack.
    struct Hang {
        std::mutex lock;
        std::condition_variable released;
        bool release = false;
        std::atomic<int> asked{0};
    };
    const auto hang = std::make_shared<Hang>();
    ScanEngine::Seams seams;
    // hang and share are captured by copy, as the check can still be waiting after the test body
    // ends. Roots other than the share answer at once, so mine.mov can be read meanwhile.
    seams.rootCheck = [hang, share](const QString& root) {
        if (root != share) return true;
        hang->asked += 1;
        std::unique_lock guard(hang->lock);
        hang->released.wait(guard, [&] { return hang->release; });
        return true;
    };
    seams.open = [](const ScanJob&, std::stop_token, const auto&) { return opened(shortMusic()); };
    auto options = quick();
    options.reachTimeout = 0.3;
    // The check is released only after this returns, so the call would hang for good if the engine
    // waited for the check to end.
    scan(seams, options);
    EXPECT_EQ(index->sources().source(QStringLiteral("s2"))->problem,
              "The drive stopped answering mid-scan. Check it and scan again: the rest is read then.");
    EXPECT_EQ(row(mine).status, 1);
    // The hung check still holds its key: another is refused at once.
    const auto refusedAt = std::chrono::steady_clock::now();
    EXPECT_FALSE(sonark::run(5, QStringLiteral("root:") + share, [] { return true; }));
    EXPECT_LT(std::chrono::steady_clock::now() - refusedAt, std::chrono::seconds(1));
    // asked is raised before the wait, so a second check would be counted even if it hung like the
    // first.
    EXPECT_EQ(hang->asked.load(), 1);
    {
        // The flag is set under the lock so that the waiter cannot test it, miss the change and
        // then sleep through the notification.
        std::lock_guard guard(hang->lock);
        hang->release = true;
    }
    hang->released.notify_all();
}

TEST_F(ScanEngineSources, ARootRemovedMidReadCancelsTheRead) {
    const QString drive = dir.file(QStringLiteral("drive"));
    addSource(QStringLiteral("s2"), QStringLiteral("videos"), 2, true, drive);
    const QString id = addFile(QStringLiteral("a.mov"), {}, "x", QStringLiteral("s2"), drive);
    std::atomic<bool> gone{false};
    ScanEngine::Seams seams;
    // The drive is lost by this flag and not by deleting the folder, so the moment is exact: the
    // read has reached block 2.
    seams.rootCheck = [&](const QString& root) { return !(root.endsWith(QStringLiteral("/drive")) && gone); };
    seams.open = [&](const ScanJob&, std::stop_token, const auto&) {
        return opened(shortMusic(), [&](int block, std::stop_token stop) {
            // From block 2 on the read does not end by itself but waits for its token, so the
            // engine has to ask for the root again during the read and stop it.
            if (block != 2) return;
            gone = true;
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    };
    auto options = quick();
    options.watchInterval = 0.2;
    options.reachTimeout = 0.5;
    const auto started = std::chrono::steady_clock::now();
    scan(seams, options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(index->sources().source(QStringLiteral("s2"))->problem,
              "Drive unplugged mid-scan. Plug it in and scan again: the rest is read then.");
    const Row r = row(id);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.attempts, 0);
}

TEST_F(ScanEngineSources, APathLeavingItsRootIsNotFoundBeforeTheDiskIsTouched) {
    addVideo({.id = QStringLiteral("f:s1:../x.mov"), .relPath = QStringLiteral("../x.mov")});
    OpenLog log;
    ScanEngine::Seams seams;
    seams.open = loggingOpener(log);
    // Still 0 after the scan, this count shows that the path was turned down before even the
    // online-only question was put.
    std::atomic<int> looked{0};
    seams.onlineOnly = [&](const QString&) {
        looked += 1;
        return false;
    };
    scan(seams);
    EXPECT_TRUE(log.all().isEmpty());
    EXPECT_EQ(looked.load(), 0);
    const Row r = row(QStringLiteral("f:s1:../x.mov"));
    EXPECT_EQ(r.reason, ReasonText::notFound.toString());
    EXPECT_EQ(r.retries, 1);
}

// The first write that fails because the index cannot be written stops the scan.
TEST_F(ScanEngineWrites, AFullDiskStopsTheScanAtItsFirstFailedStore) {
    const QString a = addFile(QStringLiteral("a.mov"));
    const QString b = addFile(QStringLiteral("b.mov"));
    const QString c = addFile(QStringLiteral("c.mov"));
    ScanEngine::Seams seams;
    SQLiteDB& connection = db();
    seams.open = [&](const ScanJob& job, std::stop_token, const auto&) {
        // The cap is set while b is being opened, so a has to be stored already and b's store is
        // the first to meet it; the checks below rely on that order.
        if (job.videoID == b) {
            // The database may not grow any more: the next store needs pages.
            const qint64 pages = connection.scalar("PRAGMA page_count");
            connection.scalar("PRAGMA max_page_count=" + std::to_string(pages));
        }
        return opened(test::render(test::makeSong(3, 90)));
    };
    const ScanSummary summary = scan(seams);
    // The cap stays on the connection until it is changed, so it is raised before the connection
    // is used further.
    db().scalar("PRAGMA max_page_count=1073741823");
    EXPECT_EQ(summary.writeFailed, 1);
    ASSERT_TRUE(summary.writeError);
    // SQLite may report an extended code, whose low byte is the primary one; 13 is SQLITE_FULL.
    EXPECT_EQ(summary.writeError->resultCode() & 0xff, 13);
    EXPECT_TRUE(summary.stoppedEarly);
    const auto failed = journal.named("scan.writeFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value("first").toBool(), true);
    EXPECT_EQ(row(a).status, 1);
    const Row rb = row(b);
    EXPECT_EQ(rb.status, 0);
    EXPECT_FALSE(rb.sigs);
    EXPECT_EQ(rb.attempts, 0);
    EXPECT_EQ(row(c).status, 0);
}

TEST_F(ScanEngineLanes, AnEmptyListStartsEveryFamilyAndEndsAtOnce) {
    auto options = quick();
    options.fetchLanes.reset();  // 24
    ScanEngine::Seams seams;
    seams.readSlots = Slots::make(3);
    ScanEngine engine(index, options, seams);
    const ScanSummary summary = engine.run({}, {});
    // Running out of jobs is a normal end, not an early stop, even when there were none.
    EXPECT_FALSE(summary.stoppedEarly);
    EXPECT_EQ(summary.read + summary.found + summary.skipped + summary.retry, 0);
    const auto start = journal.named("scan.start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].value("videos").toLongLong(), 0);
    EXPECT_EQ(start[0].value("fetchLanes").toLongLong(), 24);
    EXPECT_TRUE(journal.named("scan.cloud").empty());
    EXPECT_EQ(journal.named("scan.end").size(), 1u);
}

namespace {

// The request window and link pool as the journal lines read them.
class WindowTraffic final : public RemoteTraffic {
public:
    // Plain fields with no lock: set them before run() starts, since the engine may read them from
    // its own threads.
    Counts counts;
    double width = 0;
    std::optional<qint64> sizeOverride;

    Counts windowCounts() const override { return counts; }
    double windowWidth() const override { return width; }
    std::optional<qint64> poolSizeOverride() const override { return sizeOverride; }
};

}  // namespace

TEST_F(ScanEngineLanes, StartAndEndJournalTheRequestWindowAndLinks) {
    struct Case {
        const char* name;
        double width;
        std::optional<qint64> sizeOverride;
        qint64 answered;
        qint64 W;
        qint64 links;
    };
    // W is the width without its fraction, 9.6 giving 9. A pool size set by the user is journaled
    // as links just as it stands, 5 at a width of 2; without one, a width of 9.6 gives 3 links and
    // a width of 0 still gives 1.
    const std::vector<Case> cases{
        {"a window of 9.6", 9.6, std::nullopt, 17, 9, 3},
        {"the user's pool size", 2, 5, 0, 2, 5},
        {"no window yet", 0, std::nullopt, 1000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lines are written once per run, so scan.end has as many entries as scan.start and
        // one count serves for the two.
        const std::size_t before = journal.named("scan.start").size();
        auto traffic = std::make_shared<WindowTraffic>();
        traffic->width = c.width;
        traffic->sizeOverride = c.sizeOverride;
        traffic->counts.answered = c.answered;
        ScanEngine::Seams seams;
        seams.readSlots = Slots::make(3);
        seams.traffic = traffic;
        ScanEngine engine(index, quick(), seams);
        engine.run({}, {});
        const auto start = journal.named("scan.start");
        const auto end = journal.named("scan.end");
        ASSERT_EQ(start.size(), before + 1);
        ASSERT_EQ(end.size(), before + 1);
        EXPECT_EQ(start.back().value("W").toLongLong(), c.W);
        EXPECT_EQ(start.back().value("links").toLongLong(), c.links);
        EXPECT_EQ(end.back().value("answered").toLongLong(), c.answered);
    }
}

// A throw while a job's failure is handled is journaled once, with the video,
// and the lane goes on to the next job.
TEST_F(ScanEngineLanes, AThrowWhileHandlingAFailureIsJournaledAndTheScanGoesOn) {
    const QString bad = addFile(QStringLiteral("bad.mov"));
    const QString next = addFile(QStringLiteral("next.mov"));
    ScanEngine::Seams seams;
    seams.open = [bad](const ScanJob& job, std::stop_token, const auto&) {
        if (job.videoID == bad) throw MediaError(MediaDomain::system, EIO, "broken");
        return opened(shortMusic());
    };
    std::mutex lock;
    std::vector<QVariantMap> handled;
    // The failure's own journal line throws, as any step of the handling may.
    setJournalHook([&](const QString& event, const QVariantMap& fields) {
        if (event == QStringLiteral("scan.fileFailed")) throw std::runtime_error("no room");
        if (event == QStringLiteral("scan.failureHandlingFailed")) {
            // The hook can be called from a lane's thread, hence the lock around handled.
            std::lock_guard guard(lock);
            handled.push_back(fields);
        }
    });
    scan(seams);
    // The hook refers to lock and handled on this stack, so it must be gone before the test
    // returns.
    setJournalHook({});
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].value("video").toString(), bad);
    EXPECT_FALSE(handled[0].value("why").toString().isEmpty());
    EXPECT_EQ(row(next).status, 1);
    EXPECT_EQ(finishes.value(bad), 1);
}

TEST_F(ScanEngineLanes, TooManyLanesAreClamped) {
    auto options = quick();
    options.lanes = 5000;
    ScanEngine::Seams seams;
    seams.readSlots = Slots::make(3);
    ScanEngine engine(index, options, seams);
    engine.run({}, {});
    // The 5000 lanes are cut to maxLanes, which is journaled once, and scan.start names the number
    // used, not the one asked for.
    const auto clamped = journal.named("scan.lanesClamped");
    ASSERT_EQ(clamped.size(), 1u);
    EXPECT_EQ(clamped[0].value("lanes").toLongLong(), ScanEngine::maxLanes);
    EXPECT_EQ(journal.named("scan.start")[0].value("lanes").toLongLong(), ScanEngine::maxLanes);
}

TEST_F(ScanEngineLanes, AnOnlineOnlyFileIsReadByAFetchLaneThroughDropbox) {
    const QString id = addFile(QStringLiteral("cloud.mov"));
    OpenLog log;
    ScanEngine::Seams seams;
    // The file is added like any other; this answer alone makes it online only, and both
    // log.remote and the journaled fetched count must then show one remote read.
    seams.onlineOnly = [](const QString& path) { return path.endsWith(QStringLiteral("cloud.mov")); };
    seams.open = loggingOpener(log);
    const ScanSummary summary = scan(seams);
    EXPECT_EQ(log.all(), QStringList{id});
    EXPECT_EQ(log.remote.load(), 1);
    EXPECT_EQ(summary.read, 1);
    const Row r = row(id);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.attempts, 0);
    EXPECT_EQ(journal.named("scan.end").back().value("fetched").toLongLong(), 1);
}

namespace {

// A matcher that fails on every window: the match gives no result at all.
class FailingSession final : public MatcherSession {
public:
    // Throwing is how this session gives no answer; an empty vector would mean that it looked and
    // found nothing.
    std::vector<MatchedMediaItem> result(const Signature&) override { throw std::runtime_error("engine failed"); }
};

}  // namespace

// No result is not "nothing heard": the video is stored for the re-match and
// its open finds stay.
TEST_F(ScanEngineWrites, AMatchWithoutResultKeepsTheFinds) {
    const QString id = addFile(QStringLiteral("clip.mov"));
    addTrack(QStringLiteral("T"));
    addMatch(id, QStringLiteral("T"));
    ScanEngine::Seams seams;
    seams.open = [](const ScanJob&, std::stop_token, const auto&) { return opened(shortMusic()); };
    seams.sessions = [](const CatalogSnapshot::Shard&, std::size_t) { return std::make_shared<FailingSession>(); };
    CatalogSnapshot catalog;
    // With an epoch of 9 and one shard there is a catalog to match against. matchedThrough must
    // stay at 0 and not become 9, or the video would pass for matched against this catalog.
    catalog.epoch = 9;
    catalog.shards.push_back({});
    const ScanSummary summary = scan(seams, quick(), catalog);
    EXPECT_EQ(summary.read, 1);
    const Row r = row(id);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.sigs);
    EXPECT_EQ(r.matchedThrough, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id=?", {id}), 1);
}

// A file that cannot be read where it is is set aside with its own reason,
// without holding the attempt against it.
TEST_F(ScanEngineCounters, APlaceholderIsSkippedWithItsReason) {
    const QString id = addFile(QStringLiteral("empty.mov"));
    ScanEngine::Seams seams;
    // The return type is spelled out because the body only throws, and would otherwise be deduced
    // as void.
    seams.open = [](const ScanJob&, std::stop_token, const auto&) -> ScanEngine::Opened {
        throw Placeholder(ReasonText::emptyFile.toString());
    };
    const ScanSummary summary = scan(seams);
    EXPECT_EQ(summary.skipped, 1);
    const Row r = row(id);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.attempts, 0);
    EXPECT_EQ(r.reason, ReasonText::emptyFile.toString());
    EXPECT_TRUE(journal.named("scan.fileFailed").empty());
}
