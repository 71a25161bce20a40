// The playback speed test: which chunks each trial reads of files of several
// sizes on the fake server, how many workers read them, a trial cut off by
// its 15 s watchdog, and what is chosen, journaled and stored.
#include "PlayTestKit.h"

#include "core/RemoteAudioFailure.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/FakeClock.h"
#include "playback/DropboxSpeedTest.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <atomic>
#include <future>
#include <map>
#include <set>

namespace sonark::dropbox {
namespace {

using play_rig::PlayRig;
constexpr qint64 speedMiB = 1'048'576;

// One entry for each request, in the order of the server's log. Workers may overtake each other
// within a trial, so callers compare these without regard to order.
std::vector<std::string> speedRangesAsked(const PlayRig& rig) {
    std::vector<std::string> out;
    for (const auto& request : rig.server.log()) out.push_back(request.header("range"));
    return out;
}

// A file of `size` bytes on the fake server: the ranges every trial asks, in
// any order within the trial.
struct SpeedFileCase {
    const char* name;
    qint64 size;
    // A multiset, since short files have the same ranges asked again in each trial and the repeats
    // must be counted.
    std::multiset<std::string> ranges;  // over all trials
    int trials;
    qint64 bytesPerTrial;
    // Upper limit on the different connections seen over all trials together, not in each one.
    std::size_t mostConnections;
};

// A 2 MiB file is read from a quarter of its length, 524,288. The first chunk is 1,048,576 bytes
// and ends at 1,572,863, as range ends are inclusive; the second has the 524,288 bytes left up to
// the end of the file. Too little remains to move on, so each trial asks for the same two.
TEST(PlaySpeedTest, cutsTheSameChunksOfShortFilesInEveryTrial) {
    const std::string half = "bytes=524288-1572863";
    const std::string rest = "bytes=1572864-2097151";
    const SpeedFileCase cases[] = {
        {"2 MiB: 1 MiB and 512 KiB from 512 KiB", 2 * speedMiB, {half, rest, half, rest, half, rest}, 3,
         speedMiB + speedMiB / 2, 2},
        {"3 bytes: one chunk from 0", 3, {"bytes=0-2", "bytes=0-2", "bytes=0-2"}, 3, 3, 1},
        {"empty: no trial", 0, {}, 0, 0, 0},
    };
    for (const SpeedFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts with an empty request log, which both the ranges and the
        // connections are drawn from.
        PlayRig rig;
        rig.serve(std::size_t(c.size));
        MemorySettingsStore settings;
        test::JournalRecorder journal;
        const std::vector<DropboxSpeedTest::Result> results =
            DropboxSpeedTest::run(PlayBytes::maker(rig.needs()), rig.url(), c.size, settings);
        const std::vector<std::string> asked = speedRangesAsked(rig);
        EXPECT_EQ(std::multiset<std::string>(asked.begin(), asked.end()), c.ranges);
        ASSERT_EQ(results.size(), std::size_t(c.trials));
        // Results carry the connection count the trial was meant to have, even where fewer chunks
        // than that exist: the file of 3 bytes still reports 1, 4 and 8.
        const int conns[] = {1, 4, 8};
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].conns, conns[i]);
            EXPECT_EQ(results[i].bytes, c.bytesPerTrial);
            // A loopback trial can be over in less than a millisecond. The time reported is still
            // at least 1 ms, so a rate worked out from it stays finite.
            EXPECT_GE(results[i].seconds, 0.001);
        }
        std::set<int> connections;
        for (const auto& request : rig.server.log()) connections.insert(request.connection);
        EXPECT_LE(connections.size(), c.mostConnections) << "no more workers than chunks";
        // One line for each trial and one for the choice, 4 in all for three trials; an empty file
        // writes none.
        EXPECT_EQ(journal.named(QStringLiteral("dropbox.speedtest")).size(), std::size_t(c.trials ? c.trials + 1 : 0));
        EXPECT_EQ(loadPlaySpeedTest(settings).has_value(), c.trials > 0);
    }
}

TEST(PlaySpeedTest, aStalledTrialEndsAtFifteenSecondsWithWhatArrived) {
    PlayRig rig;
    rig.serve(std::size_t(2 * speedMiB));
    // The scripts are used up in order, one a request. The first trial has a single worker, so the
    // first request is its 1 MiB chunk and the second, which stalls after 1,000 bytes, is the
    // rest. Requests after these two are served normally.
    test::FakeFault asServed;
    asServed.routed = true;
    test::FakeFault stalled;
    stalled.routed = true;
    stalled.stallAfter = 1000;
    rig.server.script(play_rig::playLinkPath, asServed);
    rig.server.script(play_rig::playLinkPath, stalled);
    auto clock = std::make_shared<FakeClock>();
    Clock::Override installed(clock);
    MemorySettingsStore settings;
    const double began = clock->awake();
    auto running = std::async(std::launch::async, [&] {
        return DropboxSpeedTest::run(PlayBytes::maker(rig.needs()), rig.url(), 2 * speedMiB, settings);
    });
    // Both waits must come before the clock moves. Without the first, the trial could end before
    // its first chunk is in; without the second, the watchdog could start its sleep after the
    // advance and then never wake.
    ASSERT_TRUE(test::eventually([&] { return rig.server.stalls() == 1; }));
    ASSERT_TRUE(clock->waitForSleepers(1)) << "the watchdog sleeps";
    clock->advance(DropboxSpeedTest::trialLimit);
    ASSERT_EQ(running.wait_for(test::patience), std::future_status::ready);
    const auto results = running.get();
    ASSERT_EQ(results.size(), 3u);
    // The 1,000 bytes received before the stall are not counted, as only complete chunks are.
    EXPECT_EQ(results[0].bytes, speedMiB) << "the first chunk arrived, the stalled one adds nothing";
    EXPECT_DOUBLE_EQ(results[0].seconds, DropboxSpeedTest::trialLimit);
    // The trial cut off does not end the test: the next one reads both chunks, 1.5 MiB.
    EXPECT_EQ(results[1].bytes, speedMiB + speedMiB / 2);
    // The single advance is all the virtual time that passes, so the later trials add nothing to
    // it.
    EXPECT_DOUBLE_EQ(clock->awake() - began, DropboxSpeedTest::trialLimit);
}

// A reader that takes virtual time for every chunk: the n-th read (from 0)
// at the rate of its trial (4 reads, then 8, then 8), or fails throughout.
// The reads of the last trial wait (2 s at most) until eight lanes read at
// once, so that every worker takes one chunk.
class TimedSpeedReader final : public ByteSource {
public:
    // One rate for each trial, in millions of bytes a second. An empty list makes each read fail.
    TimedSpeedReader(std::shared_ptr<FakeClock> clock, std::vector<double> rates)
        : clock_(std::move(clock)), rates_(std::move(rates)) {}
    qint64 length() const override { return 40 * speedMiB; }
    QByteArray read(ByteRange range, std::stop_token) override {
        // The number also indexes the arrays below, which have room for the 4 + 8 + 8 = 20 reads
        // of the three trials.
        const int call = calls_++;
        lanes_[call] = currentPlayLane();
        offsets_[call] = range.offset;
        marked_ = marked_ && countsAsPlayback();
        // Reads 0 to 3 belong to the first trial, 4 to 11 to the second and the rest to the third.
        // This holds only as long as one reader serves all trials and no trial starts before the
        // previous one has ended.
        const int trial = call < 4 ? 0 : call < 12 ? 1 : 2;
        if (rates_.empty()) throw RemoteAudio::Failure::http(503);
        if (trial == 2) {
            std::unique_lock guard(lock_);
            lastTrial_.insert(currentPlayLane());
            entered_.notify_all();
            // Waiting releases the lock, so the other lanes can enter and add themselves. The set
            // never shrinks: once eight lanes are in it, later reads pass at once. The limit is in
            // real time and keeps a missing lane from blocking the test.
            entered_.wait_for(guard, std::chrono::seconds(2), [&] { return lastTrial_.size() >= 8; });
        }
        // At a rate of 8, a chunk of 1,048,576 bytes takes 0.131072 s. Advances from parallel
        // lanes add up, so a trial comes out at its scripted rate however many workers share it.
        clock_->advance(double(range.length) / (rates_[std::size_t(trial)] * 1'000'000));
        return QByteArray(qsizetype(range.length), 'x');
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }
    std::set<int> lanesSeen() const {
        std::set<int> out;
        for (const auto& lane : lanes_) out.insert(lane.load());
        return out;
    }
    bool marked() const { return marked_; }
    // The chunks read, by offset in MiB.
    std::set<qint64> chunksRead() const {
        // Entries of reads that never happened stay 0 and would show up as chunk 0, and a chunk
        // read twice would leave the set short. Comparing with twenty expected chunks therefore
        // finds both.
        std::set<qint64> out;
        for (const auto& offset : offsets_) out.insert(offset.load() / speedMiB);
        return out;
    }

private:
    std::shared_ptr<FakeClock> clock_;
    std::vector<double> rates_;
    std::atomic<int> calls_{0};
    std::array<std::atomic<int>, 20> lanes_{};
    std::mutex lock_;
    std::condition_variable entered_;
    std::set<int> lastTrial_;  // guarded by lock_
    std::array<std::atomic<qint64>, 20> offsets_{};
    std::atomic<bool> marked_{true};
};

TEST(PlaySpeedTest, storesTheFewestConnectionsNearTheBestRate) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override installed(clock);
    MemorySettingsStore settings;
    test::JournalRecorder journal;
    // The rate of 9.5 is 5% below the best and 8 is 20% below it, so four connections are near
    // enough and one is not.
    auto reader = std::make_shared<TimedSpeedReader>(clock, std::vector<double>{8, 9.5, 10});
    // The maker returns the same reader each time, so its count of reads runs on through all three
    // trials.
    const auto results = DropboxSpeedTest::run([reader](const QUrl&, qint64) { return reader; },
                                               QUrl(QStringLiteral("https://content.dropboxapi.test/x")),
                                               40 * speedMiB, settings);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NEAR(results[0].mbps, 8, 1e-6);
    EXPECT_NEAR(results[1].mbps, 9.5, 1e-6);
    EXPECT_NEAR(results[2].mbps, 10, 1e-6);
    const std::optional<PlaySpeedTest> stored = loadPlaySpeedTest(settings);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->lanes, 4);
    // The rate stored is that of the chosen trial, not the best one measured.
    EXPECT_NEAR(stored->mbps, 9.5, 1e-6);
    EXPECT_EQ(stored->at, clock->wall());
    EXPECT_EQ(reader->lanesSeen(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // 40 MiB: trial 1 from 10 MiB, then each trial on where the last ended.
    std::set<qint64> chunks;
    // Chunks 10 to 13 are the first trial's, 14 to 21 the second's and 22 to 29 the third's.
    for (qint64 mib = 10; mib < 30; ++mib) chunks.insert(mib);
    EXPECT_EQ(reader->chunksRead(), chunks);
    EXPECT_TRUE(reader->marked()) << "every chunk is read as playback";
    const auto lines = journal.named(QStringLiteral("dropbox.speedtest"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].value(QStringLiteral("conns")).toInt(), 1);
    EXPECT_EQ(lines[0].value(QStringLiteral("bytes")).toLongLong(), 4 * speedMiB);
    // A rate of 8 is 8,000 bytes a millisecond: 4,194,304 / 8,000 gives 524 once the fraction is
    // cut off.
    EXPECT_EQ(lines[0].value(QStringLiteral("ms")).toLongLong(), qint64(4 * speedMiB / 8'000));
    EXPECT_EQ(lines[3].value(QStringLiteral("best")).toInt(), 4);
}

TEST(PlaySpeedTest, nothingReceivedStoresNothing) {
    MemorySettingsStore settings;
    // Saved beforehand, so that the test can tell a result left alone from one overwritten with
    // zeros.
    DropboxSpeedTest::save(settings, 8, 12.5, 1.7e9);
    test::JournalRecorder journal;
    // With no rates each read throws a 503 before it reaches the clock, so this clock is neither
    // installed nor advanced.
    auto reader = std::make_shared<TimedSpeedReader>(std::make_shared<FakeClock>(), std::vector<double>{});
    const auto results = DropboxSpeedTest::run([reader](const QUrl&, qint64) { return reader; },
                                               QUrl(QStringLiteral("https://content.dropboxapi.test/x")),
                                               40 * speedMiB, settings);
    // Failed trials are still reported, with 0 bytes, and `run` itself does not throw.
    ASSERT_EQ(results.size(), 3u);
    for (const auto& result : results) {
        EXPECT_EQ(result.bytes, 0);
        EXPECT_EQ(result.mbps, 0);
    }
    EXPECT_EQ(loadPlaySpeedTest(settings), (PlaySpeedTest{8, 12.5, 1.7e9})) << "the earlier test stays";
    EXPECT_EQ(journal.named(QStringLiteral("dropbox.speedtest")).size(), 3u) << "no best line";
}

}  // namespace
}  // namespace sonark::dropbox
