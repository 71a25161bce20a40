/*
 * Checks how ThreadPool grows, reuses and ends its threads, and what becomes of jobs that throw,
 * hang or outlast their pool. Gates hold jobs until the test lets them end, and the pool's counts
 * are polled because its threads run in real time. Jobs share ownership of their gates and
 * counters, so these stay valid however late a job ends.
 */
#include "ConcurrencyTestKit.h"

#include "foundation/concurrency/ThreadPool.h"

using namespace sonark;
using namespace sonark::testkit;

namespace {

TEST(ThreadPoolTest, growsToItsCapAndQueuesTheRest) {
    ThreadPool pool({QStringLiteral("test-pool"), 3, 0, 60});
    auto gate = std::make_shared<Gate>();
    auto running = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 5; ++i)
        pool.enqueue([=] {
            ++*running;
            gate->wait();
            ++*done;
        });
    // Three jobs block on the gate and fill the cap, so the other two stay queued until it opens.
    ASSERT_TRUE(eventually([&] { return running->load() == 3; }));
    EXPECT_EQ(pool.threadCount(), 3);
    gate->open();
    ASSERT_TRUE(eventually([&] { return done->load() == 5; }));
    EXPECT_EQ(pool.threadCount(), 3);
}

TEST(ThreadPoolTest, reusesAnIdleThreadInsteadOfGrowing) {
    ThreadPool pool({QStringLiteral("test-pool"), 8, 0, 60});
    auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 10; ++i) {
        pool.enqueue([=] { ++*done; });
        // The count rises inside the job, before its thread is idle again. Enqueuing on the count
        // alone could find no idle thread and grow the pool.
        ASSERT_TRUE(eventually([&] { return done->load() == i + 1 && pool.idleCount() == pool.threadCount(); }));
    }
    EXPECT_EQ(pool.threadCount(), 1);
}

TEST(ThreadPoolTest, aJobThatThrowsDoesNotTakeItsThreadDown) {
    // With a cap of one, the second job has to wait for the one that throws.
    ThreadPool pool({QStringLiteral("test-pool"), 1, 0, 60});
    auto ran = std::make_shared<std::atomic<bool>>(false);
    pool.enqueue([] { throw std::runtime_error("job failed"); });
    pool.enqueue([=] { *ran = true; });
    ASSERT_TRUE(eventually([&] { return ran->load(); }));
    EXPECT_EQ(pool.threadCount(), 1);
}

TEST(ThreadPoolTest, idleThreadsEnd) {
    ThreadPool pool({QStringLiteral("test-pool"), 4, 0, 0.01});
    auto gate = std::make_shared<Gate>();
    // The closed gate keeps all four jobs running at once; otherwise a freed thread could take the
    // next job and the count might never reach four.
    for (int i = 0; i < 4; ++i)
        pool.enqueue([=] { gate->wait(); });
    ASSERT_TRUE(eventually([&] { return pool.threadCount() == 4; }));
    gate->open();
    ASSERT_TRUE(eventually([&] { return pool.threadCount() == 0; }));
}

TEST(ThreadPoolTest, workOutlivesItsPool) {
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<Gate>();
    {
        // The pool is destroyed while its job still waits on the gate, so a destructor that joined
        // its threads would hang here.
        ThreadPool pool({QStringLiteral("test-pool"), 2, 0, 60});
        pool.enqueue([=] {
            gate->wait();
            finished->open();
        });
    }
    gate->open();
    EXPECT_TRUE(finished->waitFor());
}

}  // namespace

namespace {

// Before the process ends, the wait for quiet pools must see work one pool
// hands to another, and give up at its limit on a job that does not end.
TEST(ThreadPoolTest, waitingForQuietPoolsSeesHandedOnWorkAndGivesUpOnAHungJob) {
    ThreadPool first({QStringLiteral("test-first"), 2, 0, 60});
    ThreadPool second({QStringLiteral("test-second"), 2, 0, 60});
    auto gate = std::make_shared<Gate>();
    auto handedOn = std::make_shared<std::atomic<bool>>(false);
    // The second pool is captured by reference, so it must still exist when this job runs; the
    // long wait below sees to that.
    first.enqueue([=, &second] {
        gate->wait();
        second.enqueue([=] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            *handedOn = true;
        });
    });
    EXPECT_FALSE(ThreadPool::waitAllQuiet(0.05)) << "a job still waits on its gate";
    gate->open();
    // The pause in the handed-on job makes it outlast the first pool's work, so a wait that missed
    // the second pool would return with the flag still false.
    ASSERT_TRUE(ThreadPool::waitAllQuiet(60));
    EXPECT_TRUE(handedOn->load()) << "quiet before the handed-on job ended";
}

}  // namespace
