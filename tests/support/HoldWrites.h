#pragma once

// Holding the index's write lock from another thread, the way a scan writer
// does, to show that the main loop keeps turning while a write waits for it.

#include "index/Index.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sonark::test {

// Holds a write transaction on `index`, calls `start`, checks that the main
// loop turns at least 20 times while `finished` stays false, then lets go and
// waits (events processed by `pump`) for `finished`. The holder lets go by
// itself after 5 s, so an operation that blocks the main thread fails the test
// instead of hanging it.
inline void holdWritesWhile(Index& index, const std::function<void()>& start, const std::function<bool()>& finished,
                            const std::function<bool(const std::function<bool()>&)>& pump) {
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        index.transaction([&] {
            holding = true;
            while (!release && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    start();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_TRUE(pump([&] { return ticks >= 20; }));
    EXPECT_FALSE(finished());
    release = true;
    holder.join();
    EXPECT_TRUE(pump(finished));
}

}  // namespace sonark::test
