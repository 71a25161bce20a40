#pragma once

// Spreading a benchmark's set-up (or a yardstick's runs) over threads.

#include <atomic>
#include <thread>
#include <vector>

namespace sonark::bench {

// Runs `body(i)` for i in [0, count) on `threads` threads.
template <class Body>
void inParallel(int count, int threads, Body body) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < count; i = next++) body(i);
        });
    for (auto& th : pool) th.join();
}

}  // namespace sonark::bench
