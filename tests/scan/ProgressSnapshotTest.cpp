/*
 * Drives a ProgressTracker on a fake clock and compares the figures in its snapshots with values
 * worked out by hand. Each fixture test changes two things the tracker also holds, the clock and a
 * settable traffic object, so a change made between two snapshots shows in the second. Jobs enter
 * through start() in three lanes (local, remote, cloud), then begin(), finish() and fetch events
 * move them on, and snapshot() turns that history into rates, estimates and tiles. Table tests
 * call start() again for each row on the same tracker. A random run then checks that snapshots
 * equal themselves, and the last test covers the link count alone.
 */
#include "ScanTestKit.h"

#include "scan/ProgressTracker.h"
#include "support/QtPrint.h"

#include <cmath>
#include <limits>
#include <random>

using namespace sonark;

namespace snaptest {

using PT = ProgressTracker;
using Phase = ScanProgress::Phase;

// NaN is unequal even to itself, so one such figure in a snapshot makes the snapshot differ from
// its own copy.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

// Every figure of the shared remote traffic, as a test sets it.
class SetTraffic final : public RemoteTraffic {
public:
    // Set as a brace list: the second number comes out as the snapshot's refused, the third as its
    // timeouts.
    Counts counts;
    double width = 0;
    qint64 inFlight = 0;
    // Each pair is requests per second, then bytes per second.
    Rates last10, last60;
    std::optional<qint64> sizeOverride;
    qint64 held = 0;
    double linkFigure = 0;
    // A wall time, not a length: tests set it as clock->wall() plus the seconds wanted.
    std::optional<double> until;

    Counts windowCounts() const override { return counts; }
    double windowWidth() const override { return width; }
    qint64 windowInFlight() const override { return inFlight; }
    // A span of up to and including 10 s gets the short figure, a longer one the minute figure, so
    // a test can set the two apart and see which one a result uses.
    Rates poolRates(double seconds) const override { return seconds <= 10 ? last10 : last60; }
    std::optional<qint64> poolSizeOverride() const override { return sizeOverride; }
    qint64 heldLinks() const override { return held; }
    double perLink() const override { return linkFigure; }
    std::optional<double> holdUntil() const override { return until; }
};

// The id given here is the one tests later hand to meter(), setFraction() and fetchEvent(). The
// size matters where an estimate goes by bytes.
ScanJob video(const QString& id, qint64 size = 0) {
    ScanJob j = scantest::job(id);
    j.size = size;
    return j;
}

// Ids count from 0: videos("c", 2) makes c0 and c1.
std::vector<ScanJob> videos(const QString& prefix, int n, qint64 size = 0) {
    std::vector<ScanJob> jobs;
    for (int i = 0; i < n; ++i) jobs.push_back(video(prefix + QString::number(i), size));
    return jobs;
}

// The order of the members matters: they are initialised as declared, and the tracker is built
// from the clock and the traffic, so both must stand above it.
class SnapshotTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<SetTraffic> traffic = std::make_shared<SetTraffic>();
    PT tracker{clock, traffic, std::make_shared<LiveLevels>()};

    // A second call on the same tracker has to begin a new scan with nothing left of the last one,
    // since table rows reuse the same ids and expect figures from their own row alone.
    void start(const std::vector<ScanJob>& local, const std::vector<ScanJob>& remote = {},
               const std::vector<ScanJob>& cloud = {}) {
        tracker.start(local, remote, cloud, 4, 2, 1, 600'000);
    }
    // Takes the job and reads it to its end, `seconds` of scan time later.
    void read(const ScanJob& job, double seconds = 0) {
        // The clock moves between begin and finish, so the finish is stamped at the end of the
        // gap. Calls in a row therefore add up: gaps of 1, 2 and 2 finish at 1, 3 and 5 s.
        tracker.begin(job);
        clock->advance(seconds);
        tracker.finish(job, PT::Read{false, 1, QString()});
    }
    // Remote plans of `requests` range requests over `bytes` each.
    void plan(const std::vector<ScanJob>& jobs, qint64 requests, qint64 bytes) {
        // The jobs need not have been begun: a plan counts for a video that is still waiting.
        for (const ScanJob& j : jobs) tracker.fetchEvent(j.videoID, FetchEvents::Planned{requests, bytes, "ranges"});
    }
};

}  // namespace snaptest

using namespace snaptest;

TEST_F(SnapshotTest, BeforeTheStartOnlyTheSharedTrafficIsFilledIn) {
    traffic->width = 10;
    traffic->held = 2;
    traffic->counts = {7, 3, 1};
    traffic->last10 = {4, 4000};
    traffic->last60 = {2, 1000};
    traffic->until = clock->wall() + 5;
    ScanProgress expected;
    expected.window = 10;
    // A quarter of the window, rounded up: 10 / 4 = 2.5 gives 3.
    expected.links = 3;
    expected.linksInUse = 2;
    expected.refused = 3;
    expected.timeouts = 1;
    expected.requestsPerSecond = 4;
    expected.bytesPerSecond = 4000;
    expected.requestsPerMinuteRate = 2;
    expected.playbackHold = true;
    EXPECT_EQ(tracker.snapshot(), expected);

    // A set pool size wins over the window's suggestion; a past hold is none.
    traffic->sizeOverride = 9;
    // The clock now stands exactly at the hold's end, which already counts as over.
    clock->advance(5);
    expected.links = 9;
    expected.playbackHold = false;
    EXPECT_EQ(tracker.snapshot(), expected);
}

// No estimate and an estimate of zero are different answers: an empty lane has the first, a
// finished one the second. Empty lanes are left out of the overall figure, so it is 0 here and not
// missing.
TEST_F(SnapshotTest, ALaneWithNoVideosHasNoEstimateAndOneAllDoneHasZero) {
    const auto a = video("a");
    start({a});
    read(a, 1);
    const ScanProgress p = tracker.snapshot();
    EXPECT_EQ(p.local.etaSeconds, 0.0);
    EXPECT_EQ(p.local.progress, 1.0);
    EXPECT_EQ(p.remote.etaSeconds, std::nullopt);
    EXPECT_EQ(p.cloud.etaSeconds, std::nullopt);
    EXPECT_EQ(p.remote.progress, 0.0);
    EXPECT_EQ(p.etaSeconds, 0.0);
}

TEST_F(SnapshotTest, TilesListLocalVideosFirstThenRemoteOnesEachByNameWithTheirLevels) {
    ScanJob remoteA = video("r1");
    remoteA.name = "A";
    ScanJob localB = video("l1");
    localB.name = "B";
    ScanJob localA = video("l2");
    localA.name = "A2";
    start({localB, localA}, {remoteA});
    // Taken in an order unlike the expected one, so the list can't pass by merely keeping the
    // order of begin().
    tracker.begin(remoteA);
    tracker.begin(localB);
    tracker.begin(localA);
    tracker.meter("l1")->add(0.25f);
    const ScanProgress p = tracker.snapshot();
    // By name alone the remote "A" would come first; the lane is compared before the name.
    EXPECT_EQ(p.active, QStringList({"A2", "B", "A"}));
    ASSERT_EQ(p.items.size(), 3);
    // Index 1 is "B", the video l1 whose meter got the level.
    EXPECT_EQ(p.items[1].meter, QList<float>({0.25f}));
    EXPECT_TRUE(p.items[0].meter.isEmpty());
    EXPECT_EQ(p.local.inFlight, 2);
    EXPECT_EQ(p.remote.inFlight, 1);
    // The stored progress keeps no tiles: they are the snapshot's.
    EXPECT_TRUE(tracker.stored().items.isEmpty());
}

TEST_F(SnapshotTest, FamilyRateNeedsThreeFinishesOverMoreThanTwoSecondsAndLooksAtTheLastThirty) {
    std::vector<double> forty;
    for (int i = 0; i < 10; ++i) forty.push_back(0.1 * i);      // ten at the start, close together
    // The last thirty run from 10 to 68 s: 29 intervals in 58 s make 30 a minute. Counting all
    // forty would give 39 in 68 s, about 34.
    for (int i = 0; i < 30; ++i) forty.push_back(10 + 2.0 * i);  // then one every 2 s
    std::vector<double> lateBurst;
    for (int i = 0; i < 10; ++i) lateBurst.push_back(10.0 * i);  // 0...90 s
    // These thirty span only 1.45 s, too short to measure, so the rate falls back to all 40
    // finishes over 120 active seconds, 20 a minute.
    for (int i = 0; i < 30; ++i) lateBurst.push_back(100 + 0.05 * i);
    struct Case {
        const char* name;
        std::vector<double> doneAt;
        double active;
        std::optional<double> perMinute;
    };
    // The span must be more than 2 s: finishes at 1, 2 and 3 s span exactly 2 and give no rate.
    const Case cases[] = {
        {"two finishes", {1, 10}, 10, std::nullopt},
        {"three within 2 s", {1, 2, 3}, 10, std::nullopt},
        {"three over 4 s", {1, 3, 5}, 10, 30.0},
        {"forty: the last thirty, 29 intervals over 58 s", forty, 70, 30.0},
        {"the last thirty within 2 s: all of them over the active time", lateBurst, 120, 40 / 120.0 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rate = PT::familyRate(c.doneAt, c.active);
        // Stops the test on a mismatch, so the expected value is there to be read whenever the
        // rate is.
        ASSERT_EQ(rate.has_value(), c.perMinute.has_value());
        if (rate) {
            EXPECT_NEAR(*rate, *c.perMinute, 1e-9);
        }
    }

    // Through a snapshot: the local lane's finish times.
    const auto jobs = videos("v", 4);
    start(jobs);
    read(jobs[0], 1);
    read(jobs[1], 2);
    EXPECT_EQ(tracker.snapshot().local.perMinute, std::nullopt);
    read(jobs[2], 2);
    // Finishes at 1, 3 and 5 s: two intervals in 4 s. A missing rate reads as 0 and fails the
    // check, with no empty optional read.
    EXPECT_NEAR(tracker.snapshot().local.perMinute.value_or(0), 30, 1e-9);
}

TEST_F(SnapshotTest, TheLocalEstimateWaitsForFiveVideosAndFiveSecondsThenGoesByBytes) {
    constexpr qint64 mb100 = 100'000'000;
    struct Case {
        const char* name;
        std::vector<double> finishGaps;  // seconds of scan time before each finish
        double after;                    // then more scan time
        std::optional<double> eta;
    };
    // In the row with ten finishes the rates are 1000 MB / 60 s = 16.67 and 900 MB / 50 s = 18
    // MB/s. Their mean, 17.33, takes about 57.7 s for the 1000 MB left. The recent rate counts 900
    // MB because the first finish only opens the span.
    const Case cases[] = {
        {"4 of 10 done, however long", {10, 10, 10, 10}, 1000, std::nullopt},
        {"5 done in 4 active seconds", {0.5, 0.5, 0.5, 0.5, 0.5}, 1.5, std::nullopt},
        {"5 of 10 done at 50 s: 500 MB at 10 MB/s", {10, 10, 10, 10, 10}, 0, 50.0},
        // Ten finishes over 50 s of samples: the scan's 1000 MB / 60 s and the
        // recent 900 MB / 50 s, half each.
        {"10 done: the whole scan's rate and the recent one, half each", {10, 10, 10, 10, 10, 2, 2, 2, 2, 2}, 0,
         1000 / (0.5 * 1000 / 60 + 0.5 * 900 / 50.0)},
        {"9 done: the whole scan's rate alone", {10, 10, 10, 10, 10, 2, 2, 2, 2}, 0, 1100 / (900 / 58.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Longer rows get 20 videos so that bytes are still left after the tenth finish; with 10
        // the estimate would be zero.
        const auto jobs = videos("v", c.finishGaps.size() > 5 ? 20 : 10, mb100);
        start(jobs);
        for (std::size_t i = 0; i < c.finishGaps.size(); ++i) read(jobs[i], c.finishGaps[i]);
        // Time with no video in flight still counts as active: 2.5 s of finishes and 1.5 s here
        // make the 4 s that are too few.
        clock->advance(c.after);
        const auto eta = tracker.snapshot().local.etaSeconds;
        ASSERT_EQ(eta.has_value(), c.eta.has_value());
        if (eta) {
            EXPECT_NEAR(*eta, *c.eta, 1e-6);
        }
    }
}

TEST_F(SnapshotTest, WholeFileBytesCountForAMinuteAndHoldTheRemoteEstimateUp) {
    const auto r = video("r");
    start({}, {r});
    tracker.begin(r);
    tracker.finish(r, PT::MovedToWhole{1000});
    // Moving to a whole file ends the first take, so the video is begun again before its bytes
    // arrive.
    tracker.begin(r);
    tracker.fetchEvent("r", FetchEvents::Progress{600});
    clock->advance(30);
    ScanProgress p = tracker.snapshot();
    EXPECT_EQ(p.whole.bytesLeft, 400);
    // 600 bytes in the 30 s since they were reported; the 400 left then take 20 s.
    EXPECT_DOUBLE_EQ(p.whole.bytesPerSecond, 20);
    EXPECT_EQ(p.whole.inFlight, 1);
    // No range plan gives an estimate (no request rate): the bytes left do.
    EXPECT_EQ(p.remote.etaSeconds, 20.0);
    // The bytes are now 61 s old and out of the minute, so the rate drops to 0 and the remote
    // estimate goes with it.
    clock->advance(31);
    p = tracker.snapshot();
    EXPECT_EQ(p.whole.bytesPerSecond, 0);
    EXPECT_EQ(p.remote.etaSeconds, std::nullopt);
}

TEST_F(SnapshotTest, DuringAPlaybackHoldTheRemoteEstimateKeepsItsLastValue) {
    const auto jobs = videos("r", 5);
    start({}, jobs);
    plan({jobs[0], jobs[1], jobs[2]}, 100, 1000);
    traffic->last60 = {1, 0};
    // 300 requests planned and two videos at 150 each, at 1 request a second.
    EXPECT_EQ(tracker.snapshot().remote.etaSeconds, 600.0);
    // The snapshot just taken matters: it sets the 600 s that the hold then keeps.
    traffic->until = clock->wall() + 100;
    traffic->last60 = {2, 0};
    // Half of each video's 1000 bytes, so half of its 100 requests are left: 50 + 50 + 100 = 200.
    // Together with the doubled rate this would change the estimate if the hold did not keep it.
    for (const ScanJob& j : {jobs[0], jobs[1]}) tracker.fetchEvent(j.videoID, FetchEvents::Progress{500});
    EXPECT_TRUE(tracker.snapshot().playbackHold);
    EXPECT_EQ(tracker.snapshot().remote.etaSeconds, 600.0);
    clock->advance(101);
    // 200 requests still to send and two videos to plan, at 2 a second.
    EXPECT_EQ(tracker.snapshot().remote.etaSeconds, 250.0);
    // Below half a request a second there is no estimate.
    traffic->last60 = {0.5, 0};
    // A rate of exactly 0.5 already gives none.
    EXPECT_EQ(tracker.snapshot().remote.etaSeconds, std::nullopt);
}

TEST_F(SnapshotTest, RefusedAndTimeoutsStartAtZeroAndNeverFallBelowIt) {
    // Set before start(), which takes these counts as its baseline: later figures are differences,
    // 12 - 10 refused and 5 - 4 timeouts.
    traffic->counts = {50, 10, 4};
    start({video("a")});
    traffic->counts = {60, 12, 5};
    ScanProgress p = tracker.snapshot();
    EXPECT_EQ(p.refused, 2);
    EXPECT_EQ(p.timeouts, 1);
    // 1 - 10 would be -9; the figure stops at 0.
    traffic->counts = {1, 1, 0};  // the window's counts were reset
    p = tracker.snapshot();
    EXPECT_EQ(p.refused, 0);
    EXPECT_EQ(p.timeouts, 0);
}

TEST_F(SnapshotTest, TheOverallEstimate) {
    constexpr qint64 mb100 = 100'000'000;
    struct Case {
        const char* name;
        int local, localDone;  // 5 of 10 done at 50 s gives a local estimate of 50 s
        int remote;            // remote videos, none done, three planned
        double requestRate;    // over the last minute
        int cloud, cloudDone;
        std::optional<double> eta;
    };
    // The overall figure is the largest of the lanes' estimates, and a lane with videos left but
    // no estimate leaves none at all. The remote 600 s is three plans of 150 requests and 150 more
    // for the fourth video, at 1 a second.
    const Case cases[] = {
        {"local alone", 10, 5, 0, 0, 0, 0, 50.0},
        {"local and remote: the larger", 10, 5, 4, 1, 0, 0, 600.0},
        {"remote without an estimate while local videos are left", 10, 5, 4, 0, 0, 0, std::nullopt},
        {"local done: the remote estimate alone", 5, 5, 4, 1, 0, 0, 600.0},
        {"local done, remote without an estimate", 5, 5, 4, 0, 0, 0, std::nullopt},
        {"an iCloud lane without an estimate leaves none", 10, 5, 0, 0, 2, 0, std::nullopt},
        {"an iCloud lane all done: the largest", 10, 5, 4, 1, 2, 2, 600.0},
        {"an iCloud lane and a remote lane without an estimate", 10, 5, 4, 0, 2, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto local = videos("l", c.local, mb100);
        const auto remote = videos("r", c.remote);
        const auto cloud = videos("c", c.cloud);
        traffic->last60 = {c.requestRate, 0};
        start(local, remote, cloud);
        // These reads take no scan time, so the local finishes still fall at 10 to 50 s and the
        // local estimate stays 50 s.
        for (int i = 0; i < c.cloudDone; ++i) read(cloud[i]);
        for (int i = 0; i < c.localDone; ++i) read(local[i], 10);
        if (c.remote >= 3) plan({remote[0], remote[1], remote[2]}, 150, 1000);
        const auto eta = tracker.snapshot().etaSeconds;
        ASSERT_EQ(eta.has_value(), c.eta.has_value());
        if (eta) {
            EXPECT_NEAR(*eta, *c.eta, 1e-6);
        }
    }
}

TEST_F(SnapshotTest, RatesOfTheWholeScanAndOfICloudBytes) {
    const auto cloud = videos("c", 2);
    const auto local = videos("l", 2);
    start(local, {}, cloud);
    EXPECT_EQ(tracker.snapshot().videosPerMinute, std::nullopt);
    tracker.begin(cloud[0]);  // the first iCloud time: active second 0
    read(local[0], 30);
    tracker.addCloudBytes(6'000);
    // One video in 30 s is 2 a minute, and 6000 bytes over the 30 s since the first iCloud take
    // are 200 a second.
    const ScanProgress p = tracker.snapshot();
    EXPECT_EQ(p.videosPerMinute, 2.0);
    EXPECT_EQ(p.cloudBytesPerSecond, 200.0);
    EXPECT_EQ(p.cloudBytes, 6'000);
    tracker.setFraction("c0", 0.5);
    // Half of one video out of two: 0.5 / 2.
    EXPECT_EQ(tracker.snapshot().cloud.progress, 0.25);
}

// The model publishes a snapshot only when it differs from the last one: a
// figure that is no number would differ every time.
TEST_F(SnapshotTest, SnapshotsOfRandomlyDrivenTrackersEqualThemselves) {
    const double odd[] = {0, 1, -3, 0.4, 1e300, notANumber, infinite, -infinite};
    const float levels[] = {0, 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // The engine's sequence is fixed by the C++ standard, and pick() takes a plain remainder
        // where a library distribution could differ between platforms, so the seed in the trace is
        // enough to repeat a failure.
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        const auto anyOdd = [&] { return odd[pick(std::size(odd))]; };
        auto fresh = std::make_shared<SetTraffic>();
        // Tracker and traffic are new for each seed, but the clock is the fixture's and runs on
        // from one seed to the next.
        PT t{clock, fresh, std::make_shared<LiveLevels>()};
        std::vector<ScanJob> all;
        for (int i = 0; i < 12; ++i) {
            ScanJob j = video(QString::number(i), pick(3) == 0 ? 0 : qint64(random() % 1'000'000'000));
            // Only three names for twelve videos, so tiles often tie by name and their order must
            // still come out the same each time.
            j.name = QString::number(pick(3));
            all.push_back(j);
        }
        const auto some = [&](int from, int to) { return std::vector<ScanJob>(all.begin() + from, all.begin() + to); };
        t.start(some(0, 6), some(6, 9), some(9, 12), 4, 2, 1, anyOdd());
        for (int step = 0; step < 300; ++step) {
            // Any video at any step: events also reach videos that were never begun or are already
            // finished, and the tracker has to take them.
            const ScanJob& j = all[std::size_t(pick(int(all.size())))];
            switch (pick(12)) {
            case 0: t.begin(j); break;
            case 1: t.finish(j, PT::Read{pick(2) == 0, anyOdd(), QString()}); break;
            case 2: t.finish(j, PT::MovedToWhole{qint64(random() % 5000)}); break;
            // The two outcomes are different types, so each is turned into an Outcome for the
            // conditional to have one type.
            case 3: t.finish(j, pick(2) ? PT::Outcome(PT::GivenBack{}) : PT::Outcome(PT::Deferred{})); break;
            case 4: t.fetchEvent(j.videoID, FetchEvents::Planned{pick(200), pick(3) ? pick(5000) : 0, "ranges"}); break;
            case 5: t.fetchEvent(j.videoID, FetchEvents::Progress{pick(3000)}); break;
            case 6: t.setFraction(j.videoID, anyOdd()); break;
            case 7: t.meter(j.videoID)->add(levels[pick(std::size(levels))]); break;
            case 8: pick(2) ? t.pause() : t.resume(); break;
            case 9: clock->advance(pick(4) * 0.75); break;
            case 10: t.addCloudBytes(pick(100'000)); break;
            case 11:
                fresh->width = anyOdd();
                fresh->last10 = {anyOdd(), anyOdd()};
                fresh->last60 = {anyOdd(), anyOdd()};
                fresh->linkFigure = anyOdd();
                // The end may lie in the past, be infinite or be no number at all.
                fresh->until = pick(2) ? std::optional<double>(clock->wall() + anyOdd()) : std::nullopt;
                break;
            }
            const ScanProgress a = t.snapshot();
            // Comparing a snapshot with itself fails as soon as one compared figure is NaN.
            ASSERT_EQ(a, a) << "step " << step;
            // Nothing moved since the first snapshot, not even the clock, so taking one must not
            // change what the next one shows.
            ASSERT_EQ(a, t.snapshot()) << "step " << step;
        }
    }
}

TEST(RemoteTrafficTest, TheLinkCountFollowsTheWindowUnlessThePoolSizeIsSet) {
    struct Case {
        double width;
        qint64 links;
    };
    // A quarter of the width, rounded up and kept within 1 to 12: 4.5 gives 2, 400 would give 100
    // and stops at 12. NaN has to be caught before any conversion to an integer, which C++ leaves
    // undefined for it; it gives 1.
    const Case cases[] = {{0, 1}, {4, 1}, {4.5, 2}, {20, 5}, {48, 12}, {400, 12}, {-3, 1}, {notANumber, 1}, {infinite, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(RemoteTraffic::suggestedLinks(c.width), c.links);
    }
    SetTraffic set;
    set.width = 20;
    // The width of 20 alone would suggest 5 links.
    set.sizeOverride = 2;
    EXPECT_EQ(set.links(), 2);
    EXPECT_EQ(RemoteTraffic::none()->links(), 1);
    EXPECT_EQ(RemoteTraffic::none()->windowWidth(), 0);
    EXPECT_EQ(RemoteTraffic::none()->holdUntil(), std::nullopt);
}
