/*
 * Drives a progress tracker directly, with no scan engine behind it, and checks the counts, tile
 * texts and timings it reports. A test starts a run with jobs split into local, remote and cloud
 * lanes, moves videos through begin, fetch events and finish, then reads the outcome from
 * stored(), state(), runTotals() or a single tile. Time comes from a fake clock that the tests
 * advance by hand, so seconds can be expected exactly. The live strip and the request-window
 * counts are shared between test and tracker, so a test can see what the tracker writes to the one
 * and takes from the other.
 */
#include "ScanTestKit.h"

#include "scan/ProgressTracker.h"
#include "support/QtPrint.h"

#include <QLocale>

#include <cmath>
#include <functional>
#include <limits>

using namespace sonark;
using namespace sonark::scantest;

namespace {

using Place = ScanProgress::Item::Place;
using Phase = ScanProgress::Phase;
using PT = ProgressTracker;

// Answers with whatever numbers the test has put in counts, so the figures the tracker keeps from
// the request window can be compared with known ones.
class CountingTraffic final : public RemoteTraffic {
public:
    Counts counts;
    Counts windowCounts() const override { return counts; }
};

// Size and duration decide what a job weighs in the local totals. A size of 100 weighs 100; with
// size 0 the duration is used instead, so 3 s weighs 6,000,000.
ScanJob sized(const QString& id, qint64 size, double duration = 0) {
    ScanJob j = job(id);
    j.size = size;
    j.knownDuration = duration;
    return j;
}

// A tracker on a fake clock with its own live strip and request-window counts.
class TrackerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<CountingTraffic> traffic = std::make_shared<CountingTraffic>();
    std::shared_ptr<LiveLevels> levels = std::make_shared<LiveLevels>();
    // Declared after the three objects it is built from, because members are initialised in the
    // order they are declared.
    ProgressTracker tracker{clock, traffic, levels};

    // Lanes that a test leaves out start empty, and the cloud rate only matters to tests that look
    // at a download estimate.
    void start(const std::vector<ScanJob>& local, const std::vector<ScanJob>& remote = {},
               const std::vector<ScanJob>& cloud = {}, double cloudRate = 600'000) {
        // The fixed numbers are 4 lanes, 2 cloud lanes and scan number 7, which the first test
        // reads back.
        tracker.start(local, remote, cloud, 4, 2, 7, cloudRate);
    }
    // Takes a new snapshot on each call, so a test sees the tile as it is after the latest event.
    // The tile is returned by value because the snapshot it was found in ends with this function;
    // a video that is not in flight gives nullopt.
    std::optional<ScanProgress::Item> item(const QString& id) const {
        const auto s = tracker.state();
        const auto it = s.inFlight.constFind(id);
        if (it == s.inFlight.cend()) return std::nullopt;
        return *it;
    }
};

}  // namespace

TEST_F(TrackerTest, StartWithNothingScansWithEveryTotalAtZeroAndTheActiveClockRunning) {
    // Set before start, because the tracker keeps the window counts as they stood when the run
    // began.
    traffic->counts = {5, 3, 2};
    // Two levels noted a second apart give the live strip something to forget. Start has to empty
    // both its ring and its current column, or a new run would open with sound from before it.
    levels->noteLevel(clock->wall(), 0.5f, false);
    levels->noteLevel(clock->wall() + 1, 0.5f, false);
    start({}, {}, {});
    const ScanProgress p = tracker.stored();
    EXPECT_EQ(p.phase, Phase::scanning);
    EXPECT_EQ(p.total, 0);
    EXPECT_EQ(p.local.total + p.remote.total + p.cloud.total, 0);
    EXPECT_EQ(p.lanes, 4);
    EXPECT_EQ(p.cloudLanes, 2);
    EXPECT_EQ(p.scanNumber, 7);
    EXPECT_EQ(p.startedAt, clock->wall());
    EXPECT_EQ(tracker.state().windowAtStart, (RemoteTraffic::Counts{5, 3, 2}));
    EXPECT_TRUE(levels->ring().isEmpty());
    EXPECT_EQ(levels->current(), LiveLevels::Column{});
    // No job was ever begun, yet the two seconds count: active time runs from the start of the
    // scan and not from the first video.
    clock->advance(2);
    EXPECT_DOUBLE_EQ(tracker.activeSeconds(), 2);
}

TEST_F(TrackerTest, StageTextsOfEveryKindOfVideo) {
    // Builds an event step for a plan of 40 pieces and 4000 bytes. The strategy is captured by
    // value because the returned lambda is called long after this call has ended.
    const auto planned = [](QString strategy) {
        return [strategy](PT& t, const QString& id) { t.fetchEvent(id, FetchEvents::Planned{40, 4000, strategy}); };
    };
    const auto nothing = [](PT&, const QString&) {};
    // One row holds a job, the lane it starts in, what happens to it after begin, and the tile
    // expected at the end.
    struct Case {
        const char* name;
        const char* lane;  // "local", "remote", "cloud"
        ScanJob job;
        double cloudRate;
        std::function<void(PT&, const QString&)> then;
        QString stage;
        std::optional<double> fraction;
        std::optional<qint64> bytes;
        // Place and remote are separate facts: a Dropbox video has place local and remote true,
        // while an iCloud video has place cloud and remote false.
        Place place;
        bool remote;
    };
    // A job already put back once gets its own stage text from the moment it begins, before any
    // fetch event.
    ScanJob deferred = job("r");
    deferred.deferred = true;
    // The iCloud estimate is rate times length: 600,000 bytes a second over 30 s gives the
    // 18,000,000 of a video with unknown length. A rate of 0.01 gives 0.3, which becomes 0 bytes
    // and no text, while infinity and 1e300 cannot be held in a qint64 and give no byte count at
    // all. The fractions differ by lane too: iCloud starts at 0.0, Dropbox has none until it is
    // planned or its sound is ready, and a local video has none even when its sound is ready.
    const Case cases[] = {
        {"iCloud, unknown length", "cloud", job("c"), 600'000, nothing,
         "Downloading from iCloud \u00B7 about 18 MB", 0.0, 18'000'000, Place::cloud, false},
        {"iCloud, 0.4 s counts as 1 s", "cloud", sized("c", 0, 0.4), 600'000, nothing,
         "Downloading from iCloud \u00B7 about 600 KB", 0.0, 600'000, Place::cloud, false},
        {"iCloud, an estimate below 1 byte shows none", "cloud", job("c"), 0.01, nothing, "Downloading from iCloud",
         0.0, 0, Place::cloud, false},
        {"iCloud, an estimate that is not finite shows none", "cloud", job("c"),
         std::numeric_limits<double>::infinity(), nothing, "Downloading from iCloud", 0.0, std::nullopt,
         Place::cloud, false},
        {"iCloud, an estimate too big for a byte count shows none", "cloud", job("c"), 1e300, nothing,
         "Downloading from iCloud", 0.0, std::nullopt, Place::cloud, false},
        {"Dropbox, put back for later", "remote", deferred, 600'000, nothing, "Reading its slivers", std::nullopt,
         std::nullopt, Place::local, true},
        {"Dropbox", "remote", job("r"), 600'000, nothing, "Asking Dropbox", std::nullopt, std::nullopt,
         Place::local, true},
        {"Dropbox, planned", "remote", job("r"), 600'000, planned("ranges"), "Waiting for a link", 0.0,
         std::nullopt, Place::local, true},
        {"Dropbox, planned whole span", "remote", job("r"), 600'000, planned("wholeSpan"), "Waiting for its turn",
         0.0, std::nullopt, Place::local, true},
        {"Dropbox, fetching", "remote", job("r"), 600'000,
         [](PT& t, const QString& id) { t.fetchEvent(id, FetchEvents::Started{}); }, "Fetching the sound",
         std::nullopt, std::nullopt, Place::local, true},
        {"Dropbox, sound ready", "remote", job("r"), 600'000, [](PT& t, const QString& id) { t.soundReady(id); },
         "Listening", 1.0, std::nullopt, Place::local, true},
        {"this computer", "local", job("l"), 600'000, nothing, "Reading", std::nullopt, std::nullopt, Place::local,
         false},
        {"this computer, sound ready", "local", job("l"), 600'000,
         [](PT& t, const QString& id) { t.soundReady(id); }, "Listening", std::nullopt, std::nullopt,
         Place::local, false},
        {"iCloud, downloaded", "cloud", job("c"), 600'000, [](PT& t, const QString& id) { t.soundReady(id); },
         "Reading", 1.0, 18'000'000, Place::cloud, false},
    };
    // The rows reuse the ids c and r on one tracker without finishing them, so a new start and
    // begin must leave nothing of the row before. The fetching row shows it: it expects no
    // fraction although the planned rows gave the same id 0.0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString lane = QString::fromLatin1(c.lane);
        tracker.start(lane == "local" ? std::vector{c.job} : std::vector<ScanJob>{},
                      lane == "remote" ? std::vector{c.job} : std::vector<ScanJob>{},
                      lane == "cloud" ? std::vector{c.job} : std::vector<ScanJob>{}, 4, 2, 1, c.cloudRate);
        tracker.begin(c.job);
        c.then(tracker, c.job.videoID);
        const auto shown = item(c.job.videoID);
        // Ends the test when there is no tile, since the lines below dereference it.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->stage, c.stage);
        EXPECT_EQ(shown->fraction, c.fraction);
        EXPECT_EQ(shown->bytes, c.bytes);
        EXPECT_EQ(shown->place, c.place);
        EXPECT_EQ(shown->remote, c.remote);
        EXPECT_EQ(shown->name, c.job.name);
    }
}

TEST_F(TrackerTest, AFolderVideoShowsItsPathAndAPhotosVideoNone) {
    ScanJob folder = job("f:s1:a/b.mov");
    // The root brings its own closing slash, and the path shown is the root followed by the
    // relative path.
    folder.root = "/media/footage/";
    folder.relPath = "a/b.mov";
    ScanJob photo = job("p:XYZ");
    // The kind is what sets this job apart: a Photos video has no path to show, so its tile must
    // hold nullopt and not an empty string.
    photo.kind = SourceRow::Kind::photos;
    start({folder, photo});
    tracker.begin(folder);
    tracker.begin(photo);
    EXPECT_EQ(item(folder.videoID)->path, "/media/footage/a/b.mov");
    EXPECT_EQ(item(photo.videoID)->path, std::nullopt);
}

TEST_F(TrackerTest, AFractionNeverGoesDownNorAboveOne) {
    start({}, {job("r")}, {job("c")});
    tracker.begin(job("c"));
    tracker.setFraction("c", 0.6);
    // A late or smaller report must not pull the bar back, so 0.4 after 0.6 is ignored.
    tracker.setFraction("c", 0.4);
    EXPECT_EQ(item("c")->fraction, 0.6);
    // NaN compares false with every number, so a plain comparison could let it through. It has to
    // leave the 0.6 alone.
    tracker.setFraction("c", std::nan(""));
    EXPECT_EQ(item("c")->fraction, 0.6);
    // Anything above 1 is cut to 1.0.
    tracker.setFraction("c", 1.7);
    EXPECT_EQ(item("c")->fraction, 1.0);

    tracker.begin(job("r"));
    tracker.fetchEvent("r", FetchEvents::Progress{500});  // before any plan: no fraction
    EXPECT_EQ(item("r")->fraction, std::nullopt);
    tracker.fetchEvent("r", FetchEvents::Planned{2, 1000, "ranges"});
    // The 500 bytes that came before the plan still count: 500 + 300 = 800 of the 1000 planned,
    // which is 0.8.
    tracker.fetchEvent("r", FetchEvents::Progress{300});
    EXPECT_DOUBLE_EQ(*item("r")->fraction, 0.8);
    tracker.fetchEvent("r", FetchEvents::Progress{900});  // more than planned
    EXPECT_EQ(item("r")->fraction, 1.0);
    // Three reports arrived, but the tile counts only the two since the plan.
    EXPECT_EQ(item("r")->piecesDone, 2);  // the plan reset the pieces
    EXPECT_EQ(item("r")->piecesPlanned, 2);
    // Bytes are not capped as the fraction is: 500 + 300 + 900 = 1700, although 1000 were planned.
    EXPECT_EQ(tracker.state().fetchedBytes.value("r"), 1700);
    // The live strip counts arrivals and takes no notice of the plan, and with the clock standing
    // still all three land in the current column.
    EXPECT_EQ(levels->current().pieces, 3);
}

TEST_F(TrackerTest, FetchEventsOfAVideoNotInHandCountButMakeNoTile) {
    // The video is in the remote lane but is never begun, so it is not in hand when its events
    // arrive.
    start({}, {job("r")});
    tracker.fetchEvent("r", FetchEvents::Planned{3, 900, "ranges"});
    tracker.fetchEvent("r", FetchEvents::Started{});
    tracker.fetchEvent("r", FetchEvents::Progress{300});
    const auto s = tracker.state();
    EXPECT_TRUE(s.inFlight.isEmpty());
    // Plan, bytes and pieces are kept by video id apart from the tiles, so they build up even when
    // there is no tile to show them.
    EXPECT_EQ(s.planned.value("r"), (PT::Plan{3, 900}));
    EXPECT_EQ(s.fetchedBytes.value("r"), 300);
    EXPECT_EQ(s.pieces.value("r"), 1);
}

TEST_F(TrackerTest, RecordingsCountOncePerKeyAndAnEmptyKeyIsTheVideoItself) {
    start({job("a"), job("b"), job("c"), job("d")});
    // With an empty key the recording is entered as "file:" plus the video id, which keeps two
    // videos without a key from being taken for one recording.
    tracker.finish(job("a"), PT::Read{true, 10, ""});
    tracker.finish(job("a"), PT::Read{true, 10, ""});  // the same video read again
    tracker.finish(job("b"), PT::Read{true, 5, "song"});
    tracker.finish(job("c"), PT::Read{true, 5, "song"});
    tracker.finish(job("d"), PT::Read{false, 1, ""});
    const ScanProgress p = tracker.stored();
    EXPECT_EQ(tracker.state().readRecordings, QSet<QString>({"file:a", "song", "file:d"}));
    // Recordings and videos are counted differently. Five finishes leave three recordings: file:a,
    // song and file:d. Two of those were found, while the lane counts four finds because a was
    // read twice and b and c share a song. The seconds add up over every read: 10 + 10 + 5 + 5 + 1
    // = 31.
    EXPECT_EQ(p.recordings, 3);
    EXPECT_EQ(p.found, 2);
    EXPECT_EQ(p.done, 5);
    EXPECT_EQ(p.local.done, 5);
    EXPECT_EQ(p.local.found, 4);
    EXPECT_DOUBLE_EQ(p.audioSeconds, 31);
}

TEST_F(TrackerTest, TheThirteenthFindPushesOutTheOldest) {
    start({}, {job("r")});
    for (int i = 1; i <= 13; ++i) {
        Fingerprint::Hit first, second;
        first.trackID = QStringLiteral("t%1").arg(i);
        first.clipStart = i;
        second.trackID = "x";
        // The thirteenth find belongs to r, which was started in the remote lane, so the newest
        // entry must be marked remote. The other ids are not part of the run and are still
        // accepted.
        tracker.found(job(i == 13 ? QStringLiteral("r") : QStringLiteral("v%1").arg(i)), {first, second}, 1, 2);
    }
    tracker.found(job("v14"), {}, 5, 5);  // no hits: nothing
    const auto s = tracker.state();
    // The list holds twelve, so v1 has gone and v2 is at the front. The totals are not cut with
    // it: 13 videos with finds, and 26 moments because each had two hits.
    ASSERT_EQ(s.finds.size(), 12);
    EXPECT_EQ(s.finds.front().videoID, "v2");
    // The id joins the video with its track ids in hit order, and the clip start is that of the
    // first hit.
    EXPECT_EQ(s.finds.back().id(), "r|t13,x");
    EXPECT_EQ(s.finds.back().clipStart, 13);
    EXPECT_TRUE(s.finds.back().remote);
    EXPECT_EQ(s.finds.back().at, clock->wall());
    EXPECT_EQ(s.findsTotal, 13);
    EXPECT_EQ(tracker.runTotals().withMomentsTotal, 13);
    EXPECT_EQ(tracker.runTotals().momentsTotal, 26);
}

TEST_F(TrackerTest, LocalWeightTotalNeverFallsBelowWhatIsDone) {
    const ScanJob a = sized("a", 100), unsized = sized("b", 0, 0), longOne = sized("c", 0, 3);
    // A job with neither size nor duration weighs as much as one second of video, so it still
    // moves the total.
    EXPECT_EQ(PT::weight(unsized), 2'000'000);
    EXPECT_EQ(PT::weight(longOne), 6'000'000);
    start({a, unsized});
    EXPECT_EQ(tracker.state().localWeightTotal, 2'000'100);
    tracker.finish(a, PT::Read{false, 1, ""});
    tracker.withdraw({unsized, a});
    // Taking both jobs out would bring 2,000,100 down to 0, but 100 is already done. The total
    // stops there, so the share done cannot pass 1.
    EXPECT_EQ(tracker.state().localWeightTotal, 100);
    EXPECT_EQ(tracker.state().localWeightDone, 100);
}

TEST_F(TrackerTest, AJobMovedTwiceCountsOnce) {
    start({sized("a", 10), sized("b", 20), sized("c", 30)});
    tracker.moveToRemote({sized("a", 10)});
    // The repeat must change nothing, since the job is no longer in the local lane. Counting it
    // again would make the remote total 2 and take another 10 off the local weight.
    tracker.moveToRemote({sized("a", 10)});
    tracker.moveToCloud({sized("b", 20)});
    tracker.moveToCloud({sized("b", 20)});
    const auto s = tracker.state();
    EXPECT_EQ(s.p.local.total, 1);
    EXPECT_EQ(s.p.remote.total, 1);
    EXPECT_EQ(s.p.cloud.total, 1);
    EXPECT_EQ(s.p.total, 3);
    // Moving leaves the overall total at 3, but the weight of a and b goes with them: 60 - 10 - 20
    // = 30.
    EXPECT_EQ(s.localWeightTotal, 30);
}

TEST_F(TrackerTest, WithdrawingMoreThanTheTotalLeavesZero) {
    start({job("a")});
    // An add with three empty lanes is allowed and leaves the total as it was.
    tracker.add({}, {}, {});
    EXPECT_EQ(tracker.stored().total, 1);
    // Only a is in the run, so three jobs are taken from a total of 1. Each count must stop at 0
    // and not go to -2.
    tracker.withdraw({job("a"), job("b"), job("c")});
    EXPECT_EQ(tracker.stored().total, 0);
    EXPECT_EQ(tracker.stored().local.total, 0);
    EXPECT_EQ(tracker.state().localWeightTotal, 0);
}

TEST_F(TrackerTest, AddAndWithdrawCountEachLane) {
    start({});
    ScanJob wholeDeferred = job("w");
    wholeDeferred.deferred = true;
    tracker.add({sized("l", 50)}, {wholeDeferred, job("r")}, {job("c")});
    tracker.begin(wholeDeferred);
    tracker.finish(wholeDeferred, PT::Deferred{});
    tracker.begin(wholeDeferred);
    // Moving to the whole lane ends the deferral, so deferred goes from 1 back to 0 and the
    // expected size is kept under the video's id.
    tracker.finish(wholeDeferred, PT::MovedToWhole{5000});
    auto s = tracker.state();
    EXPECT_EQ(s.p.total, 4);
    EXPECT_EQ(s.p.deferred, 0);
    EXPECT_EQ(s.p.whole.total, 1);
    EXPECT_EQ(s.wholeBytes.value("w"), 5000);
    // A whole-file video counts in the remote lane and in the whole lane, so withdrawing it must
    // lower both. Of the two remote jobs only r is left.
    tracker.withdraw({wholeDeferred, job("c"), sized("l", 50)});
    s = tracker.state();
    EXPECT_EQ(s.p.total, 1);
    EXPECT_EQ(s.p.remote.total, 1);
    EXPECT_EQ(s.p.cloud.total, 0);
    EXPECT_EQ(s.p.local.total, 0);
    EXPECT_EQ(s.p.whole.total, 0);
    EXPECT_TRUE(s.wholeIDs.isEmpty());
    EXPECT_EQ(s.localWeightTotal, 0);
}

TEST_F(TrackerTest, AWholeFileVideoPutBackThenReadCountsInTheWholeLane) {
    ScanJob r = job("r");
    r.deferred = true;
    start({}, {r});
    tracker.finish(r, PT::Deferred{});
    EXPECT_EQ(tracker.stored().deferred, 1);
    tracker.finish(r, PT::MovedToWhole{8000});
    // A reason for waiting is put on the whole lane, and it has to be gone once this video has
    // been read.
    tracker.edit([](ScanProgress& p) { p.whole.waits = "The daily allowance is used up"; });
    tracker.begin(r);
    tracker.fetchEvent("r", FetchEvents::Progress{4000});
    // Bytes of a whole-file video are also logged with the time they came, besides the running sum
    // that other videos get.
    EXPECT_EQ(tracker.state().wholeCame, (std::vector<PT::Arrival>{{clock->wall(), 4000}}));
    tracker.finish(r, PT::Read{false, 30, ""});
    const auto s = tracker.state();
    EXPECT_EQ(s.p.deferred, 0);
    EXPECT_EQ(s.p.whole.done, 1);
    EXPECT_EQ(s.p.whole.waits, std::nullopt);
    // The finished video stays known as a whole-file one, while its expected size and its fetched
    // bytes are dropped. Its finish counts in both the whole and the remote lane.
    EXPECT_TRUE(s.wholeIDs.contains("r"));
    EXPECT_FALSE(s.wholeBytes.contains("r"));
    EXPECT_EQ(s.p.remote.done, 1);
    EXPECT_FALSE(s.fetchedBytes.contains("r"));
}

TEST_F(TrackerTest, OutcomesThatLeaveTheVideoInTheScan) {
    start({job("a")}, {job("r")});
    // Each round begins the video anew, adds 10 bytes and finishes it with another outcome. None
    // of the three may count it as done.
    for (const PT::Outcome& o : std::vector<PT::Outcome>{PT::Interrupted{}, PT::HandedOver{}, PT::Requeued{}}) {
        tracker.begin(job("r"));
        tracker.fetchEvent("r", FetchEvents::Progress{10});
        tracker.finish(job("r"), o);
    }
    tracker.finish(job("a"), PT::Skipped{});
    const auto s = tracker.state();
    EXPECT_TRUE(s.inFlight.isEmpty());
    EXPECT_EQ(s.fetchedBytes.value("r"), 0);  // requeued starts its bytes again
    EXPECT_EQ(s.p.total, 2);
    // The one video done is a, since a skip counts as done as well as skipped. The three rounds of
    // r add nothing.
    EXPECT_EQ(s.p.done, 1);
    EXPECT_EQ(s.p.skipped, 1);
    EXPECT_EQ(s.p.remote.done, 0);
}

TEST_F(TrackerTest, AGivenBackFinishOfTheLastLocalVideoLowersTheTotals) {
    start({sized("a", 10), sized("b", 20)});
    // A video to be retried later counts as done and as retry, so it keeps its place in the
    // totals.
    tracker.finish(sized("a", 10), PT::RetryLater{});
    tracker.begin(sized("b", 20));
    // A video given back leaves the scan: the total drops from 2 to 1 and its weight goes too, 30
    // - 20 = 10.
    tracker.finish(sized("b", 20), PT::GivenBack{});
    const auto s = tracker.state();
    EXPECT_EQ(s.p.total, 1);
    EXPECT_EQ(s.p.local.total, 1);
    EXPECT_EQ(s.p.local.done, 1);
    EXPECT_EQ(s.p.retry, 1);
    EXPECT_EQ(s.localWeightTotal, 10);
}

TEST_F(TrackerTest, TheLastFortyLocalFinishesAreKeptAndEveryWeightCounts) {
    std::vector<ScanJob> jobs;
    // The sizes run from 1 to 41, so each job can be told apart by its weight.
    for (int i = 0; i < 41; ++i) jobs.push_back(sized(QStringLiteral("v%1").arg(i), i + 1));
    start(jobs);
    for (const ScanJob& j : jobs) {
        clock->advance(1);
        tracker.finish(j, PT::Read{false, 1, ""});
    }
    const auto s = tracker.state();
    ASSERT_EQ(s.recent.size(), 40u);
    // The 41st sample pushed out the first, so the oldest one kept is that of the second job:
    // weight 2, finished at second 2.
    EXPECT_EQ(s.recent.front(), (PT::Sample{2, 2}));
    // The sum 1 + 2 + ... + 41 = 861 still includes the job whose sample was dropped, and the list
    // of finish times is not cut to forty either.
    EXPECT_EQ(s.localWeightDone, 41 * 42 / 2);
    EXPECT_EQ(s.localDoneAt.size(), 41u);
    EXPECT_EQ(s.localFinished, 41);
}

TEST_F(TrackerTest, PausingWithTwoInHandWaitsForTheLastFinishAndStopsTheActiveClock) {
    start({job("a"), job("b"), job("c")});
    tracker.begin(job("a"));
    tracker.begin(job("b"));
    clock->advance(10);
    tracker.pause();
    EXPECT_EQ(tracker.stored().phase, Phase::pausing);
    tracker.finish(job("a"), PT::Read{false, 1, ""});
    EXPECT_EQ(tracker.stored().phase, Phase::pausing);
    // Any finish empties a hand, even an interrupted one, and the last of them turns pausing into
    // paused.
    tracker.finish(job("b"), PT::Interrupted{});
    EXPECT_EQ(tracker.stored().phase, Phase::paused);
    clock->advance(3600);
    // The hour spent paused is left out, so active time stays at 10 and goes on to 15 after the
    // resume.
    EXPECT_DOUBLE_EQ(tracker.activeSeconds(), 10);
    tracker.resume();
    EXPECT_EQ(tracker.stored().phase, Phase::scanning);
    clock->advance(5);
    EXPECT_DOUBLE_EQ(tracker.activeSeconds(), 15);
    // Finish times are in active seconds, and the interrupted b adds none.
    EXPECT_EQ(tracker.state().localDoneAt, std::vector<double>({10}));
}

TEST_F(TrackerTest, PausingWithNothingInHandIsPausedAtOnce) {
    start({job("a")});
    tracker.pause();
    tracker.pause();  // a second pause adds no time
    // Pausing is skipped here, because no finish will come that could end it.
    EXPECT_EQ(tracker.stored().phase, Phase::paused);
    tracker.resume();
    tracker.resume();
    EXPECT_EQ(tracker.stored().phase, Phase::scanning);
}

TEST_F(TrackerTest, InHandIDsListsTheVideosTakenAndNotFinished) {
    start({job("3"), job("5")});
    tracker.begin(job("3"));
    tracker.begin(job("5"));
    tracker.finish(job("3"), PT::Read{false, 1, ""});
    // Both were taken, but a finish removes the id, so only the video still being worked on is
    // listed.
    EXPECT_EQ(tracker.inHandIDs(), QStringList({"5"}));
}

TEST_F(TrackerTest, TheFirstICloudVideoSetsTheFirstICloudTime) {
    start({}, {}, {job("c1"), job("c2")});
    clock->advance(4);
    tracker.begin(job("c1"));
    clock->advance(4);
    tracker.begin(job("c2"));
    tracker.addCloudBytes(1000);
    tracker.addCloudBytes(-50);
    const auto s = tracker.state();
    // Set by c1 at 4 s and not moved by c2 at 8 s.
    EXPECT_EQ(s.cloudFirstAt, 4);
    // The negative amount is ignored, so the sum cannot shrink.
    EXPECT_EQ(s.cloudBytes, 1000);
    tracker.finish(job("c1"), PT::Read{true, 3, "k"});
    EXPECT_EQ(tracker.stored().cloud.done, 1);
    EXPECT_EQ(tracker.stored().cloud.found, 1);
}

TEST_F(TrackerTest, MetersAreMadeOncePerVideoAndDroppedAtItsFinish) {
    start({job("a")}, {job("r")});
    const auto meter = tracker.meter("r");
    // A second request gives back the same object, so callers asking for one video share its
    // values. Whether it is remote follows from the lane the video started in.
    EXPECT_EQ(tracker.meter("r"), meter);
    EXPECT_TRUE(meter->remote());
    EXPECT_FALSE(tracker.meter("a")->remote());
    meter->add(0.25f);
    EXPECT_EQ(meter->values(), QList<float>({0.25f}));
    // A value added to the meter also reaches the live strip, on the remote side.
    EXPECT_EQ(levels->current().remote, 0.25f);
    // Even an interrupted finish drops the tracker's meter. The one held here stays valid through
    // its own shared pointer.
    tracker.finish(job("r"), PT::Interrupted{});
    EXPECT_FALSE(tracker.state().meters.contains("r"));
}

TEST_F(TrackerTest, StageMarksWindowsAndTheEnginesEditsReachTheRunTotals) {
    start({job("a")});
    double mark = clock->wall();
    clock->advance(2);
    // Adds the time since the mark to the stage and moves the mark to now, so consecutive calls
    // neither overlap nor leave gaps.
    tracker.mark(PT::Stage::read, mark);
    EXPECT_EQ(mark, clock->wall());
    clock->advance(1);
    tracker.mark(PT::Stage::read, mark);
    // The clock has not moved since the last mark, so store gets an entry of 0 while read has 2 +
    // 1 = 3.
    tracker.mark(PT::Stage::store, mark);
    tracker.addWindows(12);
    // The edit works on the tracker's own progress, so stored() shows both changes afterwards.
    tracker.edit([](ScanProgress& p) {
        p.sessions = 3;
        p.phase = Phase::stopping;
    });
    const auto totals = tracker.runTotals();
    EXPECT_EQ(totals.stages, (std::map<PT::Stage, double>{{PT::Stage::read, 3}, {PT::Stage::store, 0}}));
    EXPECT_EQ(totals.windows, 12);
    EXPECT_EQ(tracker.stored().sessions, 3);
    EXPECT_EQ(toText(tracker.stored().phase), "stopping");
    EXPECT_EQ(stageFromText("match"), PT::Stage::match);
    // A text that names no stage gives nullopt and not some default stage.
    EXPECT_EQ(stageFromText("lunch"), std::nullopt);
    EXPECT_EQ(phaseFromText("rematching"), Phase::rematching);
}
