// The playback stream's planner and its serving of the byte input's requests,
// on real movies (fast start and index last) and hand indexes, with a fetch
// seam that records what the stream asks and blocks landed by hand, in
// virtual time.
#include "StreamTestKit.h"

#include "foundation/concurrency/CancellationError.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace sonark::stream_test {
namespace {

using Mode = DropboxStream::Mode;

std::span<const std::uint8_t> spanOf(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

class StreamFixture {
public:
    StreamFixture(const QByteArray& file, std::int64_t blockSize, int lanes = 3, std::int64_t headBytes = 65'536)
        : all(file) {
        auto opened = openedOf(all, blockSize, headBytes);
        opened.lanes = lanes;
        stream = DropboxStream::make(std::move(opened), fetcher);
    }
    ~StreamFixture() { stream->close(); }

    // The blocks the index gives for a span of movie time.
    std::vector<std::int64_t> blocksOf(double from, double to) {
        return onQueue(stream, [&] {
            std::vector<Range> ranges;
            try {
                const auto o = openedOf(all, stream->blockSize());
                ranges = MovieIndex::sampleRanges(spanOf(o.moov), o.moovHeader, o.length, true, from, to);
            } catch (...) {
            }
            return stream->blockIndexes(ranges);
        });
    }
    DropboxStream::Snapshot look() { return stream->snapshot(); }
    bool cancelled(std::int64_t b) {
        const auto f = fetcher->covering(b);
        return f && f->stop.stop_requested();
    }
    // The first chunk of the movie at or after `seconds`.
    std::int64_t chunkAt(double seconds) {
        const auto o = openedOf(all, stream->blockSize());
        const auto times = MovieIndex::chunkTimes(spanOf(o.moov), o.moovHeader);
        for (std::size_t i = 0; i < times.offsets.size(); ++i)
            if (times.seconds[i] >= seconds)
                return times.offsets[i];
        return -1;
    }
    double chunkTime(std::int64_t offset) {
        const auto o = openedOf(all, stream->blockSize());
        const auto times = MovieIndex::chunkTimes(spanOf(o.moov), o.moovHeader);
        double t = 0;
        for (std::size_t i = 0; i < times.offsets.size(); ++i)
            if (times.offsets[i] <= offset)
                t = times.seconds[i];
        return t;
    }

    QByteArray all;
    std::shared_ptr<RecordingFetcher> fetcher = std::make_shared<RecordingFetcher>();
    std::shared_ptr<DropboxStream> stream;
};

class VirtualClock {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
};

// Both layouts a real muxer writes, with blocks of about a quarter second.
class RealStream : public VirtualClock, public ::testing::TestWithParam<bool> {
protected:
    std::int64_t quarterSecond() {
        const QByteArray& movie = realMovie(GetParam());
        return std::max<std::int64_t>(movie.size() / 120, 4096);
    }
    StreamFixture make(int lanes = 3) { return StreamFixture(realMovie(GetParam()), quarterSecond(), lanes); }
};

INSTANTIATE_TEST_SUITE_P(Layouts, RealStream, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "fastStart" : "moovLast"; });

// --- Block numbers ------------------------------------------------------------

TEST(StreamBlocks, RangesOfTheHeadAndOfTheIndexGiveNoBlocksButOverlapsDo) {
    // Index last, blocks of 1 KiB: the moov spans several whole blocks.
    StreamFixture f(realMovie(false), 1024);
    const auto o = openedOf(f.all, 1024);
    const std::int64_t ms = o.moovRange.lower;
    const std::int64_t me = o.moovRange.upper;
    ASSERT_GT(me - ms, 4 * 1024);
    struct Case {
        const char* what;
        Range range;
        std::function<bool(const std::vector<std::int64_t>&)> holds;
    };
    const std::vector<Case> cases = {
        {"wholly in the head", {10, 60'000}, [](const auto& v) { return v.empty(); }},
        {"head and one block past it", {60'000, 65'537},
         [](const auto& v) { return v == std::vector<std::int64_t>{65'536 / 1024}; }},
        {"across the moov: only the blocks that reach outside it", {ms - 1, me},
         [&](const auto& v) {
             // The block before the moov's start is listed; every block lying
             // wholly inside the moov is not (the moov is the file's end).
             if (v.empty() || v.front() != (ms - 1) / 1024)
                 return false;
             for (const std::int64_t b : v)
                 if (b * 1024 >= ms)
                     return false;
             return true;
         }},
    };
    for (const Case& c : cases) {
        const auto got = onQueue(f.stream, [&] { return f.stream->blockIndexes({c.range}); });
        EXPECT_TRUE(c.holds(got)) << c.what;
    }
    // A block only partly in the moov is wanted, one wholly inside is not.
    EXPECT_FALSE(onQueue(f.stream, [&] { return f.stream->isWanted(ms / 1024 + 2); }));
    EXPECT_TRUE(onQueue(f.stream, [&] { return f.stream->isWanted((ms - 1) / 1024); }));
}

// --- The window -----------------------------------------------------------------

TEST_P(RealStream, WindowBlocksStartWithTheNextSecondsThenTheRestInFileOrder) {
    struct Case {
        Mode mode;
        double near;   // seconds whose blocks come first
        double reach;  // the window's reach past the playhead
    };
    for (const Case c : {Case{Mode::filling, 3, 12}, Case{Mode::paused, 1, 1}}) {
        StreamFixture f = make();
        if (c.mode == Mode::paused)  // filling is where a stream starts
            f.stream->setMode(c.mode);
        f.stream->setPlayhead(10);
        const auto s = f.look();
        const auto near = f.blocksOf(10, 10 + c.near);
        const auto wide = f.blocksOf(8, 10 + c.reach);
        ASSERT_FALSE(near.empty());
        ASSERT_GE(s.windowBlocks.size(), near.size());
        EXPECT_TRUE(std::equal(near.begin(), near.end(), s.windowBlocks.begin()));
        const std::vector<std::int64_t> rest(s.windowBlocks.begin() + static_cast<std::ptrdiff_t>(near.size()),
                                             s.windowBlocks.end());
        EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
        EXPECT_EQ(std::set<std::int64_t>(s.windowBlocks.begin(), s.windowBlocks.end()),
                  std::set<std::int64_t>(wide.begin(), wide.end()));
        // Filling fetches the window's first blocks on every lane.
        if (c.mode == Mode::filling) {
            const auto started = f.fetcher->all();
            ASSERT_EQ(started.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(started[i].fetch.group, std::vector<std::int64_t>{s.windowBlocks[i]});
            EXPECT_EQ(started[1].fetch.lane, 1);
            EXPECT_EQ(started[2].fetch.link, 0);  // two links, in turn
        }
    }
}

TEST_P(RealStream, SmallPlayheadMovesChangeNothingLargerOnesRecompute) {
    struct Case {
        double move;
        bool recomputed;
    };
    for (const Case c : {Case{0.2, false}, Case{0.3, true}}) {
        StreamFixture f = make(8);
        f.stream->setPlayhead(10);
        const auto before = f.look();
        f.stream->setPlayhead(10 + c.move);
        const auto after = f.look();
        EXPECT_EQ(after.windowAt, c.recomputed ? 10 + c.move : 10.0) << c.move;
        if (!c.recomputed) {
            EXPECT_EQ(after.windowBlocks, before.windowBlocks);
            for (const auto& started : f.fetcher->all())
                EXPECT_FALSE(started.stop.stop_requested());
        }
    }
}

TEST_P(RealStream, PausingShrinksTheWindowAndCancelsFetchesNoOneWants) {
    StreamFixture f = make(8);
    f.stream->setPlayhead(10);
    const auto filling = f.look();
    ASSERT_EQ(filling.inFlight.size(), 8u);
    const auto paused = f.blocksOf(8, 11);
    const std::set<std::int64_t> pausedSet(paused.begin(), paused.end());
    // The window's blocks past the paused window: one a request waits on,
    // one that a two-block fetch shares with a block still in the window.
    std::vector<std::int64_t> outside;
    for (const auto& [b, serial] : filling.inFlight)
        if (!pausedSet.count(b))
            outside.push_back(b);
    ASSERT_GE(outside.size(), 2u);
    const std::int64_t asked = outside.back();
    auto request = LoadingRequest::make(f.stream->blockSize() * asked + 1, 100);
    ASSERT_TRUE(f.stream->take(request));
    const std::int64_t far = f.blocksOf(25, 26).back();
    onQueue(f.stream, [&] {
        const auto a = f.stream->blockSpan(paused.front());
        const auto b = f.stream->blockSpan(far);
        f.stream->startFetch({paused.front(), far}, a.lower, b.upper, true);
    });

    f.stream->setMode(Mode::paused);
    const auto s = f.look();
    EXPECT_EQ(std::set<std::int64_t>(s.windowBlocks.begin(), s.windowBlocks.end()), pausedSet);
    for (const auto& started : f.fetcher->all()) {
        const auto& group = started.fetch.group;
        const bool kept = std::any_of(group.begin(), group.end(), [&](std::int64_t b) {
            return pausedSet.count(b) || b == asked;
        });
        EXPECT_EQ(started.stop.stop_requested(), !kept) << "fetch of block " << group.front();
    }
    EXPECT_TRUE(s.inFlight.count(far));
    EXPECT_TRUE(s.inFlight.count(asked));
    // Paused, only what requests need is fetched: nothing new started.
    EXPECT_EQ(f.fetcher->all().size(), 9u);
}

TEST_P(RealStream, HandOverFlagsFollowTheNextSecondAndTheNextThreeSecondsOfTheSeek) {
    StreamFixture f = make();
    f.stream->setMode(Mode::paused);  // nothing fetched unless landed here
    f.stream->setPlayhead(10);
    f.stream->seek(20);  // after: a playhead jump would end it
    auto s = f.look();
    EXPECT_FALSE(f.stream->soonHere());
    EXPECT_FALSE(f.stream->aheadHere());
    EXPECT_TRUE(f.stream->seekPending());
    // The seek's next second (paused) comes first in the window; the flag
    // looks 3 s past it.
    const auto seekNear = f.blocksOf(20, 21);
    EXPECT_TRUE(std::equal(seekNear.begin(), seekNear.end(), s.windowBlocks.begin()));
    EXPECT_EQ(s.aheadBlocks, f.blocksOf(20, 23));
    EXPECT_EQ(s.soonBlocks, f.blocksOf(10, 11));
    const auto land = [&](const std::vector<std::int64_t>& blocks) {
        for (const std::int64_t b : blocks) {
            onQueue(f.stream, [&] { f.stream->fetchBlock(b); });
            landBlock(f.stream, *f.fetcher, f.all, b);
        }
    };
    land(s.soonBlocks);
    EXPECT_TRUE(f.stream->soonHere());
    EXPECT_FALSE(f.stream->aheadHere());
    land(s.aheadBlocks);
    EXPECT_TRUE(f.stream->aheadHere());
    // The playhead reaching the seek ends it.
    f.stream->setPlayhead(19.5);
    f.look();
    EXPECT_FALSE(f.stream->seekPending());
}

// --- Far reads and seeks ----------------------------------------------------------

TEST_P(RealStream, FarReadsWaitThenTheLatestBurstMakesOneSeekThatLivesWhileWanted) {
    StreamFixture f = make();
    f.stream->followSeeks();
    // Paused, the window is not fetched: the lanes stay free for the seek
    // once what following seeks started has landed.
    f.stream->setMode(Mode::paused);
    f.stream->setPlayhead(0);
    for (const auto& [b, serial] : f.look().inFlight)
        landBlock(f.stream, *f.fetcher, f.all, b);
    ASSERT_TRUE(f.look().active.empty());
    auto at = [&](double t) { return LoadingRequest::make(f.chunkAt(t), 1000); };
    auto early = at(18);  // 0.2 s before the burst: no part in the target
    ASSERT_TRUE(f.stream->take(early));
    clock->advance(0.2);
    auto first = at(26);
    ASSERT_TRUE(f.stream->take(first));
    clock->advance(0.05);
    auto second = at(22);
    ASSERT_TRUE(f.stream->take(second));
    auto s = f.look();
    EXPECT_EQ(s.farReads.size(), 3u);
    EXPECT_FALSE(s.seekAt);
    for (const auto& r : {early, first, second})
        EXPECT_FALSE(f.stream->snapshot().inFlight.count(r->requestedOffset() / f.stream->blockSize()));

    // All three have waited 0.4 s when the re-check runs.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.45);
    ASSERT_TRUE(test::eventually([&] { return f.stream->seekPending(); }));
    s = f.look();
    ASSERT_TRUE(s.seekAt);
    EXPECT_EQ(*s.seekAt, f.chunkTime(second->requestedOffset()));
    EXPECT_TRUE(s.seekFromReads);
    EXPECT_TRUE(s.farReads.empty());
    EXPECT_EQ(s.reads.size(), 3u);

    // The seek lives while a request wants its blocks, then about 2 s more.
    f.stream->cancel(early);
    f.stream->cancel(first);
    const std::int64_t wanted = second->requestedOffset() / f.stream->blockSize();
    ASSERT_TRUE(f.look().inFlight.count(wanted));
    landBlock(f.stream, *f.fetcher, f.all, wanted);
    if (!second->isFinished())  // its bytes may run into the next block
        landBlock(f.stream, *f.fetcher, f.all, wanted + 1);
    ASSERT_TRUE(second->isFinished());
    EXPECT_EQ(second->takeBytes(), f.all.mid(second->requestedOffset(), 1000));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1.9);
    EXPECT_TRUE(f.look().seekAt);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.3);
    ASSERT_TRUE(test::eventually([&] { return !f.stream->seekPending(); }));

    // The player's own seek is never dropped that way.
    f.stream->seek(22);
    EXPECT_TRUE(f.look().seekAt);
    clock->advance(5);
    f.stream->setMode(Mode::filling);
    EXPECT_EQ(f.look().seekAt, 22.0);
    EXPECT_TRUE(f.stream->seekPending());
}

TEST(StreamSeeks, AFarReadWithinHalfASecondOfAPendingSeekDoesNotMoveIt) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    // Chunks of 5 s: a read deep in the chunk that starts at 10 s lies far
    // from a paused window around a seek at 10.4 s, yet maps to 10 s.
    StreamFixture f(handMovie(300, 50, 1000), 1000, 3, 64);
    f.stream->followSeeks();
    f.stream->setMode(Mode::paused);
    f.stream->seek(10.4);
    const std::int64_t deep = 72 + 140 * 1000;  // sample 140: 14 s
    auto request = LoadingRequest::make(deep, 10);
    ASSERT_TRUE(f.stream->take(request));
    ASSERT_EQ(f.look().farReads.size(), 1u);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    ASSERT_TRUE(test::eventually([&] { return f.look().farReads.empty(); }));
    const auto s = f.look();
    EXPECT_EQ(s.seekAt, 10.4);
    EXPECT_FALSE(s.seekFromReads);
    EXPECT_EQ(s.reads.size(), 1u);
}

// --- The memory cap ---------------------------------------------------------------

TEST(StreamTrim, EvictsLeastRecentlyUsedOutsideTheWindowOnly) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    const QByteArray big(40 * 1024 * 1024, 'x');  // shared by every landing
    struct Case {
        const char* what;
        std::vector<double> times;       // one block at each movie time, landed in order
        std::set<std::size_t> evicted;   // which of them go
    };
    const std::vector<Case> cases = {
        {"every block in the window", {0.1, 0.5, 1.0, 1.5}, {}},
        {"oldest outside first, until under the cap", {20, 25, 0.1, 0.5}, {0}},
    };
    for (const Case& c : cases) {
        StreamFixture f(handMovie(300, 1, 1000), 1000, 8, 64);
        f.stream->setPlayhead(0);  // the window: 0 to 12 s
        std::vector<std::int64_t> blocks;
        for (const double t : c.times) {
            const std::int64_t b = (72 + static_cast<std::int64_t>(t * 10) * 1000) / 1000;
            blocks.push_back(b);
            onQueue(f.stream, [&] {
                const auto span = f.stream->blockSpan(b);
                f.stream->startFetch({b}, span.lower, span.upper, true);
            });
            landBlock(f.stream, *f.fetcher, f.all, b);
            // Replace the block's bytes by a large answer of the same fetch.
            const auto fetch = f.fetcher->covering(b)->fetch;
            onQueue(f.stream, [&] {
                f.stream->startFetch({b}, fetch.from, fetch.to, true);
                f.stream->land(f.fetcher->covering(b)->fetch, big, 0.1);
            });
        }
        const auto s = f.look();
        std::int64_t held = 0;
        for (const auto& [b, h] : s.blocks)
            held += h.count;
        EXPECT_EQ(s.keptBytes, held) << c.what;
        for (std::size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(!s.blocks.count(blocks[i]), c.evicted.count(i) == 1) << c.what << " block " << i;
    }
}

// --- Serving requests -------------------------------------------------------------

TEST_P(RealStream, RequestsAreAnsweredFromTheHeadTheMoovAndLandedBlocks) {
    StreamFixture f = make();
    f.stream->setPlayhead(10);
    const auto o = openedOf(f.all, f.stream->blockSize());
    // The first bytes: answered and finished inside take.
    auto first = LoadingRequest::make(0, 2);
    ASSERT_TRUE(f.stream->take(first));
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(first->takeBytes(), f.all.left(2));
    // To the end of the resource: stops at the length.
    auto tail = LoadingRequest::make(o.moovRange.lower, std::nullopt);
    if (o.moovRange.upper == o.length) {  // index last
        ASSERT_TRUE(f.stream->take(tail));
        EXPECT_TRUE(tail->isFinished());
        EXPECT_EQ(tail->currentOffset(), o.length);
        EXPECT_EQ(tail->takeBytes(), f.all.mid(o.moovRange.lower));
    }
    // A request waiting on a block in flight is answered once it lands.
    const std::int64_t b = f.look().windowBlocks.front();
    auto waiting = LoadingRequest::make(b * f.stream->blockSize() + 5, 300);
    ASSERT_TRUE(f.stream->take(waiting));
    EXPECT_FALSE(waiting->isFinished());
    landBlock(f.stream, *f.fetcher, f.all, b);
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_EQ(waiting->takeBytes(), f.all.mid(b * f.stream->blockSize() + 5, 300));
    EXPECT_TRUE(f.look().reads.empty());
}

TEST(StreamServe, RequestsAtTheEdgesOfTheFile) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    StreamFixture f(handMovie(10, 10, 100), 2048, 3, 64);
    const std::int64_t length = f.all.size();
    struct Case {
        const char* what;
        std::int64_t offset;
        std::optional<std::int64_t> length;
        bool taken;
        QByteArray answer;
    };
    const std::vector<Case> cases = {
        {"the last byte", length - 1, 1, true, f.all.right(1)},
        {"a length past the end", length - 3, 100, true, f.all.right(3)},
        {"a length near the largest integer", length - 3, std::numeric_limits<std::int64_t>::max(), true,
         f.all.right(3)},
        {"at the end", length, 10, true, {}},
        {"past the end", length + 10, 10, true, {}},
        {"empty", 5, 0, true, {}},
        {"before the start", -1, 10, false, {}},
        {"a negative length", 5, -1, false, {}},
    };
    for (const Case& c : cases) {
        auto request = LoadingRequest::make(c.offset, c.length);
        EXPECT_EQ(f.stream->take(request), c.taken) << c.what;
        EXPECT_EQ(request->isFinished(), c.taken) << c.what;
        EXPECT_EQ(request->takeBytes(), c.answer) << c.what;
        EXPECT_FALSE(request->error()) << c.what;
    }
    EXPECT_TRUE(f.look().reads.empty());
}

TEST(StreamServe, HeadABlockAndTheMoovAnswerOneRequestInOffsetOrder) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    // Ten samples of 100 bytes: the moov starts inside block 0.
    StreamFixture f(handMovie(10, 10, 100), 2048, 3, 64);
    const auto o = openedOf(f.all, 2048, 64);
    onQueue(f.stream, [&] { f.stream->fetchBlock(0); });
    const auto fetch = f.fetcher->covering(0)->fetch;
    EXPECT_EQ(fetch.from, 64);
    landBlock(f.stream, *f.fetcher, f.all, 0);
    auto request = LoadingRequest::make(54, o.moovRange.lower + 10 - 54);
    ASSERT_TRUE(f.stream->take(request));
    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(request->takeBytes(), f.all.mid(54, o.moovRange.lower + 10 - 54));
}

TEST(StreamServe, BytesOfAnotherBoxPastTheHeadGetADirectFetchOfOnlyThoseBytes) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    // A "free" box of 3,000 bytes between the mdat (ending at 1,072) and the moov.
    StreamFixture f(handMovie(10, 10, 100, 3000), 1024, 3, 64);
    const auto o = openedOf(f.all, 1024, 64);
    const std::int64_t moovStart = o.moovRange.lower;
    ASSERT_EQ(moovStart, 4072);
    struct Case {
        std::int64_t from;
        std::int64_t to;
        Range fetched;
    };
    for (const Case c : {Case{1100, 1200, {1100, 1200}},   // inside one block
                         Case{1100, 5000, {1100, 2048}},   // up to its block's end
                         Case{3500, 5000, {3500, 4072}}}) {  // up to the moov
        StreamFixture g(handMovie(10, 10, 100, 3000), 1024, 3, 64);
        g.stream->setMode(Mode::paused);  // no window fetches beside it
        auto request = LoadingRequest::make(c.from, c.to - c.from);
        ASSERT_TRUE(g.stream->take(request));
        const auto started = g.fetcher->all();
        ASSERT_EQ(started.size(), 1u) << c.from;
        EXPECT_FALSE(started[0].fetch.whole);
        EXPECT_EQ((Range{started[0].fetch.from, started[0].fetch.to}), c.fetched) << c.from;
        // The answer lands as part of its block and is served.
        landBlock(g.stream, *g.fetcher, g.all, c.fetched.lower / 1024);
        const auto held = g.look().blocks.at(c.fetched.lower / 1024);
        EXPECT_FALSE(held.whole);
        EXPECT_GE(request->currentOffset(), c.fetched.upper) << c.from;
        EXPECT_EQ(request->takeBytes().left(c.fetched.upper - c.from), g.all.mid(c.from, c.fetched.upper - c.from));
    }
}

TEST_P(RealStream, MediaOutsideTheWindowWaitsWithoutAFetch) {
    StreamFixture f = make();
    f.stream->setMode(Mode::paused);
    f.stream->setPlayhead(0);
    auto request = LoadingRequest::make(f.chunkAt(25), 100);
    ASSERT_TRUE(f.stream->take(request));
    clock->advance(1);
    const auto s = f.look();
    EXPECT_EQ(s.reads.size(), 1u);
    EXPECT_TRUE(s.farReads.empty());  // not following seeks
    EXPECT_FALSE(s.seekAt);
    EXPECT_TRUE(f.fetcher->all().empty());
}

TEST_P(RealStream, ACancelledRequestLeavesAtOnceAndNoLongerHoldsItsFetch) {
    StreamFixture f = make(8);
    f.stream->setPlayhead(10);
    const auto paused = f.blocksOf(8, 11);
    const std::set<std::int64_t> pausedSet(paused.begin(), paused.end());
    std::int64_t outside = -1;
    for (const auto& [b, serial] : f.look().inFlight)
        if (!pausedSet.count(b))
            outside = b;
    ASSERT_GE(outside, 0);
    f.stream->followSeeks();
    auto request = LoadingRequest::make(outside * f.stream->blockSize() + 1, 10);
    ASSERT_TRUE(f.stream->take(request));
    const std::size_t fetches = f.fetcher->all().size();
    f.stream->cancel(request);
    const auto s = f.look();
    EXPECT_TRUE(request->isCancelled());
    EXPECT_TRUE(s.reads.empty());
    EXPECT_TRUE(s.arrived.empty());
    EXPECT_TRUE(s.farReads.empty());
    EXPECT_EQ(f.fetcher->all().size(), fetches);  // no planner run
    f.stream->setMode(Mode::paused);
    f.look();
    EXPECT_TRUE(f.cancelled(outside));
}

// --- Failed blocks ------------------------------------------------------------------

TEST_P(RealStream, AFailedBlockFailsItsRequestsAndIsNotFetchedByTheWindow) {
    StreamFixture f = make();
    f.stream->setPlayhead(10);
    const std::int64_t b = f.look().windowBlocks.front();
    const std::int64_t at = b * f.stream->blockSize() + 1;
    auto waiting = LoadingRequest::make(at, 10);
    ASSERT_TRUE(f.stream->take(waiting));
    const auto broke = std::make_exception_ptr(Failure("The read failed.", "read"));
    landBlock(f.stream, *f.fetcher, f.all, b, broke);
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_EQ(waiting->error(), broke);
    EXPECT_EQ(f.stream->failure(), broke);
    auto s = f.look();
    EXPECT_TRUE(s.failedBlocks.count(b));
    EXPECT_FALSE(s.inFlight.count(b));

    // A later request for it fails at once with the block's failure.
    auto later = LoadingRequest::make(at, 10);
    ASSERT_TRUE(f.stream->take(later));
    EXPECT_EQ(later->error(), broke);
    // The window moves on without fetching it again.
    f.stream->setPlayhead(10.5);
    f.stream->setPlayhead(10);
    f.look();
    int fetchesOfB = 0;
    for (const auto& started : f.fetcher->all())
        fetchesOfB += std::count(started.fetch.group.begin(), started.fetch.group.end(), b);
    EXPECT_EQ(fetchesOfB, 1);
    // A cancelled fetch is no failure.
    const std::int64_t next = f.look().windowBlocks.at(1);
    landBlock(f.stream, *f.fetcher, f.all, next, std::make_exception_ptr(CancellationError()));
    EXPECT_FALSE(f.look().failedBlocks.count(next));
}

// --- Close ----------------------------------------------------------------------------

TEST_P(RealStream, AfterCloseNothingChanges) {
    StreamFixture f = make();
    f.stream->setPlayhead(10);
    auto waiting = LoadingRequest::make(f.look().windowBlocks.front() * f.stream->blockSize() + 1, 10);
    ASSERT_TRUE(f.stream->take(waiting));
    f.stream->close();
    f.stream->close();
    const auto closed = f.look();
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_TRUE(waiting->error());
    for (const auto& started : f.fetcher->all())
        EXPECT_TRUE(started.stop.stop_requested());
    const std::size_t fetches = f.fetcher->all().size();

    auto late = LoadingRequest::make(0, 2);
    EXPECT_FALSE(f.stream->take(late));
    EXPECT_FALSE(late->isFinished());
    landBlock(f.stream, *f.fetcher, f.all, closed.windowBlocks.front());
    f.stream->setPlayhead(20);
    f.stream->seek(5);
    f.stream->setMode(Mode::paused);
    const auto s = f.look();
    EXPECT_TRUE(s.blocks.empty());
    EXPECT_EQ(s.keptBytes, 0);
    EXPECT_EQ(s.windowBlocks, closed.windowBlocks);
    EXPECT_EQ(f.fetcher->all().size(), fetches);
}

}  // namespace
}  // namespace sonark::stream_test
