// Photos clips and iCloud downloads in a scan, against the scripted photo
// library: the look-ahead, the hand-over to the cloud lanes, the free-disk
// gate, stalled and too long downloads, and the run's iCloud figures.

#include "scan/ScanEngine.h"

#include "core/ReasonTexts.h"
#include "footage/ICloudTally.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/FakeClock.h"
#include "media/testing/MediaFixtures.h"
#include "scan/ScanEngineKit.h"
#include "ScanTestKit.h"
#include "support/Eventually.h"
#include "support/FakePhotosLibrary.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace sonark {

// The engine's Photos pieces, reached without a run.
struct ScanEngineTestAccess {
    static void lookAhead(ScanEngine& engine, const std::vector<ScanJob>& jobs) { engine.lookAhead(jobs); }
    static QStringList looked(const ScanEngine& engine) {
        std::lock_guard guard(engine.outLock_);
        return engine.looked_.keys();
    }
    static std::optional<QString> takeLooked(ScanEngine& engine, const QString& id) { return engine.takeLooked(id); }
    static void moveToCloud(ScanEngine& engine, const std::vector<ScanJob>& jobs) { engine.moveToCloud(jobs); }
    static bool diskGateWait(ScanEngine& engine, const ScanJob& job) { return engine.diskGateWait(job); }
};

}  // namespace sonark

using namespace sonark;
using namespace sonark::scantest;
using Access = ScanEngineTestAccess;
using Fake = test::FakePhotosLibrary;

namespace {

class ScanPhotos : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        addSource(QStringLiteral("ph"), QStringLiteral("photos"));
        const QString movie = dir.file(QStringLiteral("clip.mp4"));
        test::MediaFixtures::writeMovie(movie.toStdString(), 2.0, {test::MediaFixtures::tone(440, 2.0)});
        library->setDefaultFile(movie);
    }

    // A Photos clip in the library and its waiting row.
    QString addClip(const QString& localID, Fake::Kind kind = Fake::Kind::local, QList<double> steps = {},
                    bool markedInCloud = false) {
        Fake::Asset asset;
        asset.facts.localID = localID;
        asset.kind = kind;
        asset.steps = std::move(steps);
        library->add(asset);
        const QString id = photosVideoID(localID);
        addVideo({.id = id, .source = QStringLiteral("ph")});
        if (markedInCloud) db().run("UPDATE videos SET in_cloud=1 WHERE id=?", {id});
        return id;
    }

    ScanEngine::Seams seams() {
        ScanEngine::Seams s;
        s.photos = std::make_shared<PhotosSource>(library);
        s.iCloudTally = tally;
        s.readSlots = Slots::make(4);
        return s;
    }

    static ScanEngine::Options photosOptions(bool allowNetwork) {
        ScanEngine::Options options = quick();
        options.allowNetwork = allowNetwork;
        options.lanes = 2;
        options.cloudLanes = 2;
        options.cloudFreeSpace = [] { return std::optional<qint64>(100'000'000'000); };
        return options;
    }

    // Runs a scan and keeps what the engine's tracker ended with.
    ScanSummary run(const ScanEngine::Options& options) {
        ScanEngine engine(index, options, seams());
        const ScanSummary summary = engine.run(jobs(), {});
        stored = engine.tracker()->stored();
        finishes = engine.finishCounts();
        return summary;
    }

    qint64 inCloud(const QString& id) { return count("SELECT in_cloud FROM videos WHERE id=?", {id}); }

    std::vector<Fake::Request> requestsWithNetwork(bool network) const {
        std::vector<Fake::Request> found;
        for (const auto& r : library->requests())
            if (r.networkAllowed == network) found.push_back(r);
        return found;
    }

    std::shared_ptr<Fake> library = std::make_shared<Fake>();
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<ICloudTally> tally = std::make_shared<ICloudTally>(settings);
    ScanProgress stored;
};

std::vector<ScanJob> photosJobs(int n, const QString& prefix = QStringLiteral("A")) {
    std::vector<ScanJob> jobs;
    for (int i = 0; i < n; ++i) {
        ScanJob job = scantest::job(photosVideoID(prefix + QString::number(i)), QStringLiteral("ph"));
        job.kind = SourceRow::Kind::photos;
        jobs.push_back(job);
    }
    return jobs;
}

}  // namespace

// 20 clips, 5 of them only in iCloud: the 5 move to the cloud lanes while
// they wait (marked, attempts as before), are downloaded once each and read
// like the others.
TEST_F(ScanPhotos, ClipsOnlyInICloudMoveToTheCloudLanesAndAreDownloaded) {
    QStringList here, cloud;
    for (int i = 0; i < 20; ++i) {
        const QString localID = QStringLiteral("A") + QString::number(i);
        if (i % 4 == 3)
            cloud << addClip(localID, Fake::Kind::iCloudOnly, {0.25, 0.5, 1.0});
        else
            here << addClip(localID);
    }
    ASSERT_EQ(cloud.size(), 5);

    // The first measure of the gate comes with the first clip at a cloud
    // lane; it waits there until all 5 have moved and notes their rows.
    std::mutex lock;
    bool noted = false;
    std::vector<std::pair<qint64, qint64>> waiting;  // in_cloud, attempts
    ScanEngine::Options options = photosOptions(true);
    options.cloudFreeSpace = [&]() -> std::optional<qint64> {
        std::lock_guard guard(lock);
        if (!noted) {
            noted = true;
            EXPECT_TRUE(test::eventually([&] { return count("SELECT COUNT(*) FROM videos WHERE in_cloud=1") == 5; }));
            for (const QString& id : cloud)
                waiting.emplace_back(inCloud(id), count("SELECT attempts FROM videos WHERE id=?", {id}));
        }
        return 100'000'000'000;
    };
    const ScanSummary summary = run(options);

    ASSERT_EQ(waiting.size(), 5u);
    for (const auto& [marked, attempts] : waiting) {
        EXPECT_EQ(marked, 1);
        EXPECT_EQ(attempts, 0);
    }
    EXPECT_EQ(summary.read, 20);
    for (const QString& id : here + cloud) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(row(id).status, 1);
        EXPECT_EQ(inCloud(id), 0);
    }
    EXPECT_EQ(stored.cloud.total, 5);
    EXPECT_EQ(stored.cloud.done, 5);
    EXPECT_EQ(stored.local.total, 15);
    EXPECT_EQ(journal.named(QStringLiteral("scan.toCloud")).size(), 1u);

    // Only the downloads used the network, one per iCloud clip.
    QStringList downloaded;
    for (const auto& r : requestsWithNetwork(true)) downloaded << photosVideoID(r.localID);
    downloaded.sort();
    QStringList expected = cloud;
    expected.sort();
    EXPECT_EQ(downloaded, expected);
    EXPECT_EQ(tally->totals().clips, 5);
    EXPECT_TRUE(tally->expected().isEmpty());

    const auto line = journal.named(QStringLiteral("scan.cloud"));
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].value("clips").toLongLong(), 5);
    EXPECT_EQ(line[0].value("left").toLongLong(), 0);
    EXPECT_EQ(line[0].value("rendition").toLongLong(), 720);
}

TEST_F(ScanPhotos, WithoutDownloadsClipsOnlyInICloudAreSkippedForGood) {
    QStringList cloud;
    for (int i = 0; i < 20; ++i) {
        const QString localID = QStringLiteral("A") + QString::number(i);
        if (i % 4 == 3)
            cloud << addClip(localID, Fake::Kind::iCloudOnly, {0.5});
        else
            addClip(localID);
    }
    const ScanSummary summary = run(photosOptions(false));

    EXPECT_EQ(summary.read, 15);
    EXPECT_EQ(summary.skipped, 5);
    for (const QString& id : cloud) {
        const Row r = row(id);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.reason, ReasonText::iCloudOnly.toString());
        EXPECT_EQ(r.attempts, 1);  // a final failure keeps its attempt
        EXPECT_EQ(inCloud(id), 0);
    }
    // No look-ahead: each clip was asked once, by its lane, without network.
    EXPECT_EQ(library->requests().size(), 20u);
    EXPECT_TRUE(requestsWithNetwork(true).empty());
    EXPECT_TRUE(journal.named(QStringLiteral("scan.toCloud")).empty());
    EXPECT_TRUE(journal.named(QStringLiteral("scan.cloud")).empty());
}

// The gate closes below 15 GB, holds at 19.9 GB while measured at most once
// per cloudDiskEvery for all lanes, and opens at 20 GB.
TEST_F(ScanPhotos, TheFreeDiskGateClosesHoldsAndOpens) {
    for (int i = 0; i < 4; ++i) addClip(QStringLiteral("C") + QString::number(i), Fake::Kind::iCloudOnly, {1.0}, true);
    // A local file keeps a local lane busy until the gate opened again, so
    // the cloud lanes wait instead of leaving their clips.
    const QString file = addFile(QStringLiteral("busy.mov"));

    const double every = 0.1;
    std::mutex lock;
    std::vector<double> measuredAt;  // real seconds of the 3rd to the 7th measure
    int calls = 0;
    std::promise<void> reopened;
    auto reopenedFuture = reopened.get_future().share();
    ScanEngine::Options options = photosOptions(true);
    options.cloudDiskEvery = every;
    options.cloudFreeSpace = [&]() -> std::optional<qint64> {
        std::lock_guard guard(lock);
        ++calls;
        // The 2nd may be a lane that found the gate open just before the 1st
        // closed it; from the 3rd on every measure is one of the closed gate.
        if (calls >= 3 && calls <= 7)
            measuredAt.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
        if (calls == 1) return 14'900'000'000;
        if (calls <= 6) return 19'900'000'000;
        if (calls == 7) reopened.set_value();
        return 20'000'000'000;
    };
    ScanEngine::Seams s = seams();
    s.open = [reopenedFuture](const ScanJob&, std::stop_token, const std::shared_ptr<const ScanEngine::FetchContext>&) {
        reopenedFuture.wait_for(std::chrono::seconds(20));
        return opened(shortMusic());
    };
    s.onlineOnly = [](const QString&) { return false; };
    s.rootCheck = [](const QString&) { return true; };
    ScanEngine engine(index, options, s);
    const ScanSummary summary = engine.run(jobs(), {});

    EXPECT_EQ(summary.read, 5);
    EXPECT_EQ(row(file).status, 1);
    const auto low = journal.named(QStringLiteral("scan.cloudLowDisk"));
    ASSERT_EQ(low.size(), 1u);
    EXPECT_DOUBLE_EQ(low[0].value("freeGB").toDouble(), 14.9);
    const auto resumed = journal.named(QStringLiteral("scan.cloudResumed"));
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_DOUBLE_EQ(resumed[0].value("freeGB").toDouble(), 20.0);
    // Whichever of the two lanes measures, the measures of the closed gate
    // are cloudDiskEvery apart (half of it allowed for a thread held up
    // between its turn and its measure).
    ASSERT_EQ(measuredAt.size(), 5u);
    for (std::size_t i = 1; i < measuredAt.size(); ++i) EXPECT_GE(measuredAt[i] - measuredAt[i - 1], every / 2) << i;
    EXPECT_FALSE(engine.tracker()->stored().cloudLowDiskFree.has_value());
}

// Closed after every other lane finished: the clips are left for a later scan.
TEST_F(ScanPhotos, AGateLeftClosedLeavesTheWaitingClips) {
    QStringList clips;
    for (int i = 0; i < 4; ++i)
        clips << addClip(QStringLiteral("C") + QString::number(i), Fake::Kind::iCloudOnly, {1.0}, true);
    ScanEngine::Options options = photosOptions(true);
    options.cloudLanes = 1;
    options.cloudDiskEvery = 0.05;
    options.cloudFreeSpace = [] { return std::optional<qint64>(14'900'000'000); };
    const ScanSummary summary = run(options);

    EXPECT_FALSE(summary.stoppedEarly);
    EXPECT_EQ(summary.read, 0);
    EXPECT_TRUE(requestsWithNetwork(true).empty());
    for (const QString& id : clips) {
        EXPECT_EQ(row(id).status, 0);
        EXPECT_EQ(row(id).attempts, 0);
    }
    EXPECT_EQ(stored.cloud.total, 0);
    EXPECT_EQ(stored.cloudLowDiskFree, std::optional<qint64>(14'900'000'000));
    const auto line = journal.named(QStringLiteral("scan.cloud"));
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].value("lowDiskLeft").toLongLong(), 4);  // 3 waiting + the one at the gate
    EXPECT_EQ(line[0].value("left").toLongLong(), 0);
}

// Downloads that stop sending, or take too long.
TEST_F(ScanPhotos, StalledAndTooLongDownloads) {
    struct Case {
        const char* name;
        QList<double> steps;  // progress before the download hangs
        double stallSeconds;
        double limit;         // cloudLimit
        Row expected;
        int stalls;
        int retries;  // "scan.cloudRetry" lines
    };
    const std::vector<Case> cases{
        // Some progress, then none: stalled 4 times, then recorded.
        {"stops growing", {0.3}, 0.05, 60, {0, 0, 1, 0, ReasonText::iCloudStalled.toString()}, 4, 3},
        // Never any progress: the start limit (4 x stall); dropped the 4th time.
        {"never starts", {}, 0.02, 60, {0, 0, 0, 0, QString()}, 4, 3},
        // Past the overall limit: a read that took too long, never requeued.
        {"too long", {0.3}, 600, 0.1, {0, 0, 1, 0, ScanWording::tooSlowText(0.1)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM videos");
        const QString id = addClip(QStringLiteral("S"), Fake::Kind::stalling, c.steps, true);
        test::JournalRecorder lines;
        ScanEngine::Options options = photosOptions(true);
        options.cloudLanes = 1;
        options.cloudCheckEvery = 0.01;
        options.cloudStallSeconds = c.stallSeconds;
        options.cloudLimit = c.limit;
        options.retryWait = 0.02;
        run(options);

        const Row r = row(id);
        EXPECT_EQ(r.status, c.expected.status);
        EXPECT_EQ(r.attempts, c.expected.attempts);
        EXPECT_EQ(r.retries, c.expected.retries);
        EXPECT_EQ(r.reason, c.expected.reason);
        const auto stalled = lines.named(QStringLiteral("scan.cloudStalled"));
        ASSERT_EQ(int(stalled.size()), c.stalls);
        for (std::size_t i = 0; i < stalled.size(); ++i) {
            EXPECT_EQ(stalled[i].value("attempt").toLongLong(), qint64(i) + 1);
            const double limit = c.steps.isEmpty() ? 4 * c.stallSeconds : c.stallSeconds;
            EXPECT_DOUBLE_EQ(stalled[i].value("s").toDouble(), limit);
            EXPECT_DOUBLE_EQ(stalled[i].value("fraction").toDouble(), c.steps.isEmpty() ? 0.0 : 0.3);
        }
        const auto retried = lines.named(QStringLiteral("scan.cloudRetry"));
        ASSERT_EQ(int(retried.size()), c.retries);
        for (std::size_t i = 0; i < retried.size(); ++i) {
            EXPECT_EQ(retried[i].value("attempt").toLongLong(), qint64(i) + 1);
            EXPECT_EQ(retried[i].value("why").toString(), QStringLiteral("Cloud.1"));
            EXPECT_DOUBLE_EQ(retried[i].value("waitS").toDouble(), 0.02);
        }
        const auto cloudLine = lines.named(QStringLiteral("scan.cloud"));
        ASSERT_EQ(cloudLine.size(), 1u);
        EXPECT_EQ(cloudLine[0].value("stalled").toLongLong(), c.stalls);
        EXPECT_EQ(stored.cloudStalls, c.stalls);
        EXPECT_EQ(finishes.value(id), 1 + c.retries);
    }
}

// "scan.cloudProgress" every 25 downloaded clips: the 25th, not the 24th.
TEST_F(ScanPhotos, EveryTwentyFifthDownloadIsJournaled) {
    for (int i = 0; i < 25; ++i) addClip(QStringLiteral("D") + QString::number(i), Fake::Kind::iCloudOnly, {1.0}, true);
    const ScanSummary summary = run(photosOptions(true));
    EXPECT_EQ(summary.read, 25);
    const auto progress = journal.named(QStringLiteral("scan.cloudProgress"));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].value("clips").toLongLong(), 25);
    EXPECT_EQ(tally->totals().clips, 25);
}

// A Photos look that hangs fails after max(30 s, openTimeout), in virtual time.
TEST_F(ScanPhotos, AHangingLookFailsAfterThirtySeconds) {
    const auto fake = std::make_shared<FakeClock>();
    Clock::Override installed(fake);
    const QString id = addClip(QStringLiteral("H"), Fake::Kind::stalling);
    ScanEngine::Options options = photosOptions(false);
    options.lanes = 1;
    options.openTimeout = 15;
    auto done = std::async(std::launch::async, [&] { return run(options); });
    ASSERT_TRUE(fake->waitForSleepers(1));
    fake->advanceInSteps(29.5, 0.5);
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    fake->advanceInSteps(0.5, 0.5);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    done.get();
    const Row r = row(id);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.retries, 1);
    EXPECT_EQ(r.reason, ScanWording::tooSlowText(30));
    EXPECT_TRUE(r.reason.startsWith(QStringLiteral("Reading took over 30 s.")));
}

// The look-ahead: batches of 8 looks at once, none with network.
TEST_F(ScanPhotos, TheLookAheadAsksEightAtATimeWithoutNetwork) {
    for (int i = 0; i < 20; ++i) library->addLocal(QStringLiteral("A") + QString::number(i));
    library->setAnswer(Fake::Answer::held);
    ScanEngine engine(index, photosOptions(true), seams());
    std::thread looking([&] { Access::lookAhead(engine, photosJobs(20)); });
    std::size_t asked = 0;
    for (const std::size_t batch : {8u, 8u, 4u}) {
        ASSERT_TRUE(test::eventually([&] { return library->requests().size() >= asked + batch; }));
        // Nothing of the next batch starts before this one is answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto requests = library->requests();
        ASSERT_EQ(requests.size(), asked + batch);
        for (std::size_t i = asked; i < requests.size(); ++i) {
            EXPECT_FALSE(requests[i].networkAllowed);
            library->deliver(requests[i].id);
        }
        asked += batch;
    }
    looking.join();
    EXPECT_EQ(Access::looked(engine).size(), 20);
    // A clip found ahead is used once.
    EXPECT_TRUE(Access::takeLooked(engine, QStringLiteral("p:A3")).has_value());
    EXPECT_FALSE(Access::takeLooked(engine, QStringLiteral("p:A3")).has_value());
}

TEST_F(ScanPhotos, AtMost256ClipsAreHeldAhead) {
    for (int i = 0; i < 257; ++i) library->addLocal(QStringLiteral("A") + QString::number(i));
    ScanEngine engine(index, photosOptions(true), seams());
    Access::lookAhead(engine, photosJobs(257));
    const QStringList looked = Access::looked(engine);
    EXPECT_EQ(looked.size(), 256);
    // The 257th is dropped: its lane asks again.
    EXPECT_FALSE(looked.contains(QStringLiteral("p:A256")));
    EXPECT_EQ(library->requests().size(), 257u);
}

// A stop ends the look-ahead after the batch that runs, and shuts the gate.
TEST_F(ScanPhotos, AStopEndsTheLookAheadAfterItsBatchAndShutsTheGate) {
    for (int i = 0; i < 20; ++i) library->addLocal(QStringLiteral("A") + QString::number(i));
    library->setAnswer(Fake::Answer::held);
    ScanEngine engine(index, photosOptions(true), seams());
    std::thread looking([&] { Access::lookAhead(engine, photosJobs(20)); });
    ASSERT_TRUE(test::eventually([&] { return library->requests().size() == 8; }));
    engine.stop();
    for (const auto& r : library->requests()) library->deliver(r.id);
    looking.join();
    EXPECT_EQ(library->requests().size(), 8u);
    EXPECT_FALSE(Access::diskGateWait(engine, photosJobs(1).front()));
}

// "scan.toCloud": the first hand-over of a run, then every 500th.
TEST_F(ScanPhotos, HandOversAreJournaledAtTheFirstAndEveryFiveHundredth) {
    ScanEngine engine(index, photosOptions(true), seams());
    Access::moveToCloud(engine, photosJobs(1, QStringLiteral("a")));
    Access::moveToCloud(engine, photosJobs(498, QStringLiteral("b")));
    Access::moveToCloud(engine, photosJobs(1, QStringLiteral("c")));
    const auto lines = journal.named(QStringLiteral("scan.toCloud"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].value("clips").toLongLong(), 1);
    EXPECT_EQ(lines[0].value("total").toLongLong(), 1);
    EXPECT_EQ(lines[1].value("clips").toLongLong(), 1);
    EXPECT_EQ(lines[1].value("total").toLongLong(), 500);
}

// The start's download rate: the iCloud totals once 20 clips give a fair average.
TEST_F(ScanPhotos, TheDownloadRateComesFromTheTotalsOfTwentyClipsOrMore) {
    struct Case {
        const char* name;
        qint64 clips;
        PhotosRendition rendition;
        double rate;
    };
    const std::vector<Case> cases{
        {"19 clips, medium", 19, PhotosRendition::medium, 600'000},
        {"19 clips, fast", 19, PhotosRendition::fast, 250'000},
        {"20 clips", 20, PhotosRendition::fast, 1'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->set(ICloudTally::bytesKey, SettingValue(qint64(100'000'000)));
        settings->set(ICloudTally::clipsKey, SettingValue(c.clips));
        settings->set(ICloudTally::secondsKey, SettingValue(100.0));
        tally = std::make_shared<ICloudTally>(settings);
        ScanEngine::Options options = photosOptions(true);
        options.cloudRendition = c.rendition;
        ScanEngine engine(index, options, seams());
        engine.run({}, {});
        EXPECT_DOUBLE_EQ(engine.tracker()->state().cloudRate, c.rate);
    }
}
