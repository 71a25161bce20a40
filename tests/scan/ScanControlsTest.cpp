/*
 * Runs a real scan engine on a second thread while the test adds, removes, pauses or stops from
 * its own. Gates hold the engine at a known point, such as in warm-up, inside an open or inside a
 * match, and the test acts only after it has been told that the point was reached. It then opens
 * the gate, waits for the run's summary and compares it with the tracker, the open log, the index
 * rows and the journal.
 */
#include "scan/ScanEngine.h"

#include "foundation/concurrency/FakeClock.h"
#include "scan/ReadStages.h"
#include "scan/ScanEngineKit.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace sonark;
using namespace sonark::scantest;

namespace controltest {

// A matcher that hears nothing.
class DeafSession final : public MatcherSession {
public:
    std::vector<MatchedMediaItem> result(const Signature&) override { return {}; }
};

// A matcher that hears nothing; past its warm-up it waits at the gate when
// told to, counting the matches that got there.
class HeldSession final : public MatcherSession {
public:
    // The gate and the counter are shared by the sessions of one engine, so a test can count
    // arrivals over all of them and let them go together.
    HeldSession(std::shared_ptr<test::Gate> gate, std::shared_ptr<std::atomic<int>> arrived, bool hold)
        : gate_(std::move(gate)), arrived_(std::move(arrived)), hold_(hold) {}
    std::vector<MatchedMediaItem> result(const Signature&) override {
        // The first call on a session is its warm-up and is not counted. The exchange clears the
        // flag and reads it in one step, so just one call can take this way out.
        if (warm_.exchange(false)) return {};
        *arrived_ += 1;
        // The arrival is counted before the wait, otherwise the test could not see that the match
        // is being held.
        if (hold_) gate_->wait();
        return {};
    }

private:
    std::shared_ptr<test::Gate> gate_;
    std::shared_ptr<std::atomic<int>> arrived_;
    bool hold_;
    std::atomic<bool> warm_{true};
};

// The engine on a thread of its own, the test steering it meanwhile.
class ScanControls : public EngineTest {
protected:
    // The engine is captured by reference while jobs and catalog are moved into the task. Declare
    // the future after the engine: a future from std::async waits for its task when destroyed, so
    // the run ends before the engine does.
    std::future<ScanSummary> runOn(ScanEngine& engine, std::vector<ScanJob> given, CatalogSnapshot catalog = {}) {
        return std::async(std::launch::async, [&engine, given = std::move(given), catalog = std::move(catalog)] {
            return engine.run(given, catalog);
        });
    }
    static ScanEngine::Seams seamsWith(ScanEngine::Opener open) {
        ScanEngine::Seams seams;
        seams.open = std::move(open);
        seams.readSlots = Slots::make(4);
        return seams;
    }
    // Keeps the order of jobs() and not that of the ids given. An id without a job is left out
    // silently.
    std::vector<ScanJob> only(const QStringList& ids) {
        std::vector<ScanJob> picked;
        for (const ScanJob& j : jobs())
            if (ids.contains(j.videoID)) picked.push_back(j);
        return picked;
    }
    // An opener that records each call, waits at the gate for the video
    // `held` (telling the test it is there), and opens 13 s of music.
    static ScanEngine::Opener heldOpener(OpenLog& log, const QString& held, std::shared_ptr<test::Gate> gate,
                                         std::shared_ptr<test::Gate> arrived) {
        // The log is held by reference and must outlive the engine, while the gates are shared
        // pointers and are kept alive by the opener.
        return [&log, held, gate, arrived](const ScanJob& job, std::stop_token,
                                           const std::shared_ptr<const ScanEngine::FetchContext>& fetch) {
            log.add(job, fetch != nullptr);
            if (job.videoID == held) {
                // Tells the test first and waits second; the other way round, both sides would
                // wait for each other.
                arrived->open();
                gate->wait();
            }
            return opened(shortMusic());
        };
    }
    // Lets two lists be compared without regard to their order.
    static QSet<QString> idSet(const std::vector<ScanJob>& list) {
        QSet<QString> ids;
        for (const ScanJob& j : list) ids.insert(j.videoID);
        return ids;
    }
};

}  // namespace controltest

using namespace controltest;

TEST_F(ScanControls, AddBeforeWarmUpIsRefusedAndQueuesNothing) {
    const QString a = addFile(QStringLiteral("a.mov"));
    const QString b = addFile(QStringLiteral("b.mov"));
    auto warming = std::make_shared<test::Gate>();
    auto warm = std::make_shared<test::Gate>();
    OpenLog log;
    ScanEngine::Seams seams = seamsWith(loggingOpener(log));
    // Sessions are made during warm-up, so blocking here keeps the engine in that phase for as
    // long as the test needs.
    seams.sessions = [warming, warm](const CatalogSnapshot::Shard&, std::size_t) {
        warming->open();
        warm->wait();
        return std::make_shared<DeafSession>();
    };
    CatalogSnapshot catalog;
    // Sessions are made for a shard, so the catalog gets one, even though it is empty.
    catalog.shards.push_back({});
    ScanEngine engine(index, quick(), seams);
    auto run = runOn(engine, only({a}), catalog);
    // From here on the engine is surely in warm-up, so the add below cannot come too late.
    ASSERT_TRUE(warming->waitFor());
    EXPECT_FALSE(engine.add(only({b})));
    EXPECT_EQ(engine.queuedIDs(), QSet<QString>({a}));
    EXPECT_EQ(engine.tracker()->stored().total, 1);
    warm->open();
    EXPECT_EQ(run.get().read, 1);
    EXPECT_EQ(log.all(), QStringList({a}));
    // The refused video was not kept for later either: its row is still unread after the run.
    EXPECT_EQ(row(b).status, 0);
}

// A remote read held at the gate keeps the run going after its local lanes
// have returned.
TEST_F(ScanControls, AddWhileTheScanRunsQueuesOnlyNewVideosAndReadsThemInAnotherPass) {
    const QString a = addFile(QStringLiteral("a.mov"));
    const QString b = addFile(QStringLiteral("b.mov"));
    addSource(QStringLiteral("d1"), QStringLiteral("dropbox"), 2, true, QStringLiteral("/Camera Uploads"));
    const QString d = QStringLiteral("d:d1:x.mov");
    addVideo({.id = d, .source = QStringLiteral("d1"), .relPath = QStringLiteral("x.mov")});
    auto gate = std::make_shared<test::Gate>();
    auto arrived = std::make_shared<test::Gate>();
    OpenLog log;
    ScanEngine engine(index, quick(), seamsWith(heldOpener(log, d, gate, arrived)));
    auto run = runOn(engine, only({a, d}));
    ASSERT_TRUE(arrived->waitFor());
    // Waits until the local video is done and no local lane is running. If a lane were still alive
    // it could take b in the first pass, and the count of two passes would not hold.
    ASSERT_TRUE(test::eventually([&] {
        return engine.tracker()->stored().local.done == 1 && engine.lanesRunning(ScanEngine::Lane::local) == 0;
    }));

    // Read in this run: nothing is added.
    EXPECT_TRUE(engine.add(only({a})));
    EXPECT_EQ(engine.tracker()->stored().total, 2);
    EXPECT_EQ(engine.queuedIDs(), QSet<QString>({a, d}));

    EXPECT_TRUE(engine.add(only({b})));
    EXPECT_EQ(engine.tracker()->stored().total, 3);
    EXPECT_EQ(engine.queuedIDs(), QSet<QString>({a, b, d}));
    gate->open();
    const ScanSummary summary = run.get();
    EXPECT_EQ(summary.read, 3);
    // The first pass read a and d, and b needed a second one. The log shows that a was not opened
    // again in it.
    EXPECT_EQ(engine.passes(), 2);
    EXPECT_EQ(log.all().count(a), 1);
    EXPECT_EQ(log.all().count(b), 1);
    EXPECT_EQ(row(b).status, 1);
    // Once the run has found nothing left, adding is refused.
    EXPECT_FALSE(engine.add(only({b})));
}

TEST_F(ScanControls, RemoveTakesWaitingJobsOutOfTheRunAndItsCounts) {
    const QString a = addFile(QStringLiteral("a.mov"));
    const QString b = addFile(QStringLiteral("b.mov"));
    const QString c = addFile(QStringLiteral("c.mov"));
    const QString d = addFile(QStringLiteral("d.mov"));
    auto gate = std::make_shared<test::Gate>();
    auto arrived = std::make_shared<test::Gate>();
    OpenLog log;
    ScanEngine engine(index, quick(), seamsWith(heldOpener(log, a, gate, arrived)));
    auto run = runOn(engine, only({a, b, c, d}));
    ASSERT_TRUE(arrived->waitFor());

    EXPECT_TRUE(engine.remove({}).empty());
    // Four ids are given and two come back. The unknown one is ignored, and a has already been
    // opened.
    const auto removed = engine.remove({b, c, QStringLiteral("f:s1:nothing.mov"), a});
    EXPECT_EQ(idSet(removed), QSet<QString>({b, c}));  // a is in hand: it stays
    const ScanProgress p = engine.tracker()->stored();
    // Two of four jobs are gone from the counts at once, while the run is still held.
    EXPECT_EQ(p.total, 2);
    EXPECT_EQ(p.local.total, 2);

    gate->open();
    EXPECT_EQ(run.get().read, 2);
    // The removed videos were not opened, and d, behind them in the queue, was still read.
    EXPECT_EQ(log.all(), QStringList({a, d}));
    EXPECT_EQ(engine.queuedIDs(), QSet<QString>({a, d}));
    EXPECT_EQ(row(b).status, 0);
    EXPECT_EQ(row(c).status, 0);
}

TEST_F(ScanControls, APausedScanReadsItsVideoInHandToTheEndAndTakesNoOtherUntilResumed) {
    using Phase = ScanProgress::Phase;
    const QString a = addFile(QStringLiteral("a.mov"));
    addFile(QStringLiteral("b.mov"));
    addFile(QStringLiteral("c.mov"));
    auto gate = std::make_shared<test::Gate>();
    auto arrived = std::make_shared<test::Gate>();
    OpenLog log;
    ScanEngine engine(index, quick(), seamsWith(heldOpener(log, a, gate, arrived)));
    auto run = runOn(engine, jobs());
    ASSERT_TRUE(arrived->waitFor());
    // Two calls are needed: the tracker keeps the phase and the active time, and the engine stops
    // taking videos. Resuming below takes both as well.
    engine.tracker()->pause();
    engine.pause();
    EXPECT_EQ(engine.tracker()->snapshot().phase, Phase::pausing);
    gate->open();
    // Opening the gate lets a finish, and that finish is what turns pausing into paused.
    ASSERT_TRUE(test::eventually([&] { return engine.tracker()->snapshot().phase == Phase::paused; }));
    EXPECT_EQ(engine.tracker()->snapshot().done, 1);
    // Gives a lane that ignored the pause time to open another video, which the log would then
    // show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.all().size(), 1);
    engine.tracker()->resume();
    engine.resume();
    EXPECT_EQ(engine.tracker()->snapshot().phase, Phase::scanning);
    EXPECT_EQ(run.get().read, 3);
}

// A read is cancelled at once by a stop, but its match is not: a lane stuck
// in a match holds the stop up.
TEST_F(ScanControls, AStopThatTakesLongerThanFiveSecondsSaysWhatItWaitsFor) {
    struct Case {
        const char* name;
        bool matchesHoldOn;  // the matches pay no heed to the stop until let go
        std::size_t lateLines;
    };
    const QString a = addFile(QStringLiteral("a.mov"));
    const QString b = addFile(QStringLiteral("b.mov"));
    for (const Case& c : {Case{"reads that end at once", false, 0}, Case{"two matches held on", true, 1}}) {
        SCOPED_TRACE(c.name);
        // The journal is shared by both rounds, so lines are counted from where each round began.
        const std::size_t linesBefore = journal.named("scan.stopLate").size();
        const std::size_t endsBefore = journal.named("scan.end").size();
        // Made outside the engine's block so that it outlives the engine, whose late-stop watch
        // sleeps on this clock.
        auto virtualClock = std::make_shared<FakeClock>();
        Clock::Override useClock(virtualClock);
        auto gate = std::make_shared<test::Gate>();
        auto atBlockTwo = std::make_shared<std::atomic<int>>(0);
        auto matching = std::make_shared<std::atomic<int>>(0);
        auto options = quick();
        // Two lanes and two sessions let both videos be in progress at once, so neither waits for
        // the other.
        options.lanes = 2;
        options.sessions = 2;
        ScanEngine::Seams seams = seamsWith([atBlockTwo, hold = c.matchesHoldOn](const ScanJob&, std::stop_token,
                                                                                  const auto&) {
            return opened(shortMusic(), [atBlockTwo, hold](int block, std::stop_token stop) {
                // Only block 2 is held. In the first round the read stays there until the stop is
                // requested; in the second it passes through and the hold comes in the match.
                if (block != 2) return;
                *atBlockTwo += 1;
                while (!hold && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
        });
        seams.sessions = [gate, matching, hold = c.matchesHoldOn](const CatalogSnapshot::Shard&, std::size_t) {
            return std::make_shared<HeldSession>(gate, matching, hold);
        };
        CatalogSnapshot catalog;
        catalog.shards.push_back({});
        {
            ScanEngine engine(index, options, seams);
            auto run = runOn(engine, jobs(), catalog);
            // Both lanes must have reached their holding point before the stop, or the count of
            // two below would depend on timing.
            ASSERT_TRUE(test::eventually([&] { return *(c.matchesHoldOn ? matching : atBlockTwo) == 2; }));
            EXPECT_EQ(ScanEngine::countByStage(), (std::map<QString, qint64>{{QStringLiteral("Listening"), 2}}));
            engine.stop();
            // The watch must already be asleep before the clock is advanced, or the jump would be
            // over before its wait began. The sleep log shows exactly one sleep of that length.
            ASSERT_TRUE(test::eventually([&] {
                const auto sleeps = virtualClock->sleepLog();
                return std::count(sleeps.begin(), sleeps.end(), ScanEngine::lateStopSeconds) == 1;
            }));
            // In the first round the run is over before the time is up, so the watch wakes with
            // nothing to report.
            if (!c.matchesHoldOn) run.wait();
            virtualClock->advance(ScanEngine::lateStopSeconds);
            if (c.matchesHoldOn) {
                // The line has to be written while the matches are still held. Opening the gate
                // first could end the run before the watch has looked.
                EXPECT_TRUE(test::eventually(
                    [&] { return journal.named("scan.stopLate").size() == linesBefore + 1; }));
                gate->open();
            }
            EXPECT_TRUE(run.get().stoppedEarly);
        }  // the engine waits for its late-stop watch as it goes
        const auto lines = journal.named("scan.stopLate");
        ASSERT_EQ(lines.size(), linesBefore + c.lateLines);
        if (c.lateLines == 1) {
            // The line names what was still going on: two videos in Listening, with the window and
            // link figures beside them.
            EXPECT_EQ(lines.back(), (QVariantMap{{"Listening", qint64(2)}, {"window", qint64(0)}, {"links", qint64(1)}}));
        }
        const auto ends = journal.named("scan.end");
        // A late stop still writes a single end line, marked as stopped, in both rounds.
        ASSERT_EQ(ends.size(), endsBefore + 1);
        EXPECT_TRUE(ends.back().value("stopped").toBool());
        // The count by stage is static and not tied to one engine, so anything left here would
        // show up in the next round.
        EXPECT_TRUE(ScanEngine::countByStage().empty());
    }
}
