/*
 * Checks what holds for coroutine tasks on the main thread: when a body starts, where a value or
 * exception from another thread arrives, and what ends a sleep. The usual sequence is spawnMain to
 * queue a task, FakeScheduler::drain() to let it reach its first await, and advance() to move
 * virtual time. Advancing before the sleep is registered would leave the task asleep. Work on
 * other threads takes real time, so those tests poll with waitUntil. A task can end by itself, by
 * its handle, by its owner or by its scheduler going away.
 */
#include "ModelTestKit.h"

#include "model/AppModel.h"
#include "model/playback/PictureDelay.h"
#include "model/Runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace sonark {
namespace {

using test::application;
using test::waitUntil;

// The number tells which throw arrived, and catching this type shows that the exception crosses
// threads without being reduced to its base class.
struct Oops : std::runtime_error {
    explicit Oops(int n) : std::runtime_error("oops"), n(n) {}
    int n;
};

class Runtime : public ::testing::Test {
protected:
    // Queued calls are delivered through the Qt application, so it must exist before a task is
    // spawned.
    void SetUp() override { application(); }
    // Must stay declared before the scheduler: members are initialised in this order, and the
    // scheduler is built from the clock.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeScheduler scheduler{clock};
};

TEST_F(Runtime, SpawnedBodyRunsAfterItsCaller) {
    QObject owner;
    QStringList steps;
    auto handle = spawnMain(&owner, [&](TaskGuard) -> QCoro::Task<void> {
        steps << "body";
        co_return;
    });
    steps << "caller";
    // Spawning only queues the body. Nothing has run until the events are drained, so a caller can
    // finish its own set-up first.
    EXPECT_FALSE(handle.isFinished());
    FakeScheduler::drain();
    EXPECT_EQ(steps, (QStringList{"caller", "body"}));
    EXPECT_TRUE(handle.isFinished());
}

TEST_F(Runtime, OffMainValueAndFailureArriveOnTheMainThread) {
    QObject owner;
    int value = 0;
    int caught = 0;
    bool onMain = false;
    auto handle = spawnMain(&owner, [&](TaskGuard guard) -> QCoro::Task<void> {
        value = co_await guard(offMain([] { return 41 + 1; }));
        // Both forms of offMain are covered: this one would return an int, the next returns
        // nothing. Their numbers are combined as 7 + 8 * 10 = 87, so a lost or repeated exception
        // changes the sum.
        try {
            co_await guard(offMain([]() -> int { throw Oops(7); }));
        } catch (const Oops& e) {
            caught = e.n;
        }
        try {
            co_await guard(offMain([] { throw Oops(8); }));
        } catch (const Oops& e) {
            caught += e.n * 10;
        }
        // Taken after three trips to other threads, to show that the body is back on the main
        // thread after them.
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(caught, 87);
    EXPECT_TRUE(onMain);
}

// Another thread hands values to the model through postToMain: each call runs
// on the main thread, in the order posted, and sees what the thread wrote
// before posting (the ThreadSanitizer build checks that hand-over: the thread
// is joined only at the end).
TEST_F(Runtime, PostedCallsRunOnTheMainThreadInTheirOrder) {
    // The list and the flag have no lock, because the posted calls alone write them and those run
    // on the main thread, where the test reads them too.
    QList<int> seen;
    bool allOnMain = true;
    std::thread poster([&seen, &allOnMain] {
        for (int n = 1; n <= 3; ++n) {
            // The shared pointer is copied into the posted call and keeps the list alive after
            // this round of the loop has ended.
            const auto made = std::make_shared<QList<int>>(QList<int>{n, n * 10});
            postToMain([made, &seen, &allOnMain] {
                allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                seen << *made;
            });
        }
    });
    // The answer is kept and the thread joined before the assertion. A failed ASSERT returns from
    // the test, and destroying a thread that is still joinable ends the program.
    const bool arrived = waitUntil([&] { return seen.size() == 6; });
    poster.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(seen, (QList<int>{1, 10, 2, 20, 3, 30}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(Runtime, SleepsEndAtTheirTimeAndAStopEndsThemAtOnce) {
    QObject owner;
    QList<double> woke;
    bool afterStop = false;
    auto sleeper = spawnMain(&owner, [&](TaskGuard guard) -> QCoro::Task<void> {
        for (int i = 0; i < 3; ++i) {
            co_await guard.sleep(scheduler, 0.25);
            woke << scheduler.now();
        }
    });
    auto stopped = spawnMain(&owner, [&](TaskGuard guard) -> QCoro::Task<void> {
        co_await guard.sleep(scheduler, 3600);
        afterStop = true;
    });
    FakeScheduler::drain();
    const double start = scheduler.now();
    // One jump of ten seconds must still wake the sleeper at each of its own times, 0.25, 0.5 and
    // 0.75 after the start, and not three times at the end of the jump.
    scheduler.advance(10);
    ASSERT_EQ(woke.size(), 3);
    EXPECT_DOUBLE_EQ(woke[0] - start, 0.25);
    EXPECT_DOUBLE_EQ(woke[2] - start, 0.75);
    EXPECT_TRUE(sleeper.isFinished());

    EXPECT_FALSE(stopped.isFinished());
    // The hour-long sleep can't have ended by itself. After the cancel the body doesn't go on past
    // its await, and the sleep is also removed from the scheduler's list.
    stopped.cancel();
    FakeScheduler::drain();
    EXPECT_TRUE(stopped.isFinished());
    EXPECT_FALSE(afterStop);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(Runtime, ASleepAnswersWhetherItsTimePassed) {
    QObject owner;
    std::stop_source stop;
    std::optional<bool> first, second;
    auto handle = spawnMain(&owner, [&](TaskGuard) -> QCoro::Task<void> {
        // Sleeping on the scheduler directly hands the result back: true when the time has passed,
        // false when the stop came first. The body goes on in both cases, unlike with guard.sleep,
        // where a cancelled task stops at the await.
        first = co_await scheduler.sleep(5, stop.get_token());
        second = co_await scheduler.sleep(5, stop.get_token());
    });
    FakeScheduler::drain();
    scheduler.advance(5);
    EXPECT_EQ(first, true);
    stop.request_stop();
    FakeScheduler::drain();
    EXPECT_EQ(second, false);
    EXPECT_TRUE(handle.isFinished());
}

TEST_F(Runtime, MachineSleepCountsTowardsASleep) {
    QObject owner;
    bool woke = false;
    spawnMain(&owner, [&](TaskGuard guard) -> QCoro::Task<void> {
        co_await guard.sleep(scheduler, 60);
        woke = true;
    });
    FakeScheduler::drain();
    clock->sleepMachine(3600);
    // Adds no virtual time of its own; the hour that the machine slept is enough to end the
    // 60-second sleep.
    scheduler.advance(0);
    EXPECT_TRUE(woke);
}

TEST_F(Runtime, AThousandTasksWithDroppedHandlesFinish) {
    QObject owner;
    int finished = 0;
    for (int i = 0; i < 1000; ++i) {
        // The loop variable is captured by value, since the body runs after the loop has moved on.
        // The handle is dropped at once, which must not end the task.
        spawnMain(&owner, [&, i](TaskGuard guard) -> QCoro::Task<void> {
            const int twice = co_await guard(offMain([i] { return i * 2; }));
            co_await guard.sleep(scheduler, 1 + i % 3);
            if (twice == i * 2) ++finished;
        });
    }
    // All thousand must be asleep before time moves. The sleeps last 1, 2 or 3 seconds, so a
    // single advance of 3 then ends them all.
    ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == 1000; }));
    scheduler.advance(3);
    EXPECT_EQ(finished, 1000);
}

TEST_F(Runtime, DeletingTheOwnerEndsATaskAtItsNextAwait) {
    auto owner = std::make_unique<QObject>();
    bool before = false;
    bool after = false;
    auto handle = spawnMain(owner.get(), [&](TaskGuard guard) -> QCoro::Task<void> {
        before = true;
        co_await guard.sleep(scheduler, 10);
        after = true;
    });
    FakeScheduler::drain();
    EXPECT_TRUE(before);
    // The owner goes while the task is asleep. When the time comes the body is not resumed, yet
    // the handle still reports an end, so nobody waits on it forever.
    owner.reset();
    scheduler.advance(10);
    EXPECT_FALSE(after);
    EXPECT_TRUE(handle.isFinished());

    // A task whose owner went before it started never runs.
    auto gone = std::make_unique<QObject>();
    bool ran = false;
    auto never = spawnMain(gone.get(), [&](TaskGuard) -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    // Gone before the first drain, so the queued start finds no owner.
    gone.reset();
    FakeScheduler::drain();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(never.isFinished());
}

TEST_F(Runtime, ASchedulerThatGoesEndsItsSleepers) {
    QObject owner;
    auto gone = std::make_unique<FakeScheduler>(clock);
    bool after = false;
    auto task = spawnMain(&owner, [&](TaskGuard guard) -> QCoro::Task<void> {
        co_await guard.sleep(*gone, 5);
        after = true;
    });
    FakeScheduler::drain();
    // No drain and no advance follows: the scheduler's destruction itself must end the sleeping
    // task before it returns.
    gone.reset();
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(after);
}

TEST_F(Runtime, AwaitingAHandleResumesWhenItsTaskEnds) {
    QObject owner;
    auto first = spawnMain(&owner, [&](TaskGuard guard) -> QCoro::Task<void> { co_await guard.sleep(scheduler, 2); });
    bool joined = false;
    spawnMain(&owner, [&](TaskGuard) -> QCoro::Task<void> {
        // Waits on the handle and not on time. The advance below ends the first task and resumes
        // this one within the same call.
        co_await first.finished();
        joined = true;
    });
    FakeScheduler::drain();
    EXPECT_FALSE(joined);
    scheduler.advance(2);
    EXPECT_TRUE(joined);
    EXPECT_TRUE(first == first);
    EXPECT_FALSE(first == TaskHandle());
}

// A view that re-enables its button when the operation's task ends, without a
// coroutine: told once, on the main thread, however the task ended.
TEST_F(Runtime, OnFinishedIsCalledOnceOnTheMainThreadHoweverTheTaskEnds) {
    // One flag per way of ending. A case sets at most one of them, and the row with none is the
    // ordinary end.
    struct Case {
        const char* name;
        bool throws = false;
        bool cancelled = false;
        bool ownerGoesFirst = false;  // before the task starts
        bool ownerGoesWhileWaiting = false;
        bool registerAfterTheEnd = false;
    };
    const std::vector<Case> table{
        {"done"},
        {"thrown", true},
        {"cancelled while it sleeps", false, true},
        {"owner gone before it started", false, false, true},
        {"owner gone while it sleeps", false, false, false, true},
        {"registered after the end", false, false, false, false, true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<QObject>();
        QObject view;
        int calls = 0;
        bool onMain = false;
        const bool throws = c.throws;
        TaskHandle handle = spawnMain(owner.get(), [&, throws](TaskGuard guard) -> QCoro::Task<void> {
            if (throws) throw Oops(1);
            co_await guard.sleep(scheduler, 1);
        });
        const auto count = [&] {
            ++calls;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        if (!c.registerAfterTheEnd) handle.onFinished(&view, count);
        // Happens before the drain, so the body never starts. The cancel and the other reset come
        // after it, when the task is already asleep.
        if (c.ownerGoesFirst) owner.reset();
        FakeScheduler::drain();
        if (c.cancelled) handle.cancel();
        if (c.ownerGoesWhileWaiting) owner.reset();
        scheduler.advance(1);
        ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
        if (c.registerAfterTheEnd) {
            // On a task that has already ended the callback is still posted, so the caller never
            // finds it running inside its own call.
            handle.onFinished(&view, count);
            EXPECT_EQ(calls, 0) << "posted, not called inside onFinished";
        }
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
        // More time and events pass after the first call, which gives a second one the chance to
        // show up.
        scheduler.advance(5);
        FakeScheduler::drain();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
    }

    // A view that went first is not called.
    QObject owner;
    auto view = std::make_unique<QObject>();
    int calls = 0;
    TaskHandle handle = spawnMain(&owner, [](TaskGuard) -> QCoro::Task<void> { co_return; });
    // The first argument is the callback's owner. It is destroyed before the task has run, so the
    // end of the task has nobody left to tell.
    handle.onFinished(view.get(), [&] { ++calls; });
    view.reset();
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    FakeScheduler::drain();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace sonark

namespace sonark {
namespace {

// The program's scheduler looks at the clock at least once a second, so a
// sleep that the machine's own sleep carried past its end ends soon after
// waking, not a whole wait later.
// Tasks asleep when the model goes (the scan poll, a delayed picture, the
// quit after another copy was brought forward): none keeps the scheduler
// alive, so it goes with the rest and ends their sleeps, and no frame is left
// suspended at exit.
TEST(ModelExit, SleepingTasksNeverKeepTheSchedulerAlive) {
    application();
    std::weak_ptr<Scheduler> weak;
    // Held outside the block, so it outlives the model, the kit and the scheduler. That the weak
    // pointer expires below shows that this handle doesn't own the scheduler.
    std::shared_ptr<void> picture;
    {
        test::ModelKit kit;
        weak = kit.scheduler;
        auto model = std::make_unique<AppModel>(kit.services);
        AppModel* m = model.get();
        spawnMain(m, [m](TaskGuard guard) { return m->pollScanProgress(std::move(guard)); });
        picture = pictureAskAfter(m, kit.scheduler)(5, [] {});
        FakeScheduler::drain();
        // One sleep is the poll's and one is the picture's. Both must be registered before the
        // model goes, or the test would prove nothing.
        EXPECT_EQ(kit.scheduler->pending(), 2u);
        model.reset();
    }
    EXPECT_TRUE(weak.expired());
    picture.reset();
}

TEST(TimerSchedulerTest, NoticesTimeTheMachineSlept) {
    test::application();
    // Only the clock is a fake here; the scheduler runs on real timers. The virtual hour therefore
    // passes at once, while noticing it takes real time.
    auto clock = std::make_shared<FakeClock>();
    TimerScheduler scheduler(clock);
    QObject owner;
    bool woke = false;
    auto task = spawnMain(&owner, [&](TaskGuard guard) -> QCoro::Task<void> {
        co_await guard.sleep(scheduler, 3600);
        woke = true;
    });
    // The sleep has to be registered before the clock jumps. Otherwise it would be counted from
    // the later time and last another hour.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.pending() == 1; }));
    clock->sleepMachine(3600);
    ASSERT_TRUE(test::waitUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace sonark
