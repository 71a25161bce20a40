#pragma once

#include "foundation/concurrency/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <stop_token>
#include <vector>

namespace sonark {

// A clock whose time moves only when told: tests of limits, queues and retries
// run in virtual time. Sleepers block on real threads until advance() carries
// awake time past their end; sleepMachine() lets wall and sleep time run while
// awake time stands still, as a machine that sleeps does.
//
// Tests synchronise with waitForSleepers(): advance only once the threads under
// test are asleep, so that no one starts a sleep from a later "now" than meant.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double awake = 1000.0, double wall = 1.7e9);

    double awake() const override;
    double wall() const override;
    double slept() const override;
    bool sleep(double seconds, std::stop_token stop) override;

    // Awake and wall time run on by `seconds`; sleepers whose end has come wake
    // (and stop counting as sleepers before this returns).
    void advance(double seconds);
    // Advances in steps of at most `step`, waiting before each step until at
    // least `sleepers` threads sleep. Returns false when they did not (within
    // the safety limit), having advanced as far as it got.
    bool advanceInSteps(double seconds, double step = 0.25, std::size_t sleepers = 1);
    // The machine sleeps for `seconds`: wall time and slept() run on, awake
    // time does not, so no sleeper wakes.
    void sleepMachine(double seconds);
    // The calendar time jumps (a user or time server setting the clock).
    void setWall(double wall);

    // The number of threads asleep on this clock now.
    std::size_t sleepers() const;
    // Blocks the test (in real time, at most `limit`) until at least n threads
    // sleep on this clock; false when the limit passed first.
    bool waitForSleepers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Every sleep asked of this clock so far, in seconds, in order.
    std::vector<double> sleepLog() const;

private:
    struct Sleeper {
        double end;
        std::stop_token stop;
        bool woken = false;
        // A sleeper asked to stop is on its way out: it no longer counts, so
        // that a thread that replaces its sleep is waited for in its new one.
        bool counts() const { return !woken && !stop.stop_requested(); }
    };

    // Guards the times and the sleepers; sleepers wait on changed_ with it.
    // A leaf lock: nothing else is taken while it is held.
    mutable std::mutex lock_;
    mutable std::condition_variable_any changed_;
    double awake_;
    double wall_;
    double slept_ = 0.0;
    std::list<Sleeper> sleepers_;
    std::vector<double> log_;
};

}  // namespace sonark
