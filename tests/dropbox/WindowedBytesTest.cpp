// The windowed byte source over the multi-range reader, against the loopback
// fake server in virtual time: a stop while waiting for a slot, the watch and
// the pool's minute bytes fed from the reader's hooks, whole reads' answer
// times, and a refusal passed on to the window.
#include "dropbox/WindowedBytes.h"

#include "ScanBytesKit.h"

#include "foundation/concurrency/CancellationError.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace sonark::dropbox::windowed_bytes_test {
namespace {

using sonark::test::FakeFault;
using namespace std::chrono_literals;
using Kind = RequestWindow::Kind;

class WindowedBytesTest : public ::testing::Test, public ::sonark::dropbox::scan_rig::ScanRig {
protected:
    WindowedBytesTest() { serve(200'000); }

    std::shared_ptr<WindowedBytes> windowed(Kind kind, std::shared_ptr<ByteSource> link = nullptr) {
        WindowedBytes::Parts parts;
        parts.window = &window;
        parts.pool = &pool;
        parts.clock = clock;
        return std::make_shared<WindowedBytes>(link ? link : reader(true), kind, watch, parts);
    }

    std::shared_ptr<Watch> watch = Watch::make(Watch::Parts{}, clock->awake());
    sonark::test::JournalRecorder journal;
};

TEST_F(WindowedBytesTest, AStopWhileWaitingForASlotTouchesNothing) {
    // One slot is out and a hold runs: the read waits for a slot.
    window.acquire(Kind::fetch);
    window.refused(30, true);
    const double last = watch->last();
    const auto source = windowed(Kind::fetch);
    std::stop_source stop;
    auto read = std::async(std::launch::async, [&] { return source->read({0, 100}, stop.get_token()); });
    ASSERT_TRUE(sonark::test::eventually([&] { return window.waiting() == 1; }));
    stop.request_stop();
    EXPECT_THROW(read.get(), CancellationError);
    EXPECT_EQ(window.inFlight(), 1);
    EXPECT_EQ(window.waiting(), 0);
    EXPECT_EQ(watch->inFlight(), 0);
    EXPECT_EQ(watch->last(), last);
    EXPECT_TRUE(server.log().empty());
}

TEST_F(WindowedBytesTest, TheWatchHearsTheHeadAndThePoolOnlyTheBody) {
    const auto source = windowed(Kind::fetch);
    const double start = clock->awake();
    FakeFault headOnly;
    headOnly.routed = true;
    headOnly.delay = 300ms;
    headOnly.stallAfter = 0;
    server.script(::sonark::dropbox::scan_rig::scanLinkPath, headOnly);
    std::stop_source stop;
    auto read = std::async(std::launch::async, [&] { return source->read({0, 100'000}, stop.get_token()); });
    ASSERT_TRUE(sonark::test::eventually([&] { return server.log().size() == 1 && watch->inFlight() == 1; }));
    // The head comes 5 s after the request.
    clock->advance(5);
    ASSERT_TRUE(sonark::test::eventually([&] { return watch->last() == start + 5; }));
    EXPECT_EQ(watch->bytes(), 0);
    stop.request_stop();
    EXPECT_THROW(read.get(), CancellationError);
    EXPECT_EQ(watch->inFlight(), 0);

    // A whole answer: its body counts in the watch and the pool's minute.
    EXPECT_EQ(source->read({1000, 61'000}, {}), bytes({1000, 62'000}));
    EXPECT_EQ(watch->bytes(), 61'000);
    clock->advance(60);
    pool.note(0, 0);
    const auto minute = journal.named(QStringLiteral("dropbox.turns"));
    ASSERT_EQ(minute.size(), 1u);
    EXPECT_DOUBLE_EQ(minute.front()["rxKbPerSec"].toDouble(), 61'000 / 65.0 / 1000);
}

TEST_F(WindowedBytesTest, AnswerTimesReachTheWindowButForWholeReads) {
    struct Case {
        Kind kind;
        int answered;
    };
    for (const Case& c : {Case{Kind::fetch, 1}, Case{Kind::plan, 1}, Case{Kind::whole, 0}}) {
        SCOPED_TRACE(RequestWindow::toText(c.kind).toStdString());
        const int before = window.counts().answered;
        const auto source = windowed(c.kind);
        EXPECT_EQ(source->readRanges({{0, 10}, {5000, 10}}, {}), (std::vector<QByteArray>{bytes({0, 10}), bytes({5000, 5010})}));
        EXPECT_EQ(window.counts().answered - before, c.answered);
        EXPECT_EQ(window.inFlight(), 0);
        EXPECT_EQ(watch->inFlight(), 0);
    }
}

TEST_F(WindowedBytesTest, ARefusalReachesTheWindowUncertainWithItsRetryAfter) {
    const auto source = windowed(Kind::fetch);
    FakeFault refused;
    refused.response.status = 429;
    refused.response.headers = {{"Retry-After", "20"}};
    // Alone, an uncertain refusal neither holds nor cuts the window.
    server.script(::sonark::dropbox::scan_rig::scanLinkPath, refused);
    const double width = window.width();
    EXPECT_EQ(driven([&] { return source->read({0, 100}, {}); }), bytes({0, 100}));
    EXPECT_EQ(window.counts().refused, 1);
    EXPECT_EQ(window.holdUntil(), 0);
    EXPECT_EQ(window.width(), width);

    // While a hold runs, it stretches the hold to its Retry-After.
    refused.delay = 300ms;
    server.script(::sonark::dropbox::scan_rig::scanLinkPath, refused);
    auto read = std::async(std::launch::async, [&] { return source->read({0, 100}, {}); });
    ASSERT_TRUE(sonark::test::eventually([&] { return server.log().size() == 3; }));
    window.refused(2, true);
    const double now = clock->awake();
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(window.counts().refused, 3);
    EXPECT_EQ(window.holdUntil(), now + 20);
    while (read.wait_for(1ms) != std::future_status::ready)
        if (clock->sleepers() > 0) clock->advance(0.25);
    EXPECT_EQ(read.get(), bytes({0, 100}));
}

}  // namespace
}  // namespace sonark::dropbox::windowed_bytes_test
