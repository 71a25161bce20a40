#pragma once

// Waiting on other threads in tests: one bound, one poll, two gates. Every
// bound here is a safety net for a test that would otherwise hang, never a
// measure of timing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sonark::test {

// Real-time safety bound for a test waiting on another thread.
inline constexpr auto patience = std::chrono::seconds(20);

// Polls until the predicate holds (real time, bounded); answers whether it did.
inline bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds limit = patience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Opens once; waiters pass from then on. Blocks work until the test opens it.
// Held by shared pointer, so abandoned work keeps it alive.
class Gate {
public:
    void open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock_);
        opened_.wait(guard, [&] { return open_; });
    }
    bool waitFor(std::chrono::milliseconds limit = patience) {
        std::unique_lock guard(lock_);
        return opened_.wait_for(guard, limit, [&] { return open_; });
    }

private:
    std::mutex lock_;  // guards open_; held alone
    std::condition_variable opened_;
    bool open_ = false;
};

// Holds the first `held` passes, each until the test lets it go, in order;
// later passes go through. For work the test steps through one turn at a time
// (a build held after it read the library, then let go).
class BuildGate {
public:
    explicit BuildGate(int held) : held_(held) {}
    void pass() {
        std::unique_lock lock(mutex_);
        const int me = ++entered_;
        if (me > held_) return;
        changed_.wait(lock, [&] { return released_ >= me; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;  // guards the counts; held alone
    std::condition_variable changed_;
    const int held_;
    int entered_ = 0;
    int released_ = 0;
};

}  // namespace sonark::test
