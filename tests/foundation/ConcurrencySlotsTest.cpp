/*
 * Checks in which order Slots serves its waiters, what a fired CancelHub changes and how the
 * capacity bounds behave. The ordering tests take both slots on the test thread, line up waiters
 * one by one, then release a slot at a time and compare the names granted so far. A granted waiter
 * never releases its slot itself; the test thread does that.
 */
#include "ConcurrencyTestKit.h"

#include "foundation/concurrency/PerformanceCores.h"
#include "foundation/concurrency/Slots.h"

#include <string>
#include <vector>

using namespace sonark;
using namespace sonark::testkit;

namespace {

// Waiters on their own threads, queued in a known order, noting when granted.
class SlotsTest : public ::testing::Test {
protected:
    // Two slots, so two acquires by the test make every later one queue.
    std::shared_ptr<Slots> readSlots = Slots::make(2);
    std::mutex lock;
    std::vector<std::string> granted;  // under lock
    // Declared last to be destroyed first: the future of a std::async call waits for its thread,
    // which still uses lock and granted. Every waiter must be granted or cancelled before a test
    // ends, or teardown hangs.
    std::vector<std::future<bool>> waiters;

    void wait(const std::string& name, bool first, std::shared_ptr<CancelHub> hub = nullptr) {
        // Returning only once the line has grown by one fixes the order of the waiters. This holds
        // as long as nobody else joins or leaves the line meanwhile.
        const int queued = readSlots->waiting();
        waiters.push_back(std::async(std::launch::async, [=, this] {
            const bool ok = readSlots->acquire(hub, first);
            if (ok) {
                std::lock_guard guard(lock);
                granted.push_back(name);
            }
            return ok;
        }));
        ASSERT_TRUE(eventually([&] { return readSlots->waiting() == queued + 1; }));
    }

    std::vector<std::string> grants() {
        std::lock_guard guard(lock);
        return granted;
    }

    // The expected list is cumulative. Waiting on its size alone lets a wrong order fail in the
    // comparison instead of timing out.
    void releaseOneAndExpect(const std::vector<std::string>& expected) {
        readSlots->release();
        ASSERT_TRUE(eventually([&] { return grants().size() == expected.size(); }));
        EXPECT_EQ(grants(), expected);
    }
};

TEST_F(SlotsTest, waitersMarkedFirstAreServedBeforeTheOthers) {
    ASSERT_TRUE(readSlots->acquire());
    ASSERT_TRUE(readSlots->acquire());
    wait("A", false);
    wait("B", false);
    wait("C", true);
    releaseOneAndExpect({"C"});
    releaseOneAndExpect({"C", "A"});
    releaseOneAndExpect({"C", "A", "B"});
    // Five acquires less three releases leave two: each freed slot went straight to a waiter.
    EXPECT_EQ(readSlots->used(), 2);
}

TEST_F(SlotsTest, firstWaitersKeepTheirOrderAheadOfTheOthers) {
    ASSERT_TRUE(readSlots->acquire());
    ASSERT_TRUE(readSlots->acquire());
    wait("N", false);
    wait("F1", true);
    wait("F2", true);
    releaseOneAndExpect({"F1"});
    releaseOneAndExpect({"F1", "F2"});
    releaseOneAndExpect({"F1", "F2", "N"});
}

TEST_F(SlotsTest, aWaiterWhoseHubFiresGetsFalseAndTakesNoSlot) {
    ASSERT_TRUE(readSlots->acquire());
    ASSERT_TRUE(readSlots->acquire());
    auto hub = std::make_shared<CancelHub>();
    wait("A", false, hub);
    wait("B", false);
    hub->cancel();
    ASSERT_TRUE(finishes(waiters[0]));
    EXPECT_FALSE(waiters[0].get());
    EXPECT_EQ(readSlots->used(), 2);
    EXPECT_EQ(readSlots->waiting(), 1);
    // The waiter that gave up took its handler off the hub, which lives on in the test.
    EXPECT_EQ(hub->handlerCount(), 0);
    releaseOneAndExpect({"B"});
}

TEST_F(SlotsTest, aHubThatFiredBeforehandMattersOnlyWhenNoSlotIsFree) {
    auto hub = std::make_shared<CancelHub>();
    hub->cancel();
    EXPECT_TRUE(readSlots->acquire(hub));
    EXPECT_TRUE(readSlots->acquire(hub));
    // With both slots taken, the fired hub makes this return false at once instead of joining the
    // line.
    EXPECT_FALSE(readSlots->acquire(hub));
    EXPECT_EQ(readSlots->used(), 2);
    EXPECT_EQ(readSlots->waiting(), 0);
}

TEST_F(SlotsTest, capacityAndReleaseKeepTheirBounds) {
    readSlots->release();
    readSlots->release();
    EXPECT_EQ(readSlots->used(), 0);  // never below zero
    for (int n : {0, -4}) {
        readSlots->setCapacity(n);
        EXPECT_EQ(readSlots->capacity(), 1);
    }
    ASSERT_TRUE(readSlots->acquire());
    wait("A", false);
    wait("B", false);
    // Raising the capacity grants the waiters at once.
    readSlots->setCapacity(3);
    // Only the number is compared, since both waiters are granted together and may note their
    // names in either order.
    ASSERT_TRUE(eventually([&] { return grants().size() == 2; }));
    // Lowering it takes nothing back.
    readSlots->setCapacity(1);
    EXPECT_EQ(readSlots->used(), 3);
    readSlots->release();
    EXPECT_EQ(readSlots->used(), 2);
}

TEST_F(SlotsTest, aSlotIsNeverGrantedTwiceUnderContention) {
    constexpr int threads = 8, rounds = 100;
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                ASSERT_TRUE(readSlots->acquire(nullptr, i % 3 == 0));
                const int now = ++inside;
                int seen = most.load();
                // A failed exchange reloads seen, so the loop ends once the stored peak is at
                // least now. With now 2 and seen 1 it stores 2, unless another thread did so
                // first.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // Counting down before the release matters: the next holder could otherwise
                // overlap with this one and push the peak to 3.
                --inside;
                readSlots->release();
            }
        });
    for (auto& t : pool)
        t.join();
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(readSlots->used(), 0);
}

TEST(SharedSlotsTest, startsWithLanesPlusTwo) {
    const int capacity = Slots::shared()->capacity();
    EXPECT_GE(capacity, 4);
    EXPECT_LE(capacity, 12);
}

// The slots and the scan's lanes count the same performance cores.
TEST(SharedSlotsTest, isSizedByThePerformanceCoresTheLanesUse) {
    // Four cores give min(6, 10) + 2 = 8 slots; from eight cores on it stays at 12.
    EXPECT_EQ(Slots::defaultCapacity(), std::min(performanceCoreCount() + 2, 10) + 2);
}

}  // namespace
