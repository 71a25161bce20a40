/*
 * Drives an AppModel's job queue with scripted job bodies and virtual time, and checks which asks
 * are queued, dropped, held back or handed to a running scan, and when the machine is kept awake.
 * The fixture installs a scan body that notes its runs in fixture fields. A test enqueues a job,
 * acts while the body hangs in its sleep, then advances the kit's scheduler until the runner is
 * gone. Tests that set runnerHeld look at the queue itself, since jobs then stay in it. The retry
 * rule and the passing on of a future's result are checked on their own, without that queue.
 */
#include "foundation/concurrency/KeepAwake.h"
#include "model/AppModel.h"
#include "model/HandOff.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <QPromise>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

// Holds nothing; the model's switch is what is looked at.
class NoInhibitor final : public KeepAwake::Inhibitor {
public:
    bool begin(const QString&, QString&) override { return true; }
    void end() override {}
};

// A scan job that reads for 10 s of virtual time, sets the summary it is
// given, and notes whether the machine was kept awake while it ran.
QCoro::Task<void> scriptedScan(TaskGuard guard, AppModel* model, ScanSummary summary, int* runs, bool* awake,
                               KeepAwake* keepAwake) {
    // Counted before the first suspension, so a test that sees one run knows the scan has started
    // and now hangs in the sleep.
    ++*runs;
    *awake = keepAwake->isOn();
    co_await guard.sleep(model->scheduler(), 10);
    // The summary was copied when the coroutine was called, so a test must set the fixture's field
    // before the scan starts.
    writeField(model->lastScan).set(summary);
}

QCoro::Task<void> noteAwake(std::vector<bool>* awake, KeepAwake* keepAwake) {
    awake->push_back(keepAwake->isOn());
    co_return;
}

// Samples only after the future has finished, so the value tells whether the machine is still kept
// awake late in the job, not just at its start.
QCoro::Task<void> heldThenNoteAwake(TaskGuard guard, QFuture<void> released, std::vector<bool>* awake, KeepAwake* keepAwake) {
    co_await guard(std::move(released));
    awake->push_back(keepAwake->isOn());
}

// Changes a copy; the kit's own services keep what they had.
AppServices withKeepAwake(AppServices services, std::shared_ptr<KeepAwake> keepAwake) {
    services.keepAwake = std::move(keepAwake);
    return services;
}

class JobRunner : public test::LibraryTest {
protected:
    JobRunner() {
        writeField(model.index).set(index);
        // Reads the summary field at each call, so a test can give successive scans different
        // outcomes.
        model.jobBodies.scan = [this](TaskGuard guard) {
            return scriptedScan(std::move(guard), &model, summary, &scans, &awakeWhileScanning, keepAwake.get());
        };
    }

    // The fixture never clears the kit's journal, so the counts that tests expect are running
    // totals.
    qint64 journaled(const QString& event) const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(), [&](const auto& l) { return l.first == event; });
    }
    qint64 queued(bool (Job::*kind)() const) const {
        return std::count_if(model.jobs().cbegin(), model.jobs().cend(), [&](const Job& j) { return (j.*kind)(); });
    }
    // Lets virtual time run until the runner is idle.
    void runToEnd() {
        // A timeout fails the test but returns only from this helper; the calling test goes on
        // with its next checks.
        ASSERT_TRUE(waitUntil([&] {
            kit.scheduler->advance(1);
            return !model.runner();
        }));
    }

    // Shared with the model, so a test asks the very object that the model switches.
    std::shared_ptr<KeepAwake> keepAwake = std::make_shared<KeepAwake>(std::make_unique<NoInhibitor>());
    test::ModelKit kit;
    // Must stay below keepAwake and kit: its initializer reads both, and members are built in
    // order of declaration.
    AppModel model{withKeepAwake(kit.services, keepAwake)};
    ScanSummary summary;
    int scans = 0;
    bool awakeWhileScanning = false;
};

TEST_F(JobRunner, ARematchAskedWhileOneWaitsIsDroppedOneAskedWhileOneRunsIsQueued) {
    model.runnerHeld = true;
    model.enqueue(Job::rematch(false));
    model.enqueue(Job::rematch(true));
    // The waiting job keeps its own argument: the later true is dropped, not merged into it.
    EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(false)});

    writeField(model.jobs).set({});
    // Written by hand, so a rematch counts as running while no body is executing.
    writeField(model.runningJob).set(Job::rematch(false));
    model.enqueue(Job::rematch(true));
    EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(true)});
}

TEST_F(JobRunner, AQueuedScanTakesAPersonsReasonOverAnAutomaticOneAndKeepsTheFirstPersons) {
    model.runnerHeld = true;
    struct Step {
        std::optional<ScanAsk> ask;
        std::optional<ScanAsk> expected;
    };
    // The rows build on each other, because the queued scan and its reason carry over. After the
    // fourth, button is kept even against settings, which is a person's reason too.
    const std::vector<Step> steps{{ScanAsk::watcher, ScanAsk::watcher},
                                  {ScanAsk::photos, ScanAsk::watcher},  // automatic never replaces
                                  {std::nullopt, ScanAsk::watcher},     // neither does a missing reason
                                  {ScanAsk::button, ScanAsk::button},
                                  {ScanAsk::settings, ScanAsk::button}};
    for (const Step& step : steps) {
        model.enqueue(Job::scan(), step.ask);
        EXPECT_EQ(model.queuedScanWhy, step.expected);
    }
    EXPECT_EQ(queued(&Job::isScan), 1);
    // Each of the five asks is journaled, although they share one queued scan.
    EXPECT_EQ(journaled("scan.asked"), qint64(steps.size()));
}

TEST_F(JobRunner, AfterFailedWritesAutomaticAsksAreHeldUntilTheButton) {
    model.runnerHeld = true;
    ScanSummary failed;
    failed.writeFailed = 2;
    writeField(model.lastScan).set(failed);
    addSource("s1", "videos");
    // Gives the source a hold that lies 600 ahead of the clock, so there is something for the
    // button to release.
    db().run("UPDATE sources SET held_until=?", {clock.now + 600});

    for (ScanAsk ask : {ScanAsk::watcher, ScanAsk::photos, ScanAsk::listing, ScanAsk::more, ScanAsk::backoff})
        model.enqueue(Job::scan(), ask);
    EXPECT_EQ(journaled("scan.heldAfterWriteFailed"), 5);
    EXPECT_EQ(journaled("scan.asked"), 0);
    EXPECT_TRUE(model.jobs().isEmpty());

    model.enqueue(Job::scan(), ScanAsk::added);  // a person's ask is never held
    EXPECT_EQ(queued(&Job::isScan), 1);
    // A person's ask gets through but does not lift the hold; the failure count stays at 2.
    EXPECT_EQ(model.lastScan()->writeFailed, 2);

    model.enqueue(Job::scan(), ScanAsk::button);
    EXPECT_EQ(model.lastScan()->writeFailed, 0);
    // The holds are released on the model's write lane, off the main thread.
    EXPECT_TRUE(test::waitUntil([&] { return count("SELECT COUNT(*) FROM sources WHERE held_until IS NOT NULL") == 0; }));
    model.enqueue(Job::scan(), ScanAsk::watcher);
    EXPECT_EQ(journaled("scan.heldAfterWriteFailed"), 5);
    // The three are added, button and the last watcher; the five held asks were never counted
    // here.
    EXPECT_EQ(journaled("scan.asked"), 3);
}

TEST_F(JobRunner, APhotosAskDuringAScanBringsAFollowUpAStoppedScanNone) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "ended");
        scans = 0;
        summary.stoppedEarly = stopped;
        model.enqueue(Job::scan(), ScanAsk::button);
        // Virtual time stands still in this wait, so the scan is still in its sleep when the
        // photos ask arrives.
        ASSERT_TRUE(waitUntil([&] { return scans == 1; }));
        EXPECT_TRUE(awakeWhileScanning);
        model.enqueue(Job::scan(), ScanAsk::photos);
        EXPECT_TRUE(model.jobs().isEmpty()) << "handed to the running scan, not queued";
        EXPECT_EQ(model.joinedLate, ScanAsk::photos);
        runToEnd();
        // An ended scan is followed by a second one for the late ask, making 2; a stopped scan
        // drops the ask and leaves 1.
        EXPECT_EQ(scans, stopped ? 1 : 2);
        EXPECT_FALSE(model.joinedLate);
        EXPECT_FALSE(keepAwake->isOn());
    }
}

TEST_F(JobRunner, KeepsTheMachineAwakeExactlyWhileJobsRunAndEndsTheRunAtAnEmptyQueue) {
    std::vector<bool> awake;
    // The first body waits for the test: the run must not end before the
    // test has seen its start written.
    QPromise<void> release;
    release.start();
    model.jobBodies.heal = [&](TaskGuard guard) { return heldThenNoteAwake(std::move(guard), release.future(), &awake, keepAwake.get()); };
    model.jobBodies.rematch = [&](TaskGuard, bool) { return noteAwake(&awake, keepAwake.get()); };
    EXPECT_FALSE(keepAwake->isOn());
    model.enqueue(Job::heal());
    model.enqueue(Job::rematch(false));
    EXPECT_EQ(model.runningJob(), Job::heal());
    EXPECT_TRUE(model.runStart());
    EXPECT_TRUE(test::waitUntil([&] { return index->meta(QStringLiteral("runStartedAt")).has_value(); }));
    release.finish();
    runToEnd();
    // One sample comes from each job, so the machine was also awake in the second job of the same
    // run.
    EXPECT_EQ(awake, (std::vector<bool>{true, true}));
    EXPECT_FALSE(keepAwake->isOn());
    EXPECT_FALSE(model.runningJob());
    // The run closed: its start is forgotten, in the index too (the clear is
    // written after the start, on the same lane).
    EXPECT_FALSE(model.runStart());
    EXPECT_TRUE(test::waitUntil([&] { return !index->meta(QStringLiteral("runStartedAt")).has_value(); }));
}

TEST_F(JobRunner, DueForRetryWaitsByFailures) {
    const double now = 10'000;
    struct Case {
        qint64 retries;
        std::optional<double> takenAgo;
        bool due;
    };
    // The rows sit on both sides of each limit: after one failure a job taken at 9400 is due at
    // 10000 (600 ago), one taken at 9401 is not. After five the limit is 3600.
    const std::vector<Case> cases{{0, 599, false}, {1, 599, false}, {1, 600, true},      {2, 3599, false},
                                  {5, 3599, false}, {5, 3600, true}, {9, std::nullopt, true}};
    for (const Case& c : cases) {
        ScanJob job;
        job.retries = c.retries;
        // Without an age the field stays unset, and such a job is due however often it failed.
        if (c.takenAgo) job.taken = now - *c.takenAgo;
        EXPECT_EQ(dueForRetry({job}, now).size(), c.due ? 1u : 0u) << c.retries << " " << c.takenAgo.value_or(-1);
    }
}

}  // namespace
}  // namespace sonark

namespace sonark {
namespace {

TEST(HandOff, PassesTheResultOnUnlessTheModelIsGone) {
    test::ModelKit kit;
    for (const bool released : {false, true}) {
        auto model = std::make_unique<AppModel>(kit.services);
        QPromise<int> listing;
        listing.start();
        int passed = 0;
        handOff<int>(model.get(), listing.future(), [&](AppModel&, int value) { passed = value; });
        test::waitUntil([] { return true; });
        if (released) model.reset();
        listing.addResult(7);
        listing.finish();
        // With the model gone the wait below is satisfied at once, so these turns of the event
        // loop are what gives a stray delivery time to show.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(test::waitUntil([&] { return released || passed == 7; }));
        if (released) {
            EXPECT_EQ(passed, 0);
        }
    }
}

}  // namespace
}  // namespace sonark
