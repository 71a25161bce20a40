/*
 * A clock whose time moves only when a caller moves it. sleep() files a deadline and waits;
 * advance() moves time and marks the sleepers that are due; waitForSleepers() holds a test back
 * until enough threads are asleep. One lock guards all of it, and changed_ wakes both the sleepers
 * and those waiting for sleepers.
 */
#include "foundation/concurrency/FakeClock.h"

#include <algorithm>

namespace sonark {

FakeClock::FakeClock(double awake, double wall) : awake_(awake), wall_(wall) {}

double FakeClock::awake() const {
    std::lock_guard lock(lock_);
    return awake_;
}

double FakeClock::wall() const {
    std::lock_guard lock(lock_);
    return wall_;
}

double FakeClock::slept() const {
    std::lock_guard lock(lock_);
    return slept_;
}

bool FakeClock::sleep(double seconds, std::stop_token stop) {
    std::unique_lock lock(lock_);
    // Logged before the early returns, so stopped and zero-length sleeps are in the log too.
    log_.push_back(seconds);
    if (stop.stop_requested())
        return false;
    if (!(seconds > 0))
        return true;
    // The deadline counts awake time: a sleep of 5 begun at awake 100 ends at 105. The iterator
    // must stay valid while other threads add and erase their sleepers.
    auto me = sleepers_.insert(sleepers_.end(), Sleeper{awake_ + seconds, stop});
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return me->woken; });
    // A sleeper already woken reports success even if a stop arrives at the same time.
    const bool finished = me->woken;
    sleepers_.erase(me);
    changed_.notify_all();
    return finished;
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(lock_);
    awake_ += seconds;
    wall_ += seconds;
    // Sleepers that are done stop counting at once, so a test's next
    // waitForSleepers() waits for their next sleep, not for their last one.
    for (auto& s : sleepers_)
        if (!s.woken && s.end <= awake_ + 1e-9)
            s.woken = true;
    changed_.notify_all();
}

bool FakeClock::advanceInSteps(double seconds, double step, std::size_t sleepers) {
    double left = seconds;
    // With seconds 10 and step 4, time moves by 4, 4 and 2. The step must be above 0, or `left`
    // never shrinks.
    while (left > 1e-9) {
        if (!waitForSleepers(sleepers))
            return false;
        const double now = std::min(step, left);
        advance(now);
        left -= now;
    }
    return true;
}

// Awake time stands still here, so no sleeper becomes due.
void FakeClock::sleepMachine(double seconds) {
    std::lock_guard lock(lock_);
    wall_ += seconds;
    slept_ += seconds;
    changed_.notify_all();
}

void FakeClock::setWall(double wall) {
    std::lock_guard lock(lock_);
    wall_ = wall;
}

std::size_t FakeClock::sleepers() const {
    std::lock_guard lock(lock_);
    return std::size_t(std::count_if(sleepers_.begin(), sleepers_.end(), [](const Sleeper& s) { return s.counts(); }));
}

bool FakeClock::waitForSleepers(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] {
        return std::size_t(std::count_if(sleepers_.begin(), sleepers_.end(),
                                         [](const Sleeper& s) { return s.counts(); })) >= n;
    });
}

std::vector<double> FakeClock::sleepLog() const {
    std::lock_guard lock(lock_);
    return log_;
}

}  // namespace sonark
