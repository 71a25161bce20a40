/*
 * Plays refusals, time-outs, answers and pauses into a Governor and checks the window w it ends
 * with and the changes it reports. Times are passed into the calls as plain seconds, so no clock
 * runs and nothing sleeps. The table test describes its events with at and answers, and play turns
 * them into calls in the order given. The tests set fields such as w, lastCut and ceiling right
 * after construction to start from a chosen state, so these must be set before the first call.
 * Each table case and each further test has a governor of its own, so no state passes between
 * them.
 */
#include "dropbox/Governor.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace sonark::dropbox {
namespace {

using Why = Governor::Why;
using Change = Governor::Change;

// One thing that happens to the governor at a time t.
struct Event {
    enum class Op { certain, uncertain, timeout, answers, saturate, step, rest };
    Op op;
    double t;
    double ms = 0;  // answers: each answer's time
    int count = 1;  // answers: how many, all at t
};

Event at(Event::Op op, double t) { return {op, t}; }
Event answers(double t, int count, double ms) { return {Event::Op::answers, t, ms, count}; }

// Feeds the events in list order, without sorting them by time, and gathers the changes reported.
// An event that changes nothing leaves no entry, so an empty result means that the window was
// never reported as moved.
std::vector<Change> play(Governor& gov, const std::vector<Event>& events) {
    std::vector<Change> changes;
    for (const Event& e : events) {
        // Made anew for each event: answers and saturate assign nothing, and a change left from
        // the event before would be counted twice.
        std::optional<Change> change;
        switch (e.op) {
            case Event::Op::certain: change = gov.note429(e.t, true); break;
            case Event::Op::uncertain: change = gov.note429(e.t, false); break;
            case Event::Op::timeout: change = gov.noteTimeout(e.t); break;
            case Event::Op::answers:
                for (int i = 0; i < e.count; ++i) gov.noteAnswer(e.ms, e.t);
                break;
            case Event::Op::saturate: gov.saturated = true; break;
            case Event::Op::step: change = gov.step(e.t); break;
            case Event::Op::rest: change = gov.rest(e.t); break;
        }
        if (change) changes.push_back(*change);
    }
    return changes;
}

TEST(Governor, GrowsAndCutsAsTheAnswersSay) {
    using Op = Event::Op;
    struct Case {
        const char* what;
        double w;
        double lastCut;  // before the events
        std::vector<Event> events;
        std::vector<Change> changes;
        double endW;
        // Refusals counted in the epoch at the end; left empty where the case does not check it.
        std::optional<int> epoch429;
        std::optional<double> endLastCut;
    };
    // Taken from a fresh governor, so the cases hold whatever value stands for "no cut yet".
    const double never = Governor{}.lastCut;
    // The governor starts at 100, so a step at 102 ends an epoch of 2 s and one at 101.5 does not.
    // In the 2 % cases, 98 answers and 2 refusals make exactly 2 of 100, which is not enough for a
    // cut; 50 answers and 2 refusals are about 3.8 %. In the slow case the timer starts at 100,
    // cuts 24 to 19.2 at 105, starts again and cuts to 15.36 at 110. These are written as products
    // because changes are compared exactly, and a rounded literal could differ in the last bit.
    const std::vector<Case> cases{
        {"two certain refusals 1 s apart: one cut, and the epoch cannot grow",
         24, never,
         {at(Op::certain, 100), at(Op::certain, 101), answers(101.5, 10, 100), at(Op::saturate, 101.5)},
         {{24, 12, Why::refusal}}, 12, 2, 100},
        {"...nor does it at its end",
         24, never,
         {at(Op::certain, 100), at(Op::certain, 101), answers(101.5, 10, 100), at(Op::saturate, 101.5), at(Op::step, 102.5)},
         {{24, 12, Why::refusal}}, 12, 0, 100},
        {"a cut to where w already is: no note, yet a cut", 4, never,
         {at(Op::certain, 100)}, {}, 4, 1, 100},
        {"w 6 is cut to 4, not 3", 6, never, {at(Op::certain, 100)}, {{6, 4, Why::refusal}}, 4, 1, 100},
        {"one uncertain refusal only counts", 24, never, {at(Op::uncertain, 100)}, {}, 24, 0, never},
        {"a second uncertain one within 10 s, above 2 %: cut", 24, never,
         {at(Op::uncertain, 100), answers(101, 50, 100), at(Op::uncertain, 105)},
         {{24, 12, Why::refusal}}, 12, 1, 105},
        {"a second uncertain one within 10 s, at 2 % or less: nothing", 24, never,
         {at(Op::uncertain, 100), answers(101, 98, 100), at(Op::uncertain, 105)}, {}, 24, 0, never},
        {"a second uncertain one 11 s later: nothing", 24, never,
         {at(Op::uncertain, 100), at(Op::uncertain, 111)}, {}, 24, 0, never},
        {"a second uncertain one under 2 s after a cut: counted, not cut", 24, 103.5,
         {at(Op::uncertain, 104), at(Op::uncertain, 105)}, {}, 24, 1, 103.5},
        {"a time-out cuts to 70 %", 20, never, {at(Op::timeout, 100)}, {{20, 14, Why::timeout}}, 14, 0, 100},
        {"slow for 5 s with no cut in 5 s: 80 %, and the timer restarts", 24, never,
         {answers(100, 5, 4000), at(Op::step, 100), answers(104, 5, 4000), at(Op::step, 104),
          answers(105, 5, 4000), at(Op::step, 105), answers(108, 5, 4000), at(Op::step, 108),
          answers(110, 5, 4000), at(Op::step, 110)},
         {{24, 24 * 0.8, Why::slow}, {24 * 0.8, 24 * 0.8 * 0.8, Why::slow}}, 24 * 0.8 * 0.8, std::nullopt, 110},
        {"slow for 5 s but cut 3 s ago: no slow cut", 24, 102,
         {answers(100, 5, 4000), at(Op::step, 100), answers(105, 5, 4000), at(Op::step, 105)}, {}, 24, std::nullopt, 102},
        {"slow below 3000 ms at p90 resets the timer", 24, never,
         {answers(100, 5, 4000), at(Op::step, 100), answers(103, 50, 100), at(Op::step, 103),
          answers(105, 5, 4000), at(Op::step, 105)},
         {}, 24, std::nullopt, never},
        {"a calm epoch that never filled the window: no growth", 24, never,
         {answers(101, 10, 100), at(Op::step, 102)}, {}, 24, std::nullopt, never},
        {"a calm, saturated epoch grows by 4", 24, never,
         {answers(101, 10, 100), at(Op::saturate, 101), at(Op::step, 102)}, {{24, 28, Why::clean}}, 28, std::nullopt,
         never},
        {"growth stops at the ceiling", 94, never,
         {answers(101, 10, 100), at(Op::saturate, 101), at(Op::step, 102)}, {{94, 96, Why::clean}}, 96, std::nullopt,
         never},
        {"at the ceiling nothing grows", 96, never,
         {answers(101, 10, 100), at(Op::saturate, 101), at(Op::step, 102)}, {}, 96, std::nullopt, never},
        {"a saturated epoch with slow answers: no growth", 24, never,
         {answers(101, 10, 1500), at(Op::saturate, 101), at(Op::step, 102)}, {}, 24, std::nullopt, never},
        {"an epoch under 2 s does not end", 24, never,
         {answers(101, 10, 100), at(Op::saturate, 101), at(Op::step, 101.5)}, {}, 24, std::nullopt, never},
        {"rest 59 s after a cut: nothing", 12, 100, {at(Op::rest, 159)}, {}, 12, std::nullopt, 100},
        {"rest 60 s after a cut: back to 24", 12, 100, {at(Op::rest, 160)}, {{12, 24, Why::rested}}, 24, std::nullopt,
         100},
        {"rest leaves a larger window alone", 40, 100, {at(Op::rest, 160)}, {}, 40, std::nullopt, 100},
    };
    for (const Case& c : cases) {
        Governor gov(100);
        gov.w = c.w;
        gov.lastCut = c.lastCut;
        // Has to come first: play runs the events, and the checks below look at the state they
        // leave.
        EXPECT_EQ(play(gov, c.events), c.changes) << c.what;
        EXPECT_DOUBLE_EQ(gov.w, c.endW) << c.what;
        if (c.epoch429) { EXPECT_EQ(gov.epoch429, *c.epoch429) << c.what; }
        // Compared exactly, since a cut time is an event's time or the starting value; w comes out
        // of multiplications and is compared with room for rounding.
        if (c.endLastCut) { EXPECT_EQ(gov.lastCut, *c.endLastCut) << c.what; }
    }
}

// The window is already at 4, where the table's cuts stop, so there is no change to report. The
// cut must still move epochStart and lastCut and clear saturated, or a window filled before the
// cut would count towards growth after it.
TEST(Governor, ACutRestartsTheEpochEvenWithoutANote) {
    Governor gov(90);
    gov.w = 4;
    gov.saturated = true;
    EXPECT_FALSE(gov.cut(Why::refusal, 2, 100));
    EXPECT_EQ(gov.epochStart, 100);
    EXPECT_EQ(gov.lastCut, 100);
    EXPECT_FALSE(gov.saturated);
}

// The last cut is 90 s old, past the 60 s that rest needs. The window would go back to 24, but the
// ceiling of 16 is lower and wins.
TEST(Governor, RestUnderAnEasyCeilingGoesToTheCeiling) {
    Governor gov(90);
    gov.ceiling = 16;
    gov.w = 8;
    gov.lastCut = 10;
    EXPECT_EQ(gov.rest(100), (Change{8, 16, Why::rested}));
}

TEST(Governor, StatisticsOverSpans) {
    Governor gov(0);
    // With no answers there is no quantile at all, while the rate served is a plain 0.
    EXPECT_FALSE(gov.quantile(0.5, 10, 100));
    EXPECT_EQ(gov.served(10, 100), 0);
    gov.noteAnswer(300, 80);
    gov.noteAnswer(100, 95);
    gov.noteAnswer(200, 98);
    // Every answer older than the span: missing, and nothing served.
    EXPECT_FALSE(gov.quantile(0.9, 1, 100));
    EXPECT_EQ(gov.served(1, 100), 0);
    // With two answers the median is the larger one.
    EXPECT_EQ(gov.quantile(0.5, 10, 100), 200);
    // The 30 s span reaches all three answers. They came as 300, 100 and 200 ms, so quantiles go
    // by the answers' length and not by their arrival.
    EXPECT_EQ(gov.quantile(0.9, 30, 100), 300);
    EXPECT_EQ(gov.quantile(0, 30, 100), 100);
    // Two answers over the 5 s since the older one; one over the 2 s since it
    // came; the time is never taken below a second.
    EXPECT_DOUBLE_EQ(gov.served(10, 100), 2.0 / 5);
    EXPECT_DOUBLE_EQ(gov.served(3, 100), 1.0 / 2);
    // At 98.5 a span of 3 s starts at 95.5 and holds only the answer at 98. That is 0.5 s old,
    // which is raised to 1 s and gives 1 instead of 2.
    EXPECT_DOUBLE_EQ(gov.served(3, 98.5), 1.0);
}

TEST(Governor, AnswersAreTrimmedOnlyWhenTheOldestPassesNinetySeconds) {
    Governor gov(0);
    gov.noteAnswer(1, 0);
    gov.noteAnswer(1, 50);
    gov.noteAnswer(1, 90);  // the oldest is exactly 90 s old: kept
    EXPECT_EQ(gov.answers.size(), 3u);
    gov.noteAnswer(1, 91);  // now over 90: every answer over 60 s old goes
    ASSERT_EQ(gov.answers.size(), 3u);
    // The size is 3 before and after, so only the front shows the trim: at 91 the answer at 0 is
    // 91 s old and goes, while the one at 50 is 41 s old and stays.
    EXPECT_EQ(gov.answers.front().t, 50);
}

}  // namespace
}  // namespace sonark::dropbox
