// The stall and crawl watch, ticked by its own ticker on a fake clock: what
// fires when (stall, crawl and its sliding marks, the long limit, a sleep of
// the machine, quiet spells), the playback hold and the fetch clock, the
// owner's slowness test, and a plan raced against its watch; the program's
// ticker following the kit's clock from one fake clock to the next.
#include "dropbox/Watch.h"

#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Traffic.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sonark::dropbox::watch_test {
namespace {

using namespace std::chrono_literals;

// What the transfer does at a moment of the run, in seconds from its start.
struct Event {
    enum class Kind { start, end, bytes, hold, release, sleepMachine };
    double at;
    Kind kind;
    qint64 amount = 0;
};

std::vector<Event> every(double from, double to, double step, Event::Kind kind, qint64 amount) {
    std::vector<Event> out;
    for (double t = from; t <= to; t += step) out.push_back({t, kind, amount});
    return out;
}

std::vector<Event> joined(std::initializer_list<std::vector<Event>> parts) {
    std::vector<Event> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

class WatchRig {
public:
    WatchRig() : ticker(Watch::Ticker::Parts{clock, &traffic}) {}

    // Ticks `watch` from its start (the clock now) for up to `seconds`,
    // applying the events at their times between ticks; the time of the tick
    // it fired at, or none.
    std::optional<double> run(const std::shared_ptr<Watch>& watch, double seconds, std::vector<Event> events) {
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
        Watch::Ticker::Ticking ticking(ticker, watch);
        std::size_t next = 0;
        for (double t = 0;; t += Watch::tickSeconds) {
            // The tick of t is done: the ticker sleeps again, or the watch fired.
            if (!::sonark::test::eventually([&] { return clock->sleepers() >= 1 || watch->why(); })) {
                ADD_FAILURE() << "the ticker did not come back at " << t;
                return std::nullopt;
            }
            if (watch->why()) return t;
            if (t >= seconds) return std::nullopt;
            while (next < events.size() && events[next].at <= t) apply(*watch, events[next++]);
            clock->advance(Watch::tickSeconds);
        }
    }

    void apply(Watch& watch, const Event& event) {
        const double now = clock->awake();
        switch (event.kind) {
            case Event::Kind::start: watch.started(now); break;
            case Event::Kind::end: watch.ended(); break;
            case Event::Kind::bytes: watch.received(event.amount, now); break;
            case Event::Kind::hold: traffic.startPlayHold(); break;
            case Event::Kind::release: traffic.reset(); break;
            case Event::Kind::sleepMachine: clock->sleepMachine(double(event.amount)); break;
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override installed{clock};
    Traffic traffic;
    Watch::Ticker ticker;
};

using K = Event::Kind;

TEST(Watch, FiresOnlyWhenTheTransferStallsCrawlsOrRunsLong) {
    struct Case {
        const char* what;
        double flownBefore;
        std::vector<Event> events;
        double runFor;
        std::optional<std::string> why;
        std::optional<double> firedAt;
    };
    // 131,060 bytes at once, then a byte every 10 s: 131,071 by 110 s.
    const auto trickle = [](qint64 first) {
        return joined({{{0, K::start}, {0, K::bytes, first}}, every(10, 200, 10, K::bytes, 1)});
    };
    const std::vector<Case> cases = {
        {"ten quiet minutes, then a request that hears nothing", 0, {{600, K::start}}, 700, "stalled", 660.25},
        {"in flight and no byte", 0, {{0, K::start}}, 100, "stalled", 60.25},
        {"131,071 bytes in 120 counted seconds", 0, trickle(131'060), 130, "crawl", 120},
        {"131,072 bytes pass at 120 s; then the marks slide", 0, trickle(131'061), 130, "crawl", 121},
        {"7,000 s of earlier attempts", 7000, joined({{{0, K::start}}, every(0, 300, 1, K::bytes, 2000)}), 300, "long",
         200.25},
        {"an hour asleep starts the marks again", 0,
         joined({{{0, K::start}}, every(0, 400, 1, K::bytes, 100), {{100, K::sleepMachine, 3600}}}), 400, "crawl", 220},
        {"a request that ends before the stall", 0, {{0, K::start}, {50, K::end}}, 300, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchRig rig;
        Watch::Parts parts;
        parts.flownBefore = c.flownBefore;
        const auto watch = Watch::make(parts, rig.clock->awake());
        const double start = rig.clock->awake();
        const std::optional<double> fired = rig.run(watch, c.runFor, c.events);
        EXPECT_EQ(watch->why(), c.why);
        EXPECT_EQ(fired, c.firedAt);
        if (c.events.front().at == 600) { EXPECT_EQ(watch->last(), start + 600); }
        if (c.flownBefore == 0 && c.why == "crawl" && c.firedAt == 220) { EXPECT_EQ(watch->flown(), 220); }
        EXPECT_EQ(rig.ticker.watching(), 0u);
    }
}

TEST(Watch, HeldTicksAreExcusedOnTheFetchClockAndNeverJudged) {
    WatchRig rig;
    const double start = rig.clock->awake();
    const auto fetchClock = std::make_shared<FetchClock>(start);
    fetchClock->leaveLine(start);
    std::atomic<int> asked = 0;
    Watch::Parts parts;
    parts.clock = fetchClock;
    parts.slow = [&](qint64, double) {
        ++asked;
        return true;
    };
    const auto watch = Watch::make(parts, start);
    // In flight, no byte, the hold on for 100 s: nothing fires and the slowness
    // test is not asked; the first free tick asks it, and it fires.
    const auto fired = rig.run(watch, 300, {{0, K::start}, {0, K::hold}, {100, K::release}});
    EXPECT_EQ(fired, 100.25);
    EXPECT_EQ(watch->why(), "slow");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fetchClock->marks().began, start + 100);
    EXPECT_EQ(watch->flown(), 0.25);
}

TEST(Watch, FreshTicksRaiseTheAllowanceAndQuietOnesAreExcused) {
    WatchRig rig;
    const double start = rig.clock->awake();
    const auto fetchClock = std::make_shared<FetchClock>(start);
    fetchClock->leaveLine(start);
    Watch::Parts parts;
    parts.clock = fetchClock;
    const auto watch = Watch::make(parts, start);
    // Bytes every second for 10 s: the allowance follows, 120 s ahead of the
    // last fresh tick (9.75: at 10 the last byte is a second old).
    const auto fired = rig.run(watch, 30, joined({{{0, K::start}}, every(0, 10, 1, K::bytes, 50'000), {{10, K::end}}}));
    EXPECT_FALSE(fired);
    const FetchClock::Marks marks = fetchClock->marks();
    EXPECT_EQ(marks.allowed, 9.75 + 120);
    // From 10.25 on nothing was in flight: those 20 s are excused.
    EXPECT_EQ(marks.began, start + 20);
    EXPECT_EQ(marks.asked, start + 20);
}

TEST(Watch, APlanRacesItsWatch) {
    WatchRig rig;
    // A plan that finishes first is returned and its watch stops.
    const auto quick = Watch::make(Watch::Parts{}, rig.clock->awake());
    EXPECT_EQ(quick->race([](std::stop_token) { return 7; }, {}, &rig.ticker), 7);
    EXPECT_EQ(rig.ticker.watching(), 0u);

    // A watch that fires first ends the plan with its TimeoutError.
    const auto stuck = Watch::make(Watch::Parts{}, rig.clock->awake());
    auto plan = std::async(std::launch::async, [&] {
        return stuck->race(
            [&](std::stop_token stop) {
                stuck->started(rig.clock->awake());
                std::mutex lock;
                std::condition_variable_any never;
                std::unique_lock guard(lock);
                never.wait(guard, stop, [] { return false; });
                throw CancellationError();
                return 0;
            },
            {}, &rig.ticker);
    });
    ASSERT_TRUE(::sonark::test::eventually([&] { return rig.ticker.watching() == 1 && stuck->inFlight() == 1; }));
    for (int i = 0; i < 242 && !stuck->why(); ++i) {
        ASSERT_TRUE(::sonark::test::eventually([&] { return rig.clock->sleepers() >= 1 || stuck->why(); }));
        if (!stuck->why()) rig.clock->advance(Watch::tickSeconds);
    }
    try {
        plan.get();
        ADD_FAILURE() << "the plan came back";
    } catch (const TimeoutError& error) {
        EXPECT_EQ(error.why(), "stalled");
    }

    // The caller's own stop stays a cancellation.
    const auto stopped = Watch::make(Watch::Parts{}, rig.clock->awake());
    std::stop_source caller;
    caller.request_stop();
    EXPECT_THROW(stopped->race(
                     [](std::stop_token stop) {
                         if (stop.stop_requested()) throw CancellationError();
                         return 1;
                     },
                     caller.get_token(), &rig.ticker),
                 CancellationError);
}

// Lets `ticks` ticks of the program's ticker pass on `clock`, each once the
// ticker sleeps there; then waits for it to sleep again, its last tick done.
bool sharedTicksOn(FakeClock& clock, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        if (!clock.waitForSleepers(1, 5s)) return false;
        clock.advance(Watch::tickSeconds);
    }
    return clock.waitForSleepers(1, 5s);
}

// The program's ticker ticks on whatever clock the kit has now: a fake clock
// installed while it watches, the one before put back, and a new one after
// the last went away while the ticker slept on it (no one advances that one
// any more: a ticker left asleep there would tick nothing again).
TEST(Watch, TheProgramsTickerFollowsTheKitsClock) {
    Traffic::shared().reset();
    Watch::Ticker& ticker = Watch::Ticker::shared();
    {
        const auto first = std::make_shared<FakeClock>();
        Clock::Override installedFirst(first);
        const auto watch = Watch::make(Watch::Parts{}, first->awake());
        watch->started(first->awake());
        Watch::Ticker::Ticking ticking(ticker, watch);
        ASSERT_TRUE(sharedTicksOn(*first, 4));
        EXPECT_EQ(watch->flown(), 1);
        {
            const auto second = std::make_shared<FakeClock>();
            Clock::Override installedSecond(second);
            ASSERT_TRUE(sharedTicksOn(*second, 4));
            EXPECT_EQ(watch->flown(), 2);
        }
        ASSERT_TRUE(sharedTicksOn(*first, 4));
        EXPECT_EQ(watch->flown(), 3);
        EXPECT_FALSE(watch->why());
    }
    // The ticker went to sleep on the first clock, now gone; a watch on the
    // next one is judged: 60 s without a byte is a stall.
    const auto next = std::make_shared<FakeClock>();
    Clock::Override installedNext(next);
    const auto watch = Watch::make(Watch::Parts{}, next->awake());
    watch->started(next->awake());
    Watch::Ticker::Ticking ticking(ticker, watch);
    for (int i = 0; i < 400 && !watch->why(); ++i) {
        ASSERT_TRUE(::sonark::test::eventually([&] { return next->sleepers() >= 1 || watch->why(); }, 5s));
        if (!watch->why()) next->advance(Watch::tickSeconds);
    }
    EXPECT_EQ(watch->why(), "stalled");
    EXPECT_EQ(watch->flown(), Watch::stallSeconds + Watch::tickSeconds);
}

}  // namespace
}  // namespace sonark::dropbox::watch_test
