/*
 * Checks who the turn gate lets in, in what order, and how long the playback hold lasts. The turn
 * tests queue askers on other threads or by callback, confirm through waiting() that they are in
 * line, then free a turn by dropping or giving back a Turn, or widen the limit, and read held().
 * Tests on the fake clock move time by hand, so a timed look or an expiry comes due only when a
 * test advances it. The playback tests share one Traffic object, so their fixture resets it around
 * each test.
 */
#include "foundation/Journal.h"
#include "foundation/concurrency/Traffic.h"
#include "foundation/concurrency/Turns.h"

#include "ConcurrencyTestKit.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace sonark {
namespace {

using testkit::eventually;
using testkit::finishes;
using testkit::isReady;

TEST(Turns, AdmitsInAskingOrderUpToTheSize) {
    auto turns = Turns::make(2);
    auto a = turns->acquire();
    auto b = turns->acquire();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(turns->held(), 2);

    std::mutex lock;
    std::vector<int> order;
    std::vector<std::future<void>> later;
    for (int i = 0; i < 3; ++i) {
        later.push_back(std::async(std::launch::async, [&, i] {
            // Declared before the guard and so destroyed after it: the number is recorded and the
            // lock released before this turn passes to the next waiter.
            auto turn = turns->acquire();
            std::lock_guard guard(lock);
            order.push_back(i);
        }));
        // Each asker must be in line before the next thread starts, or the threads could reach the
        // gate in another order than i.
        ASSERT_TRUE(eventually([&] { return turns->waiting() == i + 1; }));
    }
    // With b held, one turn passes from waiter to waiter in asking order; a
    // turn given back while a later waiter is admitted but not yet recorded
    // would let the next one overtake it in the record, not in the turns.
    a->giveBack();
    ASSERT_TRUE(finishes(later[0]));
    ASSERT_TRUE(finishes(later[1]));
    // 0 and 1 are recorded by now, so the second free turn can reach nobody but 2.
    b.reset();
    for (auto& f : later) ASSERT_TRUE(finishes(f));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(turns->held(), 0);
}

TEST(Turns, AStoppedWaiterHoldsNoTurnAndTheOthersKeepTheirPlace) {
    auto turns = Turns::make(1);
    auto first = turns->acquire();
    std::stop_source stop;
    // The temporary optional dies with the return expression, so a turn gained here is given back
    // before the future is ready.
    auto stopped = std::async(std::launch::async, [&] { return turns->acquire(stop.get_token()).has_value(); });
    ASSERT_TRUE(eventually([&] { return turns->waiting() == 1; }));
    auto next = std::async(std::launch::async, [&] { return turns->acquire().has_value(); });
    ASSERT_TRUE(eventually([&] { return turns->waiting() == 2; }));
    stop.request_stop();
    ASSERT_TRUE(finishes(stopped));
    EXPECT_FALSE(stopped.get());
    // The one turn is still with first, so a waiter leaving the line must not let the one behind
    // it in.
    EXPECT_FALSE(isReady(next));
    first.reset();
    ASSERT_TRUE(finishes(next));
    EXPECT_TRUE(next.get());
    EXPECT_EQ(turns->held(), 0);  // the turn of `next` went with its optional
}

TEST(Turns, TheLimitNarrowsTheGateAndGivingBackNeverGoesBelowZero) {
    std::atomic<int> limit{0};  // below 1 counts as 1
    auto turns = Turns::make(3, [&] { return limit.load(); });
    auto one = turns->acquire();
    auto blocked = std::async(std::launch::async, [&] { return turns->acquire(); });
    ASSERT_TRUE(eventually([&] { return turns->waiting() == 1; }));
    limit = 3;
    // Makes the gate read the raised limit now, without a turn being given back.
    turns->admit();
    ASSERT_TRUE(finishes(blocked));
    // The future still stores the granted optional, so its turn counts beside one.
    EXPECT_EQ(turns->held(), 2);
    turns->giveBack();
    turns->giveBack();
    // Two turns were out, so the count goes 2, 1, 0 and this call must leave it at 0.
    turns->giveBack();
    EXPECT_EQ(turns->held(), 0);
}

TEST(Turns, QueuedAsksAreGrantedInOrderAndAWithdrawnOneNever) {
    auto turns = Turns::make(1);
    std::vector<int> granted;
    std::vector<Turns::Turn> held;
    const auto ask = [&](int n) {
        return turns->enqueue([&, n](Turns::Turn turn) {
            granted.push_back(n);
            // Keeping the Turn is what holds the gate shut; dropped here, it would pass on to the
            // next ask at once.
            held.push_back(std::move(turn));
        });
    };
    // The gate is free, so this callback runs without a wait, while the three asks after it stay
    // in line until a turn comes back.
    ask(1);
    ask(2);
    const auto third = ask(3);
    ask(4);
    EXPECT_EQ(granted, (std::vector<int>{1}));
    EXPECT_TRUE(turns->withdraw(third));
    held.front().giveBack();
    EXPECT_EQ(granted, (std::vector<int>{1, 2}));
    held.back().giveBack();
    // With 3 withdrawn from the middle of the line, the turn 2 gave back goes to 4.
    EXPECT_EQ(granted, (std::vector<int>{1, 2, 4}));
    EXPECT_FALSE(turns->withdraw(third));
    // Only 4 still has a turn out; destroying its Turn gives it back.
    held.clear();
    EXPECT_EQ(turns->held(), 0);
}

TEST(Turns, AWaiterGrantedBeforeItsStopKeepsTheTurn) {
    auto turns = Turns::make(1);
    auto first = turns->acquire();
    std::stop_source stop;
    auto later = std::async(std::launch::async, [&] { return turns->acquire(stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return turns->waiting() == 1; }));
    first.reset();
    ASSERT_TRUE(finishes(later));
    // The thread has finished, so the grant surely came first and this stop must not take the turn
    // away.
    stop.request_stop();
    auto turn = later.get();
    ASSERT_TRUE(turn.has_value());
    EXPECT_EQ(turns->held(), 1);
    turn.reset();
    EXPECT_EQ(turns->held(), 0);
}

TEST(Turns, TheLimitIsKeptBetweenOneTurnAndTheSize) {
    struct Case {
        const char* what;
        int size;
        int limit;
        int turns;
    };
    const std::vector<Case> cases{
        {"a limit of 0 still gives one", 4, 0, 1},
        {"a negative limit still gives one", 4, -3, 1},
        {"a limit within the size", 4, 2, 2},
        {"a limit above the size gives the size", 3, 9, 3},
    };
    for (const Case& c : cases) {
        auto turns = Turns::make(c.size, [limit = c.limit] { return limit; });
        // The turns are kept here so that none comes back during the loop. Once the gate is full,
        // the stop already asked makes acquire answer nothing instead of blocking, which ends the
        // count.
        std::vector<Turns::Turn> held;
        std::stop_source stopped;
        stopped.request_stop();
        // A stop asked before the call only matters when no turn is free.
        while (auto turn = turns->acquire(stopped.get_token())) held.push_back(std::move(*turn));
        EXPECT_EQ(int(held.size()), c.turns) << c.what;
    }
}

// A limit that widens while nobody gives a turn back, on the kit's fake clock.
class TurnsLooking : public testkit::VirtualTime {};

TEST_F(TurnsLooking, ARisingLimitAdmitsTheWaitersAtTheNextLookWithOneLookPending) {
    std::atomic<int> limit{1};
    auto turns = Turns::make(3, [&] { return limit.load(); });
    auto held = turns->acquire();
    std::vector<std::future<std::optional<Turns::Turn>>> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(std::async(std::launch::async, [&] { return turns->acquire(); }));
        ASSERT_TRUE(eventually([&] { return turns->waiting() == i + 1; }));
    }
    // Still 1: each look finds the gate full and leaves the next one pending.
    for (int look = 0; look < 2; ++look) {
        // The look must be asleep before time moves, or the advance would pass before its sleep
        // began.
        ASSERT_TRUE(clock->waitForSleepers(1));
        // Two threads wait but only one sleeper exists: the waiters share a single look.
        EXPECT_EQ(clock->sleepers(), 1u);
        clock->advance(Turns::recheckSeconds);
    }
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(turns->waiting(), 2);
    limit = 3;
    // Half the interval is too early for the pending look, so the raised limit goes unnoticed. The
    // second half completes it, and one look admits both waiters: 1 + 2 = 3 held.
    clock->advance(Turns::recheckSeconds / 2);
    EXPECT_EQ(turns->waiting(), 2);
    clock->advance(Turns::recheckSeconds / 2);
    for (auto& w : waiting) ASSERT_TRUE(finishes(w));
    EXPECT_EQ(turns->held(), 3);
    // Two looks that found the gate full and the one that admitted make three sleeps.
    EXPECT_EQ(clock->sleepLog(), (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(clock->sleepers(), 0u);  // nobody waits: no look is left pending
}

TEST_F(TurnsLooking, AQueuedAskIsAdmittedByTheLookToo) {
    std::atomic<int> limit{1};
    auto turns = Turns::make(2, [&] { return limit.load(); });
    auto held = turns->acquire();
    std::promise<Turns::Turn> granted;
    turns->enqueue([&](Turns::Turn turn) { granted.set_value(std::move(turn)); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    limit = 2;
    // held stays alive, so no turn comes back and only the timed look can grant the ask.
    clock->advance(Turns::recheckSeconds);
    auto turn = granted.get_future();
    ASSERT_TRUE(finishes(turn));
    EXPECT_EQ(turns->held(), 2);
}

TEST_F(TurnsLooking, AGateWithoutALimitNeverSleeps) {
    auto turns = Turns::make(1);
    auto held = turns->acquire();
    auto later = std::async(std::launch::async, [&] { return turns->acquire(); });
    ASSERT_TRUE(eventually([&] { return turns->waiting() == 1; }));
    turns->enqueue([](Turns::Turn) {});
    held.reset();
    ASSERT_TRUE(finishes(later));
    // The thread's waiter was first in line; giving its turn back grants the queued ask, whose
    // callback drops the turn at once, so the count ends at 0.
    later.get().reset();
    EXPECT_EQ(turns->held(), 0);
    EXPECT_TRUE(clock->sleepLog().empty());
}

// The playback hold, on the kit's fake clock.
class PlayHold : public testkit::VirtualTime {
protected:
    void SetUp() override { Traffic::shared().reset(); }
    void TearDown() override {
        Traffic::shared().reset();
        // A counts function set by one test must not answer for the starts of the next.
        Traffic::shared().setPoolCounts({});
    }
    test::JournalRecorder journal;
};

TEST_F(PlayHold, TwoStartsJournalOnceAndAnEndLingersThreeSeconds) {
    Traffic& traffic = Traffic::shared();
    traffic.setPoolCounts([] { return std::pair<int, int>{2, 5}; });
    traffic.startPlayHold();
    clock->advance(10);
    traffic.startPlayHold();
    // The second start renews the hold in full: 600 s from now, not the 590 left of the first.
    EXPECT_DOUBLE_EQ(traffic.remaining(), 600);
    auto lines = journal.named("dropbox.playHold");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(journalLine("t", "dropbox.playHold", lines[0]), "t dropbox.playHold linksHeld=2 on=yes waiting=5");

    traffic.endPlayHold();
    lines = journal.named("dropbox.playHold");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(journalLine("t", "dropbox.playHold", lines[1]), "t dropbox.playHold lingerS=3 on=no");
    // The linger is 3 s: still on after 2, over after 2 + 2 = 4.
    clock->advance(2);
    EXPECT_TRUE(traffic.active());
    clock->advance(2);
    EXPECT_FALSE(traffic.active());
}

TEST_F(PlayHold, AnEndWithoutAHoldDoesNothingAndTheCalendarClockDoesNotCount) {
    Traffic& traffic = Traffic::shared();
    traffic.endPlayHold();
    EXPECT_TRUE(journal.named("dropbox.playHold").empty());
    EXPECT_FALSE(traffic.active());

    traffic.startPlayHold();
    clock->setWall(clock->wall() - 3600);  // the clock set back an hour
    // Measured on the calendar clock, the hold would now last an hour longer; it still ends
    // between 599 and 601 s of awake time.
    clock->advance(599);
    EXPECT_TRUE(traffic.active());
    clock->advance(2);
    EXPECT_FALSE(traffic.active());
    // Running out adds no line: the one found is from the start.
    EXPECT_EQ(journal.named("dropbox.playHold").size(), 1u);
}

TEST_F(PlayHold, AStartDuringTheLingerIsARenewalAndAnEndThereLingersAgain) {
    Traffic& traffic = Traffic::shared();
    traffic.startPlayHold();
    traffic.endPlayHold();
    clock->advance(2);
    traffic.endPlayHold();  // resets the linger to 3 s from now
    // This is 4 s after the first end but only 2 s after the second, so the hold is still on.
    clock->advance(2);
    EXPECT_TRUE(traffic.active());
    traffic.startPlayHold();  // still active: no line
    EXPECT_DOUBLE_EQ(traffic.remaining(), 600);
    // One line from the start and one from each of the two ends.
    EXPECT_EQ(journal.named("dropbox.playHold").size(), 3u);
}

}  // namespace
}  // namespace sonark
