#include "foundation/concurrency/FetchClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace sonark;

namespace {

struct Case {
    std::string name;
    std::function<void(FetchClock&)> steps;  // made at 100
    double limit;
    double upAt;  // the moment deadline() reaches 0
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FetchClockDeadlineTest : public ::testing::TestWithParam<Case> {};

TEST_P(FetchClockDeadlineTest, timeIsUpWhenExpected) {
    const Case& c = GetParam();
    FetchClock clock(100);
    c.steps(clock);
    EXPECT_DOUBLE_EQ(clock.deadline(c.upAt, c.limit), 0.0);
    EXPECT_GT(clock.deadline(c.upAt - 0.5, c.limit), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchClockDeadlineTest,
    ::testing::Values(
        // Never begun: only the whole call's bound, twice the limit from asked.
        Case{"neverBegun", [](FetchClock&) {}, 30, 160},
        // In line from 100 to 140: asked and began move to 140; begun part 140 + 30.
        Case{"waitedInLine", [](FetchClock& c) { c.enterLine(100); c.leaveLine(140); }, 30, 170},
        // Ten seconds in line then begun at once: ten seconds after leaving.
        Case{"tenAfterLeaving", [](FetchClock& c) { c.enterLine(100); c.leaveLine(130); }, 10, 140},
        // An allowance above the limit: 500 s from began...
        Case{"allowanceFromBegan", [](FetchClock& c) { c.raiseAllowed(500); c.leaveLine(100); }, 30, 600},
        // ...and 1,000 s from asked while not begun.
        Case{"allowanceFromAsked", [](FetchClock& c) { c.raiseAllowed(500); }, 30, 1100},
        // Allowance 25 over limit 10: 25 from began, 50 from asked.
        Case{"allowanceBeganLate", [](FetchClock& c) { c.raiseAllowed(25); c.leaveLine(130); }, 10, 150},
        // The allowance is never lowered.
        Case{"neverLowered", [](FetchClock& c) { c.raiseAllowed(50); c.raiseAllowed(20); }, 10, 200},
        // An excuse after beginning moves both marks.
        Case{"excusedAfterBegun", [](FetchClock& c) { c.leaveLine(100); c.excuse(10); }, 30, 140},
        // An excuse before beginning (or of no time) changes nothing.
        Case{"excusedBeforeBegun", [](FetchClock& c) { c.excuse(10); c.leaveLine(100); c.excuse(-5); }, 30, 130},
        // Entering the line after beginning changes nothing: the clock runs on.
        Case{"lineAfterBegun", [](FetchClock& c) { c.leaveLine(100); c.enterLine(110); }, 30, 130},
        // A second entry keeps the first time.
        Case{"enteredTwice", [](FetchClock& c) { c.enterLine(100); c.enterLine(120); c.leaveLine(140); }, 30, 170},
        // After a sleep of the machine every mark moves to the waking.
        Case{"restartedAfterSleep", [](FetchClock& c) { c.leaveLine(100); c.start(500); }, 30, 530}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FetchClockTest, standsStillWhileInLine) {
    FetchClock clock(100);
    clock.enterLine(100);
    for (double now : {100.0, 160.0, 10000.0})
        EXPECT_EQ(clock.deadline(now, 30), 30);
    clock.start(200);  // a sleep while in line keeps it in line, from the waking
    EXPECT_EQ(clock.marks().inLine, std::optional<double>(200));
    EXPECT_EQ(clock.deadline(5000, 30), 30);
}

TEST(FetchClockTest, leavingTheLineMarksTheBeginningOnce) {
    FetchClock clock(100);
    clock.enterLine(110);
    clock.leaveLine(120);
    auto marks = clock.marks();
    EXPECT_EQ(marks.asked, 110);
    EXPECT_EQ(marks.began, std::optional<double>(120));
    EXPECT_FALSE(marks.inLine.has_value());
    clock.leaveLine(150);
    EXPECT_EQ(clock.marks().began, std::optional<double>(120));
}

TEST(FetchClockTest, lockedRunsAReadingAndAChangeAsOneStep) {
    FetchClock clock(100);
    clock.leaveLine(100);
    const double raisedTo = clock.locked([](FetchClock::Marks& m) {
        m.raiseAllowed(std::min(130.0 - *m.began + 120, 7230.0));
        return m.allowed;
    });
    EXPECT_EQ(raisedTo, 150);
}

}  // namespace
