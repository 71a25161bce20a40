/*
 * Stress-tests one window with workers that loop through acquire, a sleep while holding the slot,
 * sometimes a refusal or time-out, and finish, while the main thread moves virtual time and stops
 * random acquires. The main thread steps only once every worker sleeps, either in line or with a
 * slot, so no thread falls behind the clock. At the end it raises done, stops the open acquires
 * and the sleeps, and reads the counters after the joins.
 */
#include "dropbox/RequestWindow.h"

#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace sonark::dropbox {
namespace {

// Many threads acquiring, finishing, refusing, timing out and stopping against
// one window in virtual time (run under ThreadSanitizer too): afterwards every
// slot has come back and nobody is left in line.
TEST(RequestWindowThreads, SixtyFourThreadsForTwoMinutesOfVirtualTime) {
    constexpr int threads = 64;
    constexpr double step = 0.1;
    constexpr int steps = 1200;  // 120 s
    auto clock = std::make_shared<FakeClock>(1000);
    auto settings = std::make_shared<MemorySettingsStore>();
    test::JournalRecorder journal;
    RequestWindow window({clock, settings, {}});

    std::mutex lock;  // guards done and current
    bool done = false;
    std::vector<std::shared_ptr<std::stop_source>> current(threads);
    // Cuts short the sleeps of slot holders at the end; the stops in current reach only acquire.
    std::stop_source ending;
    std::atomic<int> refusals{0};
    std::atomic<int> stopped{0};

    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            std::mt19937 random(i);
            while (true) {
                const auto source = std::make_shared<std::stop_source>();
                {
                    // Checking done and publishing the source under one lock leaves no gap: a
                    // worker either sees done or has a source that the final loop stops. Otherwise
                    // it could wait in line on a clock that no longer moves, and join would hang.
                    std::lock_guard guard(lock);
                    if (done) return;
                    current[i] = source;
                }
                const unsigned pick = random() % 16;
                const auto kind = pick == 0 ? RequestWindow::Kind::whole
                                  : pick < 4 ? RequestWindow::Kind::plan
                                             : RequestWindow::Kind::fetch;
                try {
                    window.acquire(kind, source->get_token());
                } catch (const CancellationError&) {
                    ++stopped;
                    // No slot was granted, so finish() must not run.
                    continue;
                }
                clock->sleep(0.05 + (random() % 20) * 0.05, ending.get_token());
                const unsigned what = random() % 40;
                if (what == 0) {
                    window.refused(random() % 2 ? std::optional<double>(double(random() % 40) / 4) : std::nullopt,
                                   random() % 2);
                    ++refusals;
                } else if (what == 1) {
                    window.timedOut();
                }
                // The slot is given back even when ending cut the sleep, and after any refusal or
                // time-out is told.
                window.finish(kind, what < 30 ? std::optional<double>(double(random() % 4000)) : std::nullopt);
            }
        });
    }

    std::mt19937 random(threads);
    for (int s = 0; s < steps; ++s) {
        ASSERT_TRUE(clock->waitForSleepers(threads)) << "at step " << s;
        if (s % 5 == 0) {
            std::lock_guard guard(lock);
            // A worker that already holds its slot is not disturbed by this.
            if (const auto& source = current[random() % threads]) source->request_stop();
        }
        clock->advance(step);
    }
    {
        std::lock_guard guard(lock);
        done = true;
        for (const auto& source : current)
            if (source) source->request_stop();
    }
    ending.request_stop();
    for (auto& worker : workers) worker.join();

    EXPECT_EQ(window.inFlight(), 0);
    EXPECT_EQ(window.wholeInFlight(), 0);
    EXPECT_EQ(window.waiting(), 0);
    EXPECT_EQ(window.counts().refused, refusals.load());
    EXPECT_GT(window.counts().answered, 0);
    // Shows that the stopping path did run.
    EXPECT_GT(stopped.load(), 0);
}

}  // namespace
}  // namespace sonark::dropbox
