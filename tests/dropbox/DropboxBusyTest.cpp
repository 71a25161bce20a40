// Rate-limit pacing on the fake clock: refusals of the last minute decide the
// spacing, each waiter takes its own slot before it sleeps.

#include "dropbox/client/DropboxBusy.h"
#include "foundation/concurrency/FakeClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace sonark::test::busy_test {

using dropbox::DropboxBusy;
using Level = DropboxBusy::Level;

// A single refusal within the minute is below the threshold, so two waits in a row both return at
// once and the fake clock records no sleep.
TEST(DropboxBusy, OneRefusalStaysCalm) {
    auto clock = std::make_shared<FakeClock>();
    DropboxBusy busy(clock);
    busy.noteRefusal();
    EXPECT_EQ(busy.level(clock->awake()), Level::calm);
    EXPECT_TRUE(busy.waitForSlot());
    EXPECT_TRUE(busy.waitForSlot());
    EXPECT_TRUE(clock->sleepLog().empty());
}

TEST(DropboxBusy, TwoRefusalsSpaceASecondWaiterBy150ms) {
    auto clock = std::make_shared<FakeClock>();
    DropboxBusy busy(clock);
    busy.noteRefusal();
    // Ten seconds apart keeps both refusals inside the same minute, which is what lifts the level
    // from calm to slow.
    clock->advance(10);
    busy.noteRefusal();
    EXPECT_EQ(busy.level(clock->awake()), Level::slow);
    EXPECT_TRUE(busy.waitForSlot());  // the first leaves at once
    // The second wait sleeps on the fake clock, so it needs its own thread while this one moves
    // the time.
    std::thread second([&] { EXPECT_TRUE(busy.waitForSlot()); });
    // Advancing before the sleeper has registered would let it find its slot already due, and the
    // sleep log would stay empty.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.15);
    second.join();
    ASSERT_EQ(clock->sleepLog().size(), 1u);
    EXPECT_NEAR(clock->sleepLog()[0], 0.15, 1e-9);
}

TEST(DropboxBusy, FiveRefusalsGiveSlots600msApart) {
    auto clock = std::make_shared<FakeClock>();
    DropboxBusy busy(clock);
    // The refusals lie 0, 1, 2, 3 and 4 seconds back, so all five count at the query's now.
    for (int i = 0; i < 5; ++i) busy.noteRefusal(clock->awake() - i);
    const double now = clock->awake();
    EXPECT_EQ(busy.level(now), Level::slowest);
    // reserveSlot returns the delay instead of sleeping. With now held still, successive calls
    // give 0, 0.6 and 1.2, because each one books the next slot.
    EXPECT_DOUBLE_EQ(busy.reserveSlot(now), 0);
    EXPECT_NEAR(busy.reserveSlot(now), 0.6, 1e-9);
    EXPECT_NEAR(busy.reserveSlot(now), 1.2, 1e-9);
    // A refusal later than the query's now does not count for it.
    DropboxBusy future(clock);
    future.noteRefusal(now + 5);
    future.noteRefusal(now + 5);
    EXPECT_EQ(future.level(now), Level::calm);
}

TEST(DropboxBusy, RefusalsOlderThanAMinuteNoLongerCount) {
    auto clock = std::make_shared<FakeClock>();
    DropboxBusy busy(clock);
    for (int i = 0; i < 5; ++i) busy.noteRefusal();
    // The window excludes its far end: at an age of 59.9 s the refusals count, at exactly 60 s
    // they are gone.
    EXPECT_EQ(busy.level(clock->awake() + 59.9), Level::slowest);
    EXPECT_EQ(busy.level(clock->awake() + 60), Level::calm);
    clock->advance(61);
    // The five old refusals are 61 s back, so this one stands alone and one refusal is calm.
    busy.noteRefusal();
    EXPECT_EQ(busy.level(clock->awake()), Level::calm);
    EXPECT_DOUBLE_EQ(busy.reserveSlot(clock->awake()), 0);
}

TEST(DropboxBusy, CalendarJumpsDoNotMovePacing) {
    auto clock = std::make_shared<FakeClock>();
    DropboxBusy busy(clock);
    busy.noteRefusal();
    busy.noteRefusal();
    // Pacing reads awake(), so moving the wall clock by an hour either way must neither expire
    // refusals nor add any.
    clock->setWall(clock->wall() + 3600);  // set ahead an hour
    EXPECT_EQ(busy.level(clock->awake()), Level::slow);
    clock->setWall(clock->wall() - 7200);
    EXPECT_EQ(busy.level(clock->awake()), Level::slow);
}

TEST(DropboxBusy, StoppedSleeperEndsAndKeepsItsSlot) {
    auto clock = std::make_shared<FakeClock>();
    DropboxBusy busy(clock);
    for (int i = 0; i < 5; ++i) busy.noteRefusal();
    EXPECT_TRUE(busy.waitForSlot());
    std::stop_source stop;
    bool result = true;
    std::thread sleeper([&] { result = busy.waitForSlot(stop.get_token()); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    stop.request_stop();
    // Joining first makes the thread's write to the plain bool visible before it is read.
    sleeper.join();
    EXPECT_FALSE(result);
    // The stopped waiter's slot (0.6) stays taken: the next one is at 1.2.
    EXPECT_NEAR(busy.reserveSlot(clock->awake()), 1.2, 1e-9);
}

}  // namespace sonark::test::busy_test
