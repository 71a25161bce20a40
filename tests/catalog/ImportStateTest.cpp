/*
 * Checks two helpers for concurrent work: a counter that hands consecutive numbers to competing
 * threads, and offPool, which runs a job and gives its value or exception back to the caller.
 */
#include "catalog/importing/ImportState.h"
#include "catalog/importing/OffPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sonark {
namespace {

TEST(Counter, givesEveryIndexOnceAcrossThreads) {
    CatalogImporter::Counter counter;
    std::mutex lock;
    std::vector<qint64> taken;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    const qint64 n = counter.next();
                    std::lock_guard guard(lock);
                    taken.push_back(n);
                }
            });
    }
    // The block above has ended and so joined its threads. Sorted, the 8 * 500 numbers must be 0
    // to 3999, which rules out gaps and repeats.
    std::sort(taken.begin(), taken.end());
    ASSERT_EQ(taken.size(), 4000u);
    for (qint64 i = 0; i < 4000; ++i) EXPECT_EQ(taken[i], i);
}

TEST(OffPool, returnsEachJobsValueToItsCallerAlsoUnderLoad) {
    std::vector<std::jthread> callers;
    std::vector<int> results(32, -1);
    for (int c = 0; c < 32; ++c)
        callers.emplace_back([&results, c] { results[c] = offPool([c] { return c * c; }); });
    // Destroying the threads joins them, so results, where each wrote only its own slot, can be
    // read without a lock.
    callers.clear();
    for (int c = 0; c < 32; ++c) EXPECT_EQ(results[c], c * c);
}

TEST(OffPool, passesAJobsExceptionOn) {
    EXPECT_THROW(offPool([]() -> int { throw std::runtime_error("broken"); }), std::runtime_error);
    bool ran = false;
    offPool([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace sonark
