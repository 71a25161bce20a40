#pragma once

// Small helpers shared by the tests of the concurrency kit.

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace sonark::testkit {

// Real-time safety bound for a test waiting on another thread; never a
// measure of timing.
inline constexpr auto patience = std::chrono::seconds(20);

// Blocks work until the test opens it. Shared: abandoned work keeps it alive.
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
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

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

template <class T>
bool isReady(const std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

template <class T>
bool finishes(const std::future<T>& f) {
    return f.wait_for(patience) == std::future_status::ready;
}

// A fixture that runs the kit on a fake clock.
class VirtualTime : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
};

}  // namespace sonark::testkit
