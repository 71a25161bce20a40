// Tuning of a playback stream after its landings: lanes up to 8, then blocks
// per fetch 2 and 4, one step per 2 s while the window starves and the lanes
// bring less than the movie needs; a further link asked while the lanes
// outnumber the links more than twice; one journal line per step.
#include "dropbox/StreamTestKit.h"

#include "foundation/concurrency/Clock.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace sonark::stream_tune_test {
namespace {

using stream_test::handMovie;
using stream_test::onQueue;
using stream_test::openedOf;
using Mode = DropboxStream::Mode;

// Records fetches like the planner tests' seam, with a number of links and
// link requests that the test answers by hand.
class TuneFetcher final : public stream_test::RecordingFetcher {
public:
    int links() override { return readers.load(); }
    void grow(std::function<void()> after) override {
        std::lock_guard guard(growLock);
        ++grows;
        pending.push_back(std::move(after));
    }
    // Ends the link requests waiting: each adds a reader, or fails.
    void answerGrows(bool added) {
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard guard(growLock);
            waiting.swap(pending);
        }
        for (auto& after : waiting) {
            if (added)
                ++readers;
            after();
        }
    }
    std::atomic<int> readers{2};
    std::atomic<int> grows{0};
    std::mutex growLock;
    std::vector<std::function<void()>> pending;
};

class TuneRig {
public:
    TuneRig(int samples, int lanes, Mode mode = Mode::filling) : all(handMovie(samples, 1, 1000)) {
        auto opened = openedOf(all, 1000, 64);
        opened.lanes = lanes;
        stream = DropboxStream::make(std::move(opened), fetcher);
        if (mode == Mode::paused)
            stream->setMode(mode);
        stream->setPlayhead(0);
        stream->snapshot();
    }
    ~TuneRig() { stream->close(); }

    // Lands the oldest fetch not landed yet, its reads having taken `elapsed`.
    void landNext(double elapsed) {
        const auto started = fetcher->all();
        ASSERT_LT(landed, started.size()) << "no fetch left to land";
        const auto fetch = started[landed++].fetch;
        onQueue(stream, [&] { stream->land(fetch, all.mid(fetch.from, fetch.to - fetch.from), elapsed); });
    }
    double need() const { return static_cast<double>(stream->length()) * 1.3 / stream->seconds(); }

    QByteArray all;
    std::shared_ptr<TuneFetcher> fetcher = std::make_shared<TuneFetcher>();
    std::shared_ptr<DropboxStream> stream;
    std::size_t landed = 0;
};

class StreamTuneClock : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
    test::JournalRecorder journal;
    std::vector<QVariantMap> lines() const { return journal.named(QStringLiteral("dropbox.playTune")); }
};

TEST_F(StreamTuneClock, AStarvedSlowWindowRaisesLanesThenBlocksPerFetchOneStepEveryTwoSeconds) {
    TuneRig rig(300, 3);
    rig.fetcher->readers = 8;  // no link asked here
    struct Round {
        int lanes;
        int perRequest;
        bool line;
    };
    // Each round: 2 s later, three slow landings (4 s each).
    const std::vector<Round> rounds = {{4, 1, true}, {5, 1, true}, {6, 1, true}, {7, 1, true}, {8, 1, true},
                                       {8, 2, true}, {8, 4, true}, {8, 4, false}, {8, 4, false}};
    std::size_t expectedLines = 0;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0)
            clock->advance(2);
        const auto before = rig.stream->laneSettings();
        const double tunedAt = clock->awake();
        for (int n = 0; n < 3; ++n)
            rig.landNext(4);
        const auto after = rig.stream->laneSettings();
        EXPECT_EQ(after.lanes, rounds[i].lanes);
        EXPECT_EQ(after.perRequest, rounds[i].perRequest);
        EXPECT_EQ(rig.stream->snapshot().lastTune, tunedAt) << "even a step with nothing left moves the time";
        if (rounds[i].line)
            ++expectedLines;
        const auto written = lines();
        ASSERT_EQ(written.size(), expectedLines);
        if (rounds[i].line) {
            const QVariantMap& line = written.back();
            EXPECT_EQ(line.value(QStringLiteral("lanes")).toInt(), after.lanes);
            EXPECT_EQ(line.value(QStringLiteral("perRequest")).toInt(), after.perRequest);
            EXPECT_EQ(line.value(QStringLiteral("links")).toInt(), 8);
            EXPECT_EQ(line.value(QStringLiteral("need")).toLongLong(), static_cast<qint64>(rig.need()));
            // Capacity before the step: the lanes then times the median
            // rate of the landings of the last 8 s.
            const qint64 capacity = line.value(QStringLiteral("bytesPerSec")).toLongLong();
            EXPECT_GT(capacity, 0);
            EXPECT_LE(capacity, before.lanes * 250 * before.perRequest);
        }
    }
    // The first step's measure: blocks 0 to 2 (936, 1,000 and 1,000 bytes
    // in 4 s each), median 250 bytes a second, on 3 lanes.
    EXPECT_EQ(lines().front().value(QStringLiteral("bytesPerSec")).toLongLong(), 750);
    // A fetch now takes up to four neighbouring window blocks.
    const auto last = rig.fetcher->all().back().fetch;
    EXPECT_EQ(last.group.size(), 4u);
}

TEST_F(StreamTuneClock, NothingStepsWhenTheLanesKeepUpOrTheWindowWaitsForNoLane) {
    struct Case {
        const char* what;
        int samples;
        int lanes;
        Mode mode;
        int landings;
        double elapsed;
    };
    const std::vector<Case> cases = {
        {"fast landings", 300, 3, Mode::filling, 3, 0.01},
        {"paused", 300, 3, Mode::paused, 3, 4},
        {"fewer than three landings", 300, 3, Mode::filling, 2, 4},
        {"every window block held or in flight", 4, 8, Mode::filling, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuneRig rig(c.samples, c.lanes, c.mode);
        if (c.mode == Mode::paused)  // paused fetches only what is asked
            onQueue(rig.stream, [&] {
                for (std::int64_t b = 0; b < 3; ++b)
                    rig.stream->fetchBlock(b);
            });
        for (int n = 0; n < c.landings; ++n)
            rig.landNext(c.elapsed);
        const auto s = rig.stream->snapshot();
        EXPECT_EQ(s.lanes, c.lanes);
        EXPECT_EQ(s.perRequest, 1);
        EXPECT_FALSE(std::isfinite(s.lastTune));
        EXPECT_TRUE(lines().empty());
    }
}

TEST_F(StreamTuneClock, AFurtherLinkIsAskedWhileTheLanesOutnumberTheLinksMoreThanTwice) {
    struct Case {
        const char* what;
        int readers;
        int lanes;  // before the step
        int grows;
    };
    const std::vector<Case> cases = {
        {"two links, lanes 4 to 5", 2, 4, 1},
        {"three links, lanes 5 to 6", 3, 5, 0},
        {"four links, lanes 7 to 8", 4, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuneRig rig(300, c.lanes);
        rig.fetcher->readers = c.readers;
        for (int n = 0; n < 3; ++n)
            rig.landNext(4);
        EXPECT_EQ(rig.stream->laneSettings().lanes, c.lanes + 1);
        EXPECT_EQ(rig.fetcher->grows.load(), c.grows);
        EXPECT_EQ(rig.stream->snapshot().growingLinks, c.grows == 1);
        rig.fetcher->answerGrows(true);
    }
}

TEST_F(StreamTuneClock, OneLinkRequestAtATimeAndAFailedOneMayBeAskedAgain) {
    TuneRig rig(300, 3);
    rig.fetcher->readers = 1;
    const auto step = [&] {
        clock->advance(2);
        for (int n = 0; n < 3; ++n)
            rig.landNext(4);
    };
    step();  // 3 → 4 lanes over 1 link: asked
    EXPECT_EQ(rig.fetcher->grows.load(), 1);
    step();  // 5 lanes: the first request still runs
    EXPECT_EQ(rig.fetcher->grows.load(), 1);
    EXPECT_EQ(rig.stream->laneSettings().lanes, 5);
    rig.fetcher->answerGrows(false);  // no link came
    EXPECT_FALSE(rig.stream->snapshot().growingLinks);
    EXPECT_EQ(rig.fetcher->readers.load(), 1);
    step();  // 6 lanes: asked again
    EXPECT_EQ(rig.fetcher->grows.load(), 2);
    EXPECT_EQ(lines().back().value(QStringLiteral("links")).toInt(), 1);
    rig.fetcher->answerGrows(true);
    step();  // 7 lanes over 2 links: asked again
    EXPECT_EQ(rig.fetcher->grows.load(), 3);
    rig.fetcher->answerGrows(true);
    step();  // 8 lanes over 3 links: asked again, the last time
    EXPECT_EQ(rig.fetcher->grows.load(), 4);
    rig.fetcher->answerGrows(true);
    step();  // 4 links: never more
    EXPECT_EQ(rig.fetcher->grows.load(), 4);
    EXPECT_EQ(rig.stream->laneSettings().perRequest, 2);
}

}  // namespace
}  // namespace sonark::stream_tune_test
