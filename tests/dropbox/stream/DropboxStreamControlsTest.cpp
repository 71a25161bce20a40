// The player's controls of a playback stream, from its own thread: seeks and
// playhead reports, the look-ahead, waiting for media (ready), close, and the
// two snapshots; in virtual time, with fetches recorded and landed by hand.
#include "dropbox/StreamTestKit.h"

#include "foundation/concurrency/CancellationError.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonark::stream_controls_test {
namespace {

using stream_test::handMovie;
using stream_test::landBlock;
using stream_test::onQueue;
using stream_test::openedOf;
using stream_test::RecordingFetcher;
using Mode = DropboxStream::Mode;

// Holds one stream over a hand-made movie and lets a test decide when each fetch lands, so what is
// held at each step is known. Sample n starts at byte 72 + n * 1,000, so it begins in block n and
// runs 72 bytes into block n + 1.
class ControlsRig {
public:
    // 50 s of 0.1 s samples of 1,000 bytes, blocks of 1,000 bytes.
    explicit ControlsRig(Mode mode = Mode::paused, std::int64_t openBytes = 0, std::int64_t openReads = 0)
        : all(handMovie(500, 1, 1000)) {
        auto opened = openedOf(all, 1000, 64);
        // The opening's counts must be set before the record is moved into the stream.
        opened.bytes = openBytes;
        opened.requests = openReads;
        stream = DropboxStream::make(std::move(opened), fetcher);
        if (mode == Mode::paused)
            stream->setMode(mode);
    }
    // Closes the stream even when a fatal assertion leaves the test early; a test may have closed
    // it already, since a second close is allowed.
    ~ControlsRig() { stream->close(); }

    // Fetches and lands every block of the next `seconds` past `from`.
    void hold(double from, double seconds) {
        const auto blocks = onQueue(stream, [&] {
            const auto o = openedOf(all, 1000, 64);
            // The span only points into the bytes of `o`, so `o` has to stay alive until
            // sampleRanges has returned.
            const std::span<const std::uint8_t> moov(reinterpret_cast<const std::uint8_t*>(o.moov.constData()),
                                                     static_cast<std::size_t>(o.moov.size()));
            return stream->blockIndexes(MovieIndex::sampleRanges(moov, o.moovHeader, o.length, true, from, from + seconds));
        });
        // Each block is asked for on the stream's queue and landed before the next, so this loop
        // needs one free lane at a time, however many blocks the seconds cover.
        for (const std::int64_t b : blocks) {
            onQueue(stream, [&] { stream->fetchBlock(b); });
            landBlock(stream, *fetcher, all, b);
        }
    }

    QByteArray all;
    std::shared_ptr<RecordingFetcher> fetcher = std::make_shared<RecordingFetcher>();
    std::shared_ptr<DropboxStream> stream;
};

// Puts virtual time in place before a test builds its rig and keeps it until the rig is gone, as
// the rig is a local of the test body. `clock` must stay declared above `useClock`, which is
// initialised from it.
class StreamControlsClock : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
};

TEST_F(StreamControlsClock, APlayheadReportEndsASeekItReachedOrJumpedAwayFrom) {
    struct Case {
        const char* what;
        double before;  // the playhead when the seek is asked
        double report;
        bool kept;
    };
    // A report of 39.5 is 0.5 s from the target 40. The report 12.3 is far from 40 but only 0.3 s
    // past the old playhead, so the seek is still awaited. The report 20 is far from 40 and 8 s
    // from the old playhead, so the player went elsewhere.
    const std::vector<Case> cases = {
        {"reached: within a second of it", 0, 39.5, false},
        {"playing on where it was", 12.0, 12.3, true},
        {"jumped elsewhere", 12, 20, false},
    };
    for (const Case& c : cases) {
        ControlsRig rig;
        rig.stream->setPlayhead(c.before);
        rig.stream->seek(40);
        EXPECT_EQ(rig.stream->snapshot().seekAt, 40.0) << c.what;
        EXPECT_TRUE(rig.stream->seekPending()) << c.what;
        rig.stream->setPlayhead(c.report);
        const auto s = rig.stream->snapshot();
        EXPECT_EQ(s.seekAt.has_value(), c.kept) << c.what;
        EXPECT_EQ(rig.stream->seekPending(), c.kept) << c.what;
        // The playhead takes the reported time in each case, whether or not the seek survives it.
        EXPECT_EQ(s.playhead, c.report) << c.what;
    }
}

TEST_F(StreamControlsClock, SeeksAndPlayheadsThatAreNoTimeAndTheLookAheadThatOnlyGrows) {
    ControlsRig rig;
    rig.stream->seek(-1);
    EXPECT_EQ(rig.stream->snapshot().seekAt, 0.0) << "a negative seek goes to the start";
    rig.stream->setPlayhead(5);  // jumps: the seek ends
    // Infinity and NaN must change neither value: the seek ended just before, so one set here
    // would show, and the playhead has to stay at 5.
    for (const double none : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        rig.stream->seek(none);
        rig.stream->setPlayhead(none);
    }
    auto s = rig.stream->snapshot();
    EXPECT_FALSE(s.seekAt);
    EXPECT_EQ(s.playhead, 5.0);
    // A negative time is still a time, so it is clamped to 0 rather than ignored like the two
    // above.
    rig.stream->setPlayhead(-3);
    EXPECT_EQ(rig.stream->snapshot().playhead, 0.0);

    rig.stream->setMode(Mode::filling);
    rig.stream->extendAhead(20);
    s = rig.stream->snapshot();
    EXPECT_EQ(s.ahead, 20.0);
    // The window reaches 20 s past the playhead.
    const std::int64_t at20 = (72 + 199 * 1000) / 1000;
    // With the playhead at 0, `at20` is (72 + 199,000) / 1,000 = 199, the block where the sample
    // of 19.9 s begins, the last one to start before 20 s.
    EXPECT_TRUE(std::count(s.windowBlocks.begin(), s.windowBlocks.end(), at20));
    rig.stream->extendAhead(15);
    EXPECT_EQ(rig.stream->snapshot().ahead, 20.0);
}

TEST_F(StreamControlsClock, ReadyAnswersTrueWithoutAFetchWhenTheSecondsAreHeldAndFalseOnAClosedStream) {
    ControlsRig rig;
    rig.hold(0, 2);
    const std::size_t fetches = rig.fetcher->all().size();
    // The clock is not advanced in this test, so neither answer can come from the 5 s timeout: the
    // first comes from the held blocks, the second from the stream being closed.
    QFuture<bool> held = rig.stream->ready(1, 5);
    ASSERT_TRUE(test::eventually([&] { return held.isFinished(); }));
    EXPECT_TRUE(held.result());
    EXPECT_EQ(rig.fetcher->all().size(), fetches);

    rig.stream->close();
    QFuture<bool> closed = rig.stream->ready(1, 5);
    ASSERT_TRUE(test::eventually([&] { return closed.isFinished(); }));
    EXPECT_FALSE(closed.result());
}

TEST_F(StreamControlsClock, ReadyWaitsForItsBlocksAndItsTimeoutAnswersFalseOnce) {
    ControlsRig rig(Mode::filling);
    rig.stream->setPlayhead(10);
    // Unlike `hold`, this part never calls fetchBlock: in filling mode the stream starts the
    // fetches itself and the test only lands them.
    QFuture<bool> landing = rig.stream->ready(0.5, 30);
    rig.stream->snapshot();
    EXPECT_FALSE(landing.isFinished());
    // The blocks of the next half second land: true at once.
    for (const std::int64_t b : rig.stream->snapshot().soonBlocks)
        if (!rig.stream->snapshot().blocks.count(b))
            landBlock(rig.stream, *rig.fetcher, rig.all, b);
    ASSERT_TRUE(test::eventually([&] { return landing.isFinished(); }));
    EXPECT_TRUE(landing.result());

    // Paused far away, nothing comes: the timeout answers false, once.
    rig.stream->setMode(Mode::paused);
    rig.stream->setPlayhead(40);
    QFuture<bool> late = rig.stream->ready(1, 2);
    ASSERT_EQ(rig.stream->snapshot().waiters, 1u);
    // The timeout has to be asleep on the fake clock before the advance. If it began to sleep
    // afterwards, its 2 s would count from the later time and the wait would not end.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(2);
    ASSERT_TRUE(test::eventually([&] { return late.isFinished(); }));
    EXPECT_FALSE(late.result());
    EXPECT_EQ(late.resultCount(), 1);
    // Its waiter goes at the next plan, though its blocks never came.
    EXPECT_EQ(rig.stream->snapshot().waiters, 1u);
    rig.stream->setPlayhead(40.1);
    EXPECT_EQ(rig.stream->snapshot().waiters, 0u);
    // Its blocks landing later answers nobody twice.
    rig.hold(40, 1);
    // The waiter was dropped by the plan at 40.1, before these blocks landed, so the future keeps
    // its single false answer.
    EXPECT_EQ(late.resultCount(), 1);
    EXPECT_FALSE(late.result());
}

TEST_F(StreamControlsClock, CloseTwiceFailsPendingRequestsAsCancelledAndAnswersWaitsFalse) {
    ControlsRig rig(Mode::filling);
    rig.stream->setPlayhead(0);
    // Ten bytes from offset 100 of the first window block lie inside that one block. The test
    // never lands it, so the request is still pending when the stream closes.
    auto waiting = LoadingRequest::make(rig.stream->snapshot().windowBlocks.front() * 1000 + 100, 10);
    ASSERT_TRUE(rig.stream->take(waiting));
    QFuture<bool> ready = rig.stream->ready(3, 30);
    rig.stream->close();
    rig.stream->close();
    ASSERT_TRUE(test::eventually([&] { return ready.isFinished(); }));
    EXPECT_FALSE(ready.result());
    ASSERT_TRUE(waiting->isFinished());
    bool cancelled = false;
    try {
        // Rethrowing is how the type inside the exception pointer is read. Any other type ends in
        // the catch-all and leaves `cancelled` false, so the test fails at the expectation instead
        // of by a stray exception.
        std::rethrow_exception(waiting->error());
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (...) {
    }
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(rig.stream->take(LoadingRequest::make(0, 10))) << "a request after close is refused";
    const auto s = rig.stream->snapshot();
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.inFlight.empty());
    // Close removes the waiter itself, whereas a wait that timed out stays counted until the next
    // plan.
    EXPECT_EQ(s.waiters, 0u);
    EXPECT_FALSE(rig.stream->failure()) << "closing is no failure";
}

TEST_F(StreamControlsClock, StatsCountTheOpensReadsAndTheRateOverBusyTime) {
    ControlsRig rig(Mode::paused, 70'000, 2);
    auto stats = rig.stream->stats();
    EXPECT_EQ(stats.bytes, 70'000);
    EXPECT_EQ(stats.requests, 2);
    // Bytes are already counted here but no fetch has been busy yet, so the rate is 0 rather than
    // a division by no time.
    EXPECT_EQ(stats.rate, 0.0);
    const auto settings = rig.stream->laneSettings();
    EXPECT_EQ(settings.lanes, 3);
    EXPECT_EQ(settings.perRequest, 1);

    // One fetch busy for 2 s brings 1,000 bytes; 2 s idle do not count.
    onQueue(rig.stream, [&] { rig.stream->fetchBlock(100); });
    clock->advance(1);
    stats = rig.stream->stats();
    // The unfinished fetch adds time but no bytes yet: 70,000 bytes over 1 s.
    EXPECT_DOUBLE_EQ(stats.rate, 70'000.0) << "a fetch under way counts its time so far";
    clock->advance(1);
    landBlock(rig.stream, *rig.fetcher, rig.all, 100);
    clock->advance(2);
    stats = rig.stream->stats();
    EXPECT_EQ(stats.bytes, 71'000);
    EXPECT_EQ(stats.requests, 3);
    // The fetch landed before the last advance, so the busy time stays 2 s and the rate is 71,000
    // / 2 = 35,500. Over all 4 s it would have been 17,750.
    EXPECT_DOUBLE_EQ(stats.rate, 71'000.0 / 2);
}

}  // namespace
}  // namespace sonark::stream_controls_test
