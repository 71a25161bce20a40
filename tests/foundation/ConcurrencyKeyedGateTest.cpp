/*
 * Checks a gate that lets one holder at a time have each key and serves the waiters of a key in
 * arrival order. Tests hold a key on their own thread, queue named waiters through the fixture,
 * then release and compare the order in which the names were noted. A Holder gives its key up on
 * release or destruction, and an empty one means the wait was stopped.
 */
#include "ConcurrencyTestKit.h"

#include "foundation/concurrency/KeyedGate.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace sonark;
using namespace sonark::testkit;

namespace {

// Waiters on their own threads, each noting its name once it holds its key and
// giving the key up straight after.
class KeyedGateTest : public ::testing::Test {
protected:
    // Declared before the waiters so that it is destroyed after them: a future from std::async
    // blocks in its destructor until its thread has ended, and that thread still uses the gate,
    // the lock and the order.
    KeyedGate gate;
    std::mutex lock;
    std::vector<std::string> order;  // under lock
    std::vector<std::future<bool>> waiters;

    // The key must already be held; with a free key the waiter would not queue and the check at
    // the end would fail.
    void wait(const QString& key, const std::string& name, std::stop_token stop = {}) {
        const int queued = gate.waiting(key);
        waiters.push_back(std::async(std::launch::async, [=, this] {
            // Outlives the guard below, so the name is noted while the key is still held and the
            // list shows the true order of grants.
            KeyedGate::Holder holder = gate.acquire(key, stop);
            if (!holder) return false;
            std::lock_guard guard(lock);
            order.push_back(name);
            return true;
        }));
        // Returns only once the waiter is in the queue. Without this, two calls in a row could
        // queue in either order.
        ASSERT_TRUE(eventually([&] { return gate.waiting(key) == queued + 1; }));
    }

    std::vector<std::string> granted() {
        std::lock_guard guard(lock);
        return order;
    }
};

TEST_F(KeyedGateTest, waitersOfOneKeyAreServedInArrivalOrder) {
    KeyedGate::Holder first = gate.acquire("a");
    ASSERT_TRUE(first);
    wait("a", "A");
    wait("a", "B");
    wait("a", "C");
    EXPECT_TRUE(granted().empty());
    first.release();
    for (auto& w : waiters) ASSERT_TRUE(finishes(w));
    EXPECT_EQ(granted(), (std::vector<std::string>{"A", "B", "C"}));
    // A future becomes ready after the waiter's locals are gone, so the last key has been given up
    // by now.
    EXPECT_FALSE(gate.isHeld("a"));
    EXPECT_EQ(gate.waiting("a"), 0);
}

TEST_F(KeyedGateTest, otherKeysNeverWait) {
    KeyedGate::Holder a = gate.acquire("a");
    wait("a", "queued");
    // Runs on the test's own thread, so a gate that shared one queue between keys would hang here.
    KeyedGate::Holder b = gate.acquire("b");
    EXPECT_TRUE(b);
    EXPECT_TRUE(gate.isHeld("a"));
    EXPECT_TRUE(gate.isHeld("b"));
    a.release();
    ASSERT_TRUE(finishes(waiters[0]));
    EXPECT_TRUE(gate.isHeld("b"));
}

TEST_F(KeyedGateTest, releasingAKeyNobodyHoldsChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(KeyedGate&)> act;
    };
    const std::vector<Case> cases = {
        {"a free key", [](KeyedGate& g) { g.release("free"); }},
        {"a holder released twice after the key moved on",
         [](KeyedGate& g) {
             KeyedGate::Holder h = g.acquire("free");
             h.release();
             h.release();
         }},
        {"an empty holder", [](KeyedGate&) { KeyedGate::Holder().release(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedGate g;
        KeyedGate::Holder other = g.acquire("other");
        c.act(g);
        EXPECT_FALSE(g.isHeld("free"));
        EXPECT_TRUE(g.isHeld("other"));
        // Taking the key afterwards shows that the stray release left no state behind.
        KeyedGate::Holder again = g.acquire("free");
        EXPECT_TRUE(again);
    }
}

TEST_F(KeyedGateTest, aStaleHolderCannotFreeTheKeyOfTheNextOne) {
    KeyedGate::Holder first = gate.acquire("a");
    KeyedGate::Holder moved = std::move(first);
    first.release();  // moved-from: holds nothing
    EXPECT_TRUE(gate.isHeld("a"));
    moved.release();
    KeyedGate::Holder next = gate.acquire("a");
    // This holder gave the key up earlier, so a second release must not touch the key that next
    // now has.
    moved.release();
    EXPECT_TRUE(gate.isHeld("a"));
}

TEST_F(KeyedGateTest, aStoppedWaiterLeavesHoldingNothingAndTheOthersKeepTheirOrder) {
    KeyedGate::Holder first = gate.acquire("a");
    std::stop_source stopB;
    wait("a", "A");
    wait("a", "B", stopB.get_token());
    wait("a", "C");
    stopB.request_stop();
    ASSERT_TRUE(finishes(waiters[1]));
    // get() uses the future up, so only the waiters at 0 and 2 are waited for afterwards.
    EXPECT_FALSE(waiters[1].get());
    EXPECT_EQ(gate.waiting("a"), 2);
    first.release();
    ASSERT_TRUE(finishes(waiters[0]));
    ASSERT_TRUE(finishes(waiters[2]));
    EXPECT_EQ(granted(), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(gate.isHeld("a"));
}

TEST_F(KeyedGateTest, aStopBeforeTheCallOnlyMattersWhenTheKeyIsHeld) {
    std::stop_source stopped;
    stopped.request_stop();
    KeyedGate::Holder free = gate.acquire("a", stopped.get_token());
    EXPECT_TRUE(free);
    // Would block forever if the stop were not noticed, since the holder is on this same thread.
    KeyedGate::Holder busy = gate.acquire("a", stopped.get_token());
    EXPECT_FALSE(busy);
    EXPECT_EQ(gate.waiting("a"), 0);
}

TEST_F(KeyedGateTest, theKeyIsGivenUpWhenTheWorkThrows) {
    EXPECT_THROW(
        {
            KeyedGate::Holder h = gate.acquire("a");
            throw std::runtime_error("read failed");
        },
        std::runtime_error);
    // Unwinding destroyed the holder, and that alone freed the key.
    EXPECT_FALSE(gate.isHeld("a"));
}

}  // namespace
