/*
 * Checks how fetchBatches turns batches of byte ranges into requests, results and callbacks: which
 * ranges are asked for, how many requests run at once, and what a short body, a throwing callback
 * or a stop does. GatedBytes stands in for the remote source; a request enters its serve(), where
 * a gated call blocks until the test hands out a ticket or a stop arrives. Tests that act while
 * calls are held run the fetch through std::async, wait for a count in flight, then release or
 * stop. Expected bodies come from bodyAt, so a result can be checked against its offset.
 */
#include "dropbox/remote/BatchFetch.h"

#include "core/RemoteAudioFailure.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/ThreadPool.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sonark::RemoteAudio {
namespace {

using namespace std::chrono_literals;

// The bytes depend on the absolute offset, so a body put in the wrong slot shows up: offset 100
// starts with 700 & 0xFF = 188, offset 200 with 1400 & 0xFF = 120. The pattern repeats every 256
// bytes, so offsets that far apart would look alike.
QByteArray bodyAt(qint64 offset, qint64 length) {
    QByteArray body(length, '\0');
    for (qint64 i = 0; i < length; ++i) body[i] = char((offset + i) * 7 & 0xFF);
    return body;
}

// A byte source that logs every call, counts calls in flight and, when gated,
// holds each call until the test lets it go (a stop ends a held call with
// CancellationError, logged as stopped).
class GatedBytes final : public ByteSource {
public:
    // One request as it arrived; `several` is true when it came through readRanges, false when
    // through read.
    struct Call {
        bool several = false;
        std::vector<ByteRange> ranges;
    };

    explicit GatedBytes(bool gated = false) : gated_(gated) {}

    qint64 length() const override { return 1 << 20; }
    QByteArray read(ByteRange range, std::stop_token stop) override { return serve({range}, false, stop).front(); }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return serve(ranges, true, stop);
    }

    // Lets `count` held calls go.
    void release(int count) {
        // Tickets are counted, not tied to a waiting call, so one released early is kept for a
        // call that arrives later.
        std::lock_guard guard(lock_);
        tickets_ += count;
        changed_.notify_all();
    }
    // Waits for exactly this many calls, not at least this many, and gives false after 5 seconds.
    // Use it with a gated source, where held calls keep the count steady.
    bool waitInFlight(int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 5s, [&] { return inFlight_ == count; });
    }
    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    // The highest number of calls in flight at once so far.
    int most() const {
        std::lock_guard guard(lock_);
        return most_;
    }
    int inFlight() const {
        std::lock_guard guard(lock_);
        return inFlight_;
    }
    int stopped() const {
        std::lock_guard guard(lock_);
        return stopped_;
    }

    // A body this range's read answers one byte short.
    qint64 shortAt = -1;

private:
    // The lock is given up only inside the gate's wait, so calls to an ungated source run one
    // after another and most() stays at 1 there.
    std::vector<QByteArray> serve(const std::vector<ByteRange>& ranges, bool several, const std::stop_token& stop) {
        std::unique_lock guard(lock_);
        // Logged before the gate, so calls() also lists requests that are still held or were
        // stopped.
        calls_.push_back({several, ranges});
        most_ = std::max(most_, ++inFlight_);
        changed_.notify_all();
        // Only the first range decides whether the call skips the gate, while the body is
        // shortened for whichever range starts at shortAt.
        const bool isShort = !ranges.empty() && ranges.front().offset == shortAt;
        if (gated_ && !isShort) {
            // Also returns when a stop is requested. The ticket count then decides, not the stop:
            // a call that finds a ticket still answers normally.
            changed_.wait(guard, stop, [&] { return tickets_ > 0; });
            if (tickets_ == 0) {
                // The stopped path must lower the count too, or inFlight() would never come back
                // to 0.
                --inFlight_;
                ++stopped_;
                changed_.notify_all();
                throw CancellationError();
            }
            --tickets_;
        }
        --inFlight_;
        changed_.notify_all();
        std::vector<QByteArray> out;
        for (const ByteRange& r : ranges) out.push_back(bodyAt(r.offset, r.length - (r.offset == shortAt ? 1 : 0)));
        return out;
    }

    const bool gated_;
    // Guards the log and the counters below. shortAt is outside it, so set it before the fetch
    // starts.
    mutable std::mutex lock_;
    // The _any variant is needed for the wait that takes a stop token. Held calls and waitInFlight
    // share it, hence notify_all throughout.
    std::condition_variable_any changed_;
    std::vector<Call> calls_;
    int inFlight_ = 0;
    int most_ = 0;
    int tickets_ = 0;
    int stopped_ = 0;
};

// Ranges of 10 bytes every 100.
std::vector<Range> tenRanges(std::size_t count) {
    // The upper bound is exclusive: range 2 is 200 to 210 and its body is 10 bytes long.
    std::vector<Range> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({qint64(i) * 100, qint64(i) * 100 + 10});
    return out;
}

class BatchFetchTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so no pool threads are shared between
    // tests.
    ThreadPool pool{{QStringLiteral("test-range"), 8, 0, 1}};
};

TEST_F(BatchFetchTest, AsksOnlyWhatIsNotHeldAndAnswersEveryRange) {
    const std::vector<Range> ranges = tenRanges(3);
    struct Case {
        const char* name;
        Batches batches;
        HeldBodies held;
        bool retain;
        std::vector<std::vector<qint64>> asked;  // offsets per call
        std::vector<bool> several;
        std::vector<bool> filled;  // which result buffers hold a body
    };
    const HeldBodies all{{0, bodyAt(0, 10)}, {1, bodyAt(100, 10)}, {2, bodyAt(200, 10)}};
    const HeldBodies first2{{0, bodyAt(0, 10)}, {1, bodyAt(100, 10)}};
    // With 0 and 1 held, the batch [0, 1, 2] shrinks to the one range at 200, which goes out
    // through read instead of readRanges.
    const std::vector<Case> cases{
        {"no batches", {}, {}, true, {}, {}, {false, false, false}},
        {"all held, retained", {{0, 1, 2}}, all, true, {}, {}, {true, true, true}},
        {"all held, not retained", {{0, 1, 2}}, all, false, {}, {}, {false, false, false}},
        {"0 and 1 held of [0, 1, 2]", {{0, 1, 2}}, first2, true, {{200}}, {false}, {true, true, true}},
        {"one range per batch, then three", {{0}, {1, 2}}, {}, true, {{0}, {100, 200}}, {false, true},
         {true, true, true}},
        {"three in one", {{0, 1, 2}}, {}, true, {{0, 100, 200}}, {true}, {true, true, true}},
        {"fetched, not retained", {{0, 1, 2}}, {}, false, {{0, 100, 200}}, {true}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<GatedBytes>();
        std::vector<std::size_t> handed;
        // A limit of 1 keeps the requests in batch order, so calls[k] can be compared with
        // asked[k].
        BatchFetch fetch{ranges, c.batches, source, [] { return 1; }, c.held, c.retain,
                         [&](std::size_t index, const QByteArray&) { handed.push_back(index); }, {}};
        const std::vector<QByteArray> result = fetchBatches(fetch, {}, &pool);
        const auto calls = source->calls();
        ASSERT_EQ(calls.size(), c.asked.size());
        for (std::size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(calls[k].several, c.several[k]);
            std::vector<qint64> offsets;
            for (const ByteRange& r : calls[k].ranges) offsets.push_back(r.offset);
            EXPECT_EQ(offsets, c.asked[k]);
        }
        // There is a slot for each range even when nothing was asked or kept; an unfilled slot is
        // an empty array.
        ASSERT_EQ(result.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            if (c.filled[i]) EXPECT_EQ(result[i], bodyAt(ranges[i].lower, 10)) << i;
            else EXPECT_TRUE(result[i].isEmpty()) << i;
        }
        // Held bodies are never handed on again.
        for (std::size_t index : handed) EXPECT_FALSE(c.held.contains(index));
    }
}

TEST_F(BatchFetchTest, TheLimitIsAskedBeforeEveryStart) {
    struct Case {
        const char* name;
        int limit;
        int most;
    };
    for (const Case c : {Case{"zero runs one", 0, 1}, Case{"below zero runs one", -3, 1}, Case{"three", 3, 3}}) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<GatedBytes>(true);
        BatchFetch fetch{tenRanges(6), {{0}, {1}, {2}, {3}, {4}, {5}}, source, [&] { return c.limit; }, {}, true, {},
                         {}};
        auto done = std::async(std::launch::async, [&] { return fetchBatches(fetch, {}, &pool); });
        for (int k = 0; k < 6; ++k) {
            // Near the end fewer batches remain than the limit allows: with a limit of 3 the
            // expected counts are 3, 3, 3, 3, 2, 1.
            ASSERT_TRUE(source->waitInFlight(std::min(c.most, 6 - k)));
            // Gives a start beyond the limit time to show itself before the count is checked.
            std::this_thread::sleep_for(5ms);
            EXPECT_LE(source->inFlight(), c.most);
            source->release(1);
        }
        EXPECT_EQ(done.get().size(), 6u);
        EXPECT_EQ(source->most(), c.most);
    }
}

TEST_F(BatchFetchTest, ARaisedLimitTakesEffectAfterTheNextBatch) {
    auto source = std::make_shared<GatedBytes>(true);
    std::atomic<int> limit = 1;
    std::atomic<int> asked = 0;
    BatchFetch fetch{tenRanges(6), {{0}, {1}, {2}, {3}, {4}, {5}}, source,
                     [&] {
                         ++asked;
                         return limit.load();
                     },
                     {}, true, {}, {}};
    auto done = std::async(std::launch::async, [&] { return fetchBatches(fetch, {}, &pool); });
    ASSERT_TRUE(source->waitInFlight(1));
    // Raised only once the fetch has asked for its second start and waits for
    // a batch: a raise before that ask rightly starts more at once.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (asked.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_GE(asked.load(), 2);
    limit = 4;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(source->inFlight(), 1);  // nothing starts until a batch lands
    source->release(1);
    ASSERT_TRUE(source->waitInFlight(4));
    // One ticket was used above, so these five let the other batches through, including the one
    // not yet started.
    source->release(5);
    EXPECT_EQ(done.get().size(), 6u);
    EXPECT_EQ(source->most(), 4);
}

TEST_F(BatchFetchTest, AShortBodyStopsTheRunningBatchesAndFailsTruncated) {
    // No ticket is ever released here, so the two full requests can end only by being stopped.
    auto source = std::make_shared<GatedBytes>(true);
    source->shortAt = 200;  // answered at once, one byte short
    std::vector<std::size_t> handed;
    BatchFetch fetch{tenRanges(3), {{0}, {1}, {2}}, source, [] { return 3; }, {}, true,
                     [&](std::size_t index, const QByteArray&) { handed.push_back(index); }, {}};
    try {
        fetchBatches(fetch, {}, &pool);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Case::truncated);
    }
    // Both held requests were stopped and awaited before the failure came.
    EXPECT_EQ(source->stopped(), 2);
    EXPECT_EQ(source->inFlight(), 0);
    EXPECT_TRUE(handed.empty());
}

TEST_F(BatchFetchTest, AFailingOnBodyEndsTheFetchWithItsOwnError) {
    auto source = std::make_shared<GatedBytes>();
    int bodies = 0;
    BatchFetch fetch{tenRanges(3), {{0}, {1}, {2}}, source, [] { return 1; }, {}, false,
                     [&](std::size_t, const QByteArray&) {
                         if (++bodies == 2) throw std::runtime_error("disk full");
                     },
                     {}};
    // The inner catch checks the message and rethrows, so that EXPECT_THROW can check the type.
    EXPECT_THROW(
        {
            try {
                fetchBatches(fetch, {}, &pool);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "disk full");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(bodies, 2);
    // The error came with the second body, so the third batch was never requested.
    EXPECT_EQ(source->calls().size(), 2u);
}

TEST_F(BatchFetchTest, BodiesAndBatchesAreHandledOneAtATimeOnTheCallersThread) {
    auto source = std::make_shared<GatedBytes>();
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<bool> elsewhere = false;
    const auto caller = std::this_thread::get_id();
    const auto enter = [&] {
        // fetch_add returns the count before adding; anything but 0 means another callback is
        // still inside. The sleep below widens the window in which an overlap would be seen.
        if (inside.fetch_add(1) != 0) overlapped = true;
        if (std::this_thread::get_id() != caller) elsewhere = true;
        std::this_thread::sleep_for(1ms);
        inside.fetch_sub(1);
    };
    // A plain integer is enough because the callback runs on this thread, as `elsewhere` verifies.
    // Twelve ranges of 10 bytes make 120.
    std::int64_t total = 0;
    BatchFetch fetch{tenRanges(12), {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}, source, [] { return 6; }, {},
                     false, [&](std::size_t, const QByteArray&) { enter(); },
                     [&](std::int64_t bytes) {
                         enter();
                         total += bytes;
                     }};
    // Called directly, not through std::async, so that the caller is the thread whose id was taken
    // above.
    fetchBatches(fetch, {}, &pool);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(total, 120);
}

TEST_F(BatchFetchTest, TheCallersStopEndsTheFetchWithNothingLeftRunning) {
    auto source = std::make_shared<GatedBytes>(true);
    std::stop_source caller;
    BatchFetch fetch{tenRanges(4), {{0}, {1}, {2}, {3}}, source, [] { return 2; }, {}, true, {}, {}};
    auto done = std::async(std::launch::async, [&] { return fetchBatches(fetch, caller.get_token(), &pool); });
    ASSERT_TRUE(source->waitInFlight(2));
    caller.request_stop();
    // get() rethrows what the fetch threw on the async thread. The two later batches were never
    // asked for, so the log stays at 2.
    EXPECT_THROW(done.get(), CancellationError);
    EXPECT_EQ(source->inFlight(), 0);
    EXPECT_EQ(source->calls().size(), 2u);
}

TEST(ReadRangesOneByOneTest, AsksEachRangeInOrderWithARequestOfItsOwn) {
    struct Case {
        std::vector<ByteRange> ranges;
    };
    // The second case has no ranges: no request is made and the result is empty.
    for (const Case& c : {Case{{{0, 10}, {20, 10}}}, Case{{}}}) {
        GatedBytes source;
        const std::vector<QByteArray> bodies = readRangesOneByOne(source, c.ranges, {});
        const auto calls = source.calls();
        ASSERT_EQ(calls.size(), c.ranges.size());
        ASSERT_EQ(bodies.size(), c.ranges.size());
        for (std::size_t k = 0; k < calls.size(); ++k) {
            EXPECT_FALSE(calls[k].several);
            EXPECT_EQ(calls[k].ranges, std::vector<ByteRange>{c.ranges[k]});
            EXPECT_EQ(bodies[k], bodyAt(c.ranges[k].offset, c.ranges[k].length));
        }
    }
}

}  // namespace
}  // namespace sonark::RemoteAudio
