// The playback stream's fetches as they really run: jobs on the
// "dropbox-play" threads reading through play sources of scripted readers,
// in virtual time. Lanes and links, short answers, fetches the window or
// close stops, and failures.
#include "DropboxStreamFetchKit.h"

#include "foundation/concurrency/CancellationError.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace sonark::stream_fetch_test {
namespace {

using stream_fetch_kit::ReadLogged;
using stream_fetch_kit::ReadStep;
using stream_fetch_kit::ScriptedStream;
using stream_test::onQueue;
using Mode = DropboxStream::Mode;

// Finds the latest logged read that starts in `block`, since later matches overwrite earlier ones;
// nullopt when there is none. A read of several blocks is found under its first block only. Reads
// are logged before their latency, so a result means the read has begun, not that it landed.
std::optional<ReadLogged> fetchReadOf(const ScriptedStream& s, std::int64_t block) {
    std::optional<ReadLogged> found;
    for (const ReadLogged& r : s.script->log())
        if (r.offset / 1000 == block)
            found = r;
    return found;
}

// Waits until no fetch holds a lane, however the fetches ended. It does not move the fake clock,
// so reads that are still sleeping must be stopped or have their time advanced first.
bool fetchSettled(const ScriptedStream& s) {
    return test::eventually([&] { return s.stream->snapshot().active.empty(); });
}

// Scripted reads sleep on the shared clock, so the fake one has to be in place before a stream
// starts fetching and until its last fetch has landed. ScriptedStream's destructor waits for that
// inside the test body, before these members go.
class StreamFetchClock : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
};

TEST_F(StreamFetchClock, FourFetchesTakeLanesInTurnAndTheFirstToLandFreesItsLane) {
    ScriptedStream s(4, 2);
    s.script->byDefault(ReadStep::late(10));
    // Blocks 0 to 3 land after 3, 1, 4 and 2 s.
    for (const auto& [block, latency] : std::vector<std::pair<int, double>>{{0, 3}, {1, 1}, {2, 4}, {3, 2}})
        s.script->on(block, ReadStep::late(latency));
    // A read takes its step when it starts, so all the latencies are scripted before this call
    // asks for the window.
    s.stream->setPlayhead(0);
    ASSERT_TRUE(test::eventually([&] { return s.script->reads() == 4; }));
    // The count of reads is not enough here: a read is logged before it sleeps. One that fell
    // asleep after the advance would land a second late and upset the order.
    ASSERT_TRUE(clock->waitForSleepers(4));
    for (int b = 0; b < 4; ++b) {
        const auto read = fetchReadOf(s, b);
        ASSERT_TRUE(read) << b;
        EXPECT_EQ(read->lane, b);
        EXPECT_EQ(read->reader, b % 2) << "links rotate over the readers";
        EXPECT_TRUE(read->playback);
    }

    // After 1 s, blocks 0, 2 and 3 still have 2, 3 and 1 s to go, so lane 1 is the only one freed.
    clock->advance(1);  // block 1 lands: its lane takes the next fetch
    ASSERT_TRUE(test::eventually([&] { return s.script->reads() == 5; }));
    const auto next = s.script->log().back();
    EXPECT_EQ(next.offset, 4000);
    EXPECT_EQ(next.lane, 1);
    // The links keep rotating whatever the lane: this is the fifth fetch, so it goes to reader 4 %
    // 2 = 0, although lane 1 used reader 1 before.
    EXPECT_EQ(next.reader, 0);
    const auto look = s.stream->snapshot();
    EXPECT_TRUE(look.blocks.at(1).whole);
    EXPECT_EQ(look.active.size(), 4u);

    // Close stops the four: they land as cancellations and only free lanes.
    s.stream->close();
    // The clock stands still here, so the sleeping reads end through their stop tokens, not by
    // their latency.
    ASSERT_TRUE(fetchSettled(s));
    const auto closed = s.stream->snapshot();
    EXPECT_TRUE(closed.failedBlocks.empty());
    // Block 1 had landed whole, so an empty map shows that close also lets go of the blocks held.
    EXPECT_TRUE(closed.blocks.empty());
    EXPECT_FALSE(s.stream->failure());
}

TEST_F(StreamFetchClock, AShortAnswerKeepsItsLastBlockPartialAndItIsFetchedAgainWhenWanted) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> group;
        std::int64_t shortBy;
        std::map<std::int64_t, std::int64_t> held;  // block → bytes held after the short answer
        std::int64_t partial;                       // the block held in part
        std::int64_t askAt;                         // a byte the short answer lacks
    };
    // The first case asks for bytes 5,000 to 8,000 and gets 1,500 of them: block 5 whole, block 6
    // up to byte 6,500 and nothing of block 7, so byte 6,600 is missing. In the second, block 6
    // lacks only its last byte, 6,999.
    const std::vector<Case> cases = {
        {"three blocks, the answer ending inside the second", {5, 6, 7}, 1500, {{5, 1000}, {6, 500}}, 6, 6600},
        {"one block, one byte short", {6}, 1, {{6, 999}}, 6, 6999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStream s(3, 2);
        s.stream->setMode(Mode::paused);  // nothing is fetched but what is asked
        // The script looks a step up by the block in which the read starts, so the cut is queued
        // under the group's first block. It is used up by that read, and the later fetch gets the
        // default full answer.
        s.script->on(c.group.front(), ReadStep::cut(c.shortBy));
        onQueue(s.stream, [&] {
            if (c.group.size() == 1)
                s.stream->fetchBlock(c.group.front());
            else
                s.stream->startFetch(c.group, c.group.front() * 1000, (c.group.back() + 1) * 1000, true);
        });
        ASSERT_TRUE(fetchSettled(s));
        auto look = s.stream->snapshot();
        // Comparing the sizes also proves that block 7, of which no byte came, has no entry at
        // all.
        ASSERT_EQ(look.blocks.size(), c.held.size());
        for (const auto& [b, count] : c.held) {
            EXPECT_EQ(look.blocks.at(b).count, count) << b;
            EXPECT_EQ(look.blocks.at(b).whole, b != c.partial) << b;
        }
        EXPECT_TRUE(look.failedBlocks.empty());

        // A request for the missing bytes fetches the block again, whole.
        auto request = LoadingRequest::make(c.askAt, 1);
        // Paused mode does not hold this back: a request still makes the stream fetch the block it
        // needs.
        ASSERT_TRUE(s.stream->take(request));
        ASSERT_TRUE(test::eventually([&] { return request->isFinished(); }));
        EXPECT_FALSE(request->error());
        EXPECT_EQ(request->takeBytes(), s.all.mid(c.askAt, 1));
        const auto again = s.script->log().back();
        // The fetch starts over at the block's first byte and reads all 1,000, rather than only
        // the bytes that were missing.
        EXPECT_EQ(again.offset, c.partial * 1000);
        EXPECT_EQ(again.length, 1000);
        ASSERT_TRUE(fetchSettled(s));
        look = s.stream->snapshot();
        EXPECT_TRUE(look.blocks.at(c.partial).whole);
        EXPECT_EQ(look.blocks.at(c.partial).count, 1000);
    }
}

TEST_F(StreamFetchClock, FetchesTheWindowLeftBehindLandAsCancellationsAndFreeTheirLanes) {
    ScriptedStream s(3, 2);
    s.script->byDefault(ReadStep::late(10));
    s.stream->setPlayhead(0);
    ASSERT_TRUE(test::eventually([&] { return s.script->reads() == 3; }));
    s.stream->setPlayhead(20);
    // The three old reads stop; the new window's take their lanes.
    ASSERT_TRUE(test::eventually([&] { return s.script->reads() == 6; }));
    // The clock never advances in this test, so none of these 10 s reads can finish. Entries 0 to
    // 2 are the old window's and 3 to 5 the new one's.
    const auto log = s.script->log();
    std::set<int> lanes;
    for (std::size_t i = 3; i < 6; ++i) {
        // blockAt(18) is (72 + 180,000) / 1,000 = 180, which leaves room for a window that begins
        // up to 2 s behind the playhead.
        EXPECT_GE(log[i].offset, ScriptedStream::blockAt(18) * 1000);
        lanes.insert(log[i].lane);
    }
    // All three lane numbers turn up again, so each old read gave its lane back.
    EXPECT_EQ(lanes, (std::set<int>{0, 1, 2}));
    const auto look = s.stream->snapshot();
    EXPECT_TRUE(look.failedBlocks.empty());
    EXPECT_TRUE(look.blocks.empty());
    EXPECT_EQ(look.active.size(), 3u);
    for (const auto& [b, serial] : look.inFlight)
        EXPECT_GE(b, ScriptedStream::blockAt(18));
    EXPECT_FALSE(s.stream->failure());
}

TEST_F(StreamFetchClock, AFailureFailsItsBlocksTheirRequestsAndEveryWaitOnceAndNeighboursClearIt) {
    ScriptedStream s(3, 2);
    const auto broke = std::make_exception_ptr(Failure("The read failed.", "read"));
    const auto brokeAgain = std::make_exception_ptr(Failure("The read failed again.", "read"));
    s.script->on(0, ReadStep::failing(broke, 1));
    // Block 0 is needed both by this wait and by the request below, so its one failure has to end
    // both.
    QFuture<bool> ready = s.stream->ready(1, 30);
    auto waiting = LoadingRequest::make(500, 10);
    ASSERT_TRUE(s.stream->take(waiting));
    // The read of block 0 and the wait's timer sleep; the rest landed.
    ASSERT_TRUE(test::eventually([&] { return clock->sleepers() >= 2 && fetchReadOf(s, 0); }));
    EXPECT_FALSE(ready.isFinished());

    // One second is block 0's whole latency but far short of the 30 s timeout, so an answer now
    // can only come from the failure.
    clock->advance(1);
    ASSERT_TRUE(test::eventually([&] { return ready.isFinished(); }));
    EXPECT_FALSE(ready.result()) << "answered at once, long before its timeout";
    ASSERT_TRUE(test::eventually([&] { return waiting->isFinished(); }));
    // Exception pointers are equal when they refer to the same exception object, so the request
    // and the stream must pass on the reader's own error, not a copy or a new one.
    EXPECT_EQ(waiting->error(), broke);
    EXPECT_EQ(s.stream->failure(), broke);
    auto look = s.stream->snapshot();
    EXPECT_TRUE(look.failedBlocks.count(0));
    EXPECT_EQ(look.waiters, 0u);

    // A second failure marks its block and leaves the first failure.
    s.script->on(250, ReadStep::failing(brokeAgain));
    onQueue(s.stream, [&] { s.stream->fetchBlock(250); });
    ASSERT_TRUE(test::eventually([&] { return s.stream->snapshot().failedBlocks.count(250) == 1; }));
    EXPECT_EQ(s.stream->failure(), broke);

    // A fetch of its neighbours that covers it clears it.
    onQueue(s.stream, [&] { s.stream->startFetch({249, 250, 251}, 249'000, 252'000, true); });
    ASSERT_TRUE(fetchSettled(s));
    look = s.stream->snapshot();
    EXPECT_FALSE(look.failedBlocks.count(250));
    EXPECT_TRUE(look.blocks.at(250).whole);
}

TEST_F(StreamFetchClock, AReadEndingAsCancelledMarksNothingAndTheBlockIsFetchedAgain) {
    struct Case {
        const char* what;
        std::exception_ptr error;
    };
    const std::vector<Case> cases = {
        {"the work's cancellation", std::make_exception_ptr(CancellationError())},
        {"a transfer cancelled below HTTP", std::make_exception_ptr(NetworkFailure(NetworkFailure::Code::cancelled))},
    };
    // The stream asked for no stop in either case: the script throws the error by itself. The kind
    // of exception alone must therefore keep the block from being marked as failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStream s(3, 2);
        s.stream->setMode(Mode::paused);
        s.script->on(5, ReadStep::failing(c.error));
        auto request = LoadingRequest::make(5'100, 10);
        ASSERT_TRUE(s.stream->take(request));
        // Cancelled, the block is no failure: the waiting request asks for
        // it again and is answered.
        ASSERT_TRUE(test::eventually([&] { return request->isFinished(); }));
        EXPECT_FALSE(request->error());
        EXPECT_EQ(request->takeBytes(), s.all.mid(5'100, 10));
        EXPECT_FALSE(s.stream->failure());
        EXPECT_TRUE(s.stream->snapshot().failedBlocks.empty());
        // One read was cancelled and one answered; the paused stream fetched nothing else and did
        // not try a third time.
        EXPECT_EQ(s.script->reads(), 2u);
    }
}

TEST(StreamFetcherLinks, MoreAddsItsReaderOffTheCallerAndAFailingOneLeavesTheLinks) {
    struct Case {
        const char* what;
        int more;  // 0: none, 1: adds a reader, 2: fails
        int links;
    };
    const std::vector<Case> cases = {{"no way to add one", 0, 2}, {"one added", 1, 3}, {"a failure", 2, 2}};
    // Each case begins with two links, so the count afterwards shows whether `more` added one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto script = std::make_shared<stream_fetch_kit::ReadScript>(stream_test::handMovie(10, 1, 1000), 1000);
        auto sources = stream_fetch_kit::scriptedSources(script, 2);
        if (c.more == 1)
            sources->more = [sources = std::weak_ptr<PlaySources>(sources), script] {
                // The callback is stored inside the sources, so it holds them weakly; a shared
                // pointer would make them keep themselves alive. The lock succeeds because
                // `sources` lives to the end of the loop pass.
                dropbox::PlayReads::add(*sources.lock(), std::make_shared<stream_fetch_kit::ScriptedReader>(script, 9));
            };
        if (c.more == 2)
            sources->more = [] { throw Failure("No link today.", "link"); };
        StreamFetcher fetcher(sources);
        std::promise<void> after;
        std::future<void> ended = after.get_future();
        // The callback has to come in all three cases, also when there is no `more` or it throws.
        // The links are counted only after it, and the 20 s limit turns a missing callback into a
        // failure instead of a hang.
        fetcher.grow([&] { after.set_value(); });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(fetcher.links(), c.links);
    }
}

}  // namespace
}  // namespace sonark::stream_fetch_test
