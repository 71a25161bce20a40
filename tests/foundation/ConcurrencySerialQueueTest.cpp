/*
 * Drives SerialQueue from the test thread and reads results back through sync, which runs a job on
 * the queue's thread and hands over its value. Jobs run in order, so sync is also a barrier: what
 * was posted before it has finished when it answers. Timers follow the fake clock, and a test
 * waits until the queue sleeps on that clock before moving it.
 */
#include "foundation/concurrency/SerialQueue.h"

#include "ConcurrencyTestKit.h"

#include <pthread.h>

#include <string>
#include <vector>

namespace sonark {
namespace {

using namespace testkit;

// The clock override is a member of the base, so it outlives a queue that is local to a test body.
class SerialQueueTest : public VirtualTime {};

TEST_F(SerialQueueTest, PostsRunInOrderOnOneNamedThread) {
    SerialQueue queue(QStringLiteral("dropbox-stream"));
    std::vector<int> order;  // the queue's alone until the sync below
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    const std::string name = queue.sync([] {
        // Linux keeps 15 characters of a thread name plus the terminator, so the 14 of
        // dropbox-stream fit uncut.
        char buffer[16] = {};
        ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
        return std::string(buffer);
    });
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 100);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(name, "dropbox-stream");
}

TEST_F(SerialQueueTest, SyncAnswersTheValueOrTheExceptionAndIsRefusedOnTheQueue) {
    SerialQueue queue(QStringLiteral("q"));
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
    // A nested sync would wait for a job that cannot start until the current one ends. The
    // exception is caught inside the job, so the outer sync can answer normally.
    const bool refused = queue.sync([&] {
        try {
            queue.sync([] { return 1; });
            return false;
        } catch (const SerialQueue::Refused&) {
            return true;
        }
    });
    EXPECT_TRUE(refused);
    // A job that throws is dropped; the queue lives on.
    queue.post([] { throw std::runtime_error("dropped"); });
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST_F(SerialQueueTest, TimersFireInVirtualTimeInDueOrder) {
    SerialQueue queue(QStringLiteral("q"));
    std::vector<std::string> fired;  // the queue's alone
    // The timer asked second is due first, and the two due at 2.0 must keep the order they were
    // asked in.
    queue.after(2.0, [&] { fired.push_back("b"); });
    queue.after(1.0, [&] { fired.push_back("a"); });
    queue.after(2.0, [&] { fired.push_back("c"); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_TRUE(queue.sync([&] { return fired.empty(); }));

    clock->advance(1.0);
    EXPECT_EQ(queue.sync([&] { return fired; }), (std::vector<std::string>{"a"}));
    ASSERT_TRUE(clock->waitForSleepers(1));
    // This makes 1.5 in all, short of 2.0, so only the first timer has fired; the next half second
    // reaches the other two.
    clock->advance(0.5);
    EXPECT_EQ(queue.sync([&] { return fired.size(); }), 1u);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    EXPECT_EQ(queue.sync([&] { return fired; }), (std::vector<std::string>{"a", "b", "c"}));

    // An earlier timer asked while the queue sleeps for a later one.
    queue.after(10.0, [&] { fired.push_back("late"); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Asked at 2.0, this one is due at 2.5 and the late one at 12.0, so the queue has to cut its
    // current sleep short.
    queue.after(0.5, [&] { fired.push_back("soon"); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    EXPECT_EQ(queue.sync([&] { return fired.back(); }), "soon");
    // A calendar change moves no timer.
    clock->setWall(clock->wall() + 3600);
    EXPECT_EQ(queue.sync([&] { return fired.back(); }), "soon");
}

TEST_F(SerialQueueTest, DestroyingTheQueueDropsWhatIsPendingAndMayHappenOnItsOwnThread) {
    auto fired = std::make_shared<std::atomic<int>>(0);
    {
        SerialQueue queue(QStringLiteral("q"));
        queue.after(1.0, [fired] { ++*fired; });
        ASSERT_TRUE(clock->waitForSleepers(1));
    }
    clock->advance(5.0);
    EXPECT_EQ(*fired, 0);

    // The last owner lets go inside a job of the queue itself.
    auto owned = std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>(QStringLiteral("q")));
    std::promise<void> gone;
    (*owned)->post([owned, &gone]() mutable {
        // The job holds its own share of the outer pointer, so the reset below cannot free it
        // early. The queue's destructor runs here on the queue's own thread, and gone is set only
        // if it returns.
        owned->reset();
        gone.set_value();
    });
    auto done = gone.get_future();
    owned.reset();
    EXPECT_TRUE(finishes(done));
}

}  // namespace
}  // namespace sonark
