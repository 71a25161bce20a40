#include "ConcurrencyTestKit.h"

#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"
#include "foundation/concurrency/SleepAwake.h"

#include <gmock/gmock.h>

using namespace sonark;
using namespace sonark::testkit;
using ::testing::ElementsAre;

namespace {

class SleepAwakeTest : public VirtualTime {
protected:
    // Runs sleepAwake on another thread; answers the awake time it ended at.
    std::future<double> startSleep(double seconds, std::stop_token stop = {}) {
        return std::async(std::launch::async, [this, seconds, stop] {
            sleepAwake(seconds, stop);
            return clock->awake();
        });
    }
};

TEST_F(SleepAwakeTest, sleepsInStepsOfAtMostOneSecond) {
    const double start = clock->awake();
    auto sleeping = startSleep(2.5);
    ASSERT_TRUE(clock->advanceInSteps(2.5, 0.5));
    ASSERT_TRUE(finishes(sleeping));
    EXPECT_DOUBLE_EQ(sleeping.get() - start, 2.5);
    EXPECT_THAT(clock->sleepLog(), ElementsAre(1.0, 1.0, 0.5));
}

TEST_F(SleepAwakeTest, zeroOrLessReturnsAtOnceWithoutSleeping) {
    for (double seconds : {0.0, -3.0}) {
        sleepAwake(seconds);
        std::stop_source stopped;
        stopped.request_stop();
        sleepAwake(seconds, stopped.get_token());  // nothing left to stop
    }
    EXPECT_TRUE(clock->sleepLog().empty());
}

TEST_F(SleepAwakeTest, aSleepOfTheMachineGivesTheFullTimeAgainAfterWaking) {
    auto sleeping = startSleep(10);
    ASSERT_TRUE(clock->advanceInSteps(4, 1.0));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->sleepMachine(60);
    const double woke = clock->awake();
    // Nine and a half more seconds would have ended the first count.
    ASSERT_TRUE(clock->advanceInSteps(10, 0.5));
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_FALSE(isReady(sleeping));
    // The sleep is noticed at the first check after waking, at most a step in.
    ASSERT_TRUE(clock->advanceInSteps(1, 0.5));
    ASSERT_TRUE(finishes(sleeping));
    const double afterWaking = sleeping.get() - woke;
    EXPECT_GE(afterWaking, 10.0);
    EXPECT_LE(afterWaking, 11.0);
}

TEST_F(SleepAwakeTest, shortNapsAndCalendarChangesDoNotRestartTheCount) {
    // Sleep is told by the boot clock pulling ahead of awake time, not by the
    // calendar, which a time server may set at any moment.
    const double start = clock->awake();
    auto sleeping = startSleep(3);
    ASSERT_TRUE(clock->advanceInSteps(1, 1.0));
    clock->setWall(clock->wall() + 3600);
    clock->sleepMachine(1.5);
    ASSERT_TRUE(clock->advanceInSteps(2, 1.0));
    ASSERT_TRUE(finishes(sleeping));
    EXPECT_DOUBLE_EQ(sleeping.get() - start, 3.0);
}

TEST_F(SleepAwakeTest, stoppingEndsTheWaitWithinTheCurrentStep) {
    std::stop_source stop;
    const double start = clock->awake();
    auto sleeping = std::async(std::launch::async, [&] {
        EXPECT_THROW(sleepAwake(10, stop.get_token()), CancellationError);
        return clock->awake();
    });
    ASSERT_TRUE(clock->advanceInSteps(2.5, 0.5));
    ASSERT_TRUE(clock->waitForSleepers(1));
    stop.request_stop();
    ASSERT_TRUE(finishes(sleeping));
    EXPECT_DOUBLE_EQ(sleeping.get() - start, 2.5);
}

TEST_F(SleepAwakeTest, withoutATokenItFollowsTheStopOfTheWorkItRunsFor) {
    std::stop_source stop;
    auto sleeping = std::async(std::launch::async, [&] {
        CurrentStopBinding binding(stop.get_token());
        EXPECT_THROW(sleepAwake(10), CancellationError);
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    stop.request_stop();
    ASSERT_TRUE(finishes(sleeping));
    EXPECT_FALSE(currentStop().stop_possible());
}

// The system clock: readings and the real wait, without timing anything.
TEST(SystemClockTest, readsTheThreeClocksAndWaitsUntilStopped) {
    auto clock = Clock::system();
    const double a = clock->awake();
    EXPECT_GE(clock->awake(), a);
    EXPECT_GE(clock->slept(), 0.0);
    EXPECT_GT(clock->wall(), 1.6e9);

    EXPECT_TRUE(clock->sleep(0.0, {}));
    EXPECT_TRUE(clock->sleep(0.001, {}));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(clock->sleep(60, stopped.get_token()));

    std::stop_source stop;
    auto sleeping = std::async(std::launch::async, [&] { return clock->sleep(3600, stop.get_token()); });
    stop.request_stop();
    ASSERT_TRUE(finishes(sleeping));
    EXPECT_FALSE(sleeping.get());
}

}  // namespace
