#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/ClockChange.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <time.h>
#include <utility>

namespace sonark {

namespace {

double readClock(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class SystemClock final : public Clock {
public:
    double awake() const override { return readClock(CLOCK_MONOTONIC); }
    double wall() const override { return readClock(CLOCK_REALTIME); }
    double slept() const override {
        // Read BOOTTIME around MONOTONIC so a reading never comes out negative.
        const double mono = readClock(CLOCK_MONOTONIC);
        const double boot = readClock(CLOCK_BOOTTIME);
        return boot > mono ? boot - mono : 0.0;
    }

    bool sleep(double seconds, std::stop_token stop) override {
        if (stop.stop_requested())
            return false;
        if (!(seconds > 0))
            return true;
        // steady_clock is CLOCK_MONOTONIC on Linux: the wait stands still while
        // the machine sleeps, as awake time must.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

// Guards the shared clock's slot; a leaf lock, held only to read or swap it.
std::mutex& sharedLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<Clock>& sharedSlot() {
    static std::shared_ptr<Clock> slot = Clock::system();
    return slot;
}

// Stopped at the next change of the slot, then replaced (under sharedLock()).
std::stop_source& changeSource() {
    static std::stop_source source;
    return source;
}

// Under sharedLock(): the source of the clock going out, for its sleepers to
// be told once the lock is released (their stop callbacks run inside
// request_stop and may read the shared clock).
std::stop_source takeChange() { return std::exchange(changeSource(), std::stop_source()); }

}  // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<Clock> Clock::shared() {
    std::lock_guard lock(sharedLock());
    return sharedSlot();
}

std::stop_token sharedClockChange() {
    std::lock_guard lock(sharedLock());
    return changeSource().get_token();
}

Clock::Override::Override(std::shared_ptr<Clock> clock) {
    std::stop_source gone(std::nostopstate);
    {
        std::lock_guard lock(sharedLock());
        previous_ = std::exchange(sharedSlot(), std::move(clock));
        gone = takeChange();
    }
    gone.request_stop();
}

Clock::Override::~Override() {
    std::stop_source gone(std::nostopstate);
    {
        std::lock_guard lock(sharedLock());
        sharedSlot() = std::move(previous_);
        gone = takeChange();
    }
    gone.request_stop();
}

}  // namespace sonark
