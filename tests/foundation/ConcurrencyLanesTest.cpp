/*
 * Puts LaneCounter, runLanes and offPool under real threads and checks that no index, item, result
 * or exception gets lost. The lanes of a run share one counter and draw from it until an index
 * reaches the item count. Plain containers are read without a lock only after their writers have
 * been joined or runLanes has returned.
 */
#include "foundation/concurrency/Lanes.h"
#include "foundation/concurrency/OffPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sonark {
namespace {

TEST(LaneCounter, givesEveryIndexOnceAcrossThreads) {
    LaneCounter counter;
    std::mutex lock;
    std::vector<qint64> taken;
    {
        // Leaving this block destroys the jthreads, which joins them, so taken is complete when it
        // is sorted.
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
    std::sort(taken.begin(), taken.end());
    // Eight threads drawing 500 times give 4000 values; once sorted, a repeated or skipped index
    // shows as a mismatch with its position.
    ASSERT_EQ(taken.size(), 4000u);
    for (qint64 i = 0; i < 4000; ++i) EXPECT_EQ(taken[i], i);
}

// Lanes sharing a counter handle every item once, and runLanes returns only
// after the last lane: nothing is written after it returns.
TEST(RunLanes, handlesEveryItemOnceAndReturnsAfterTheLastLane) {
    struct Case {
        qint64 lanes;
        qint64 items;
    };
    // Zero lanes still run the body once, on the caller. With four lanes for three items, at least
    // one lane gets nothing.
    for (const Case c : {Case{0, 5}, Case{1, 5}, Case{4, 0}, Case{4, 3}, Case{8, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.lanes << " lanes, " << c.items << " items");
        LaneCounter counter;
        std::vector<std::atomic<int>> seen(std::size_t(c.items));
        std::mutex lock;
        std::set<std::thread::id> threads;
        runLanes(c.lanes, [&] {
            {
                // Each lane signs in before it draws, so a lane that finds no item left is counted
                // too.
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            // Every lane draws one index past the end to learn that it is done, so the bound must
            // be checked before seen is touched.
            for (qint64 i = counter.next(); i < c.items; i = counter.next())
                seen[std::size_t(i)].fetch_add(1);
        });
        for (qint64 i = 0; i < c.items; ++i) EXPECT_EQ(seen[std::size_t(i)].load(), 1) << i;
        EXPECT_EQ(qint64(threads.size()), std::max<qint64>(1, c.lanes));
        if (c.lanes <= 1) {
            EXPECT_TRUE(threads.count(std::this_thread::get_id()));
        }
    }
}

// A lane that throws does not end the process: the other lanes finish their
// work and the caller gets the exception afterwards.
TEST(RunLanes, passesALanesExceptionOnAfterTheOthersFinish) {
    LaneCounter counter;
    std::atomic<int> done{0};
    std::atomic<int> lane{0};
    EXPECT_THROW(runLanes(4,
                          [&] {
                              // The first lane to arrive throws before drawing an index, so the
                              // other three can still reach all 100.
                              if (lane.fetch_add(1) == 0) throw std::runtime_error("broken");
                              for (qint64 i = counter.next(); i < 100; i = counter.next()) done.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 100);
    EXPECT_THROW(runLanes(1, [] { throw std::runtime_error("broken"); }), std::runtime_error);
}

TEST(OffPool, returnsEachJobsValueToItsCallerAlsoUnderLoad) {
    std::vector<std::jthread> callers;
    std::vector<int> results(32, -1);
    // Each caller writes only its own element, so results needs no lock.
    for (int c = 0; c < 32; ++c)
        callers.emplace_back([&results, c] { results[c] = offPool([c] { return c * c; }); });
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
