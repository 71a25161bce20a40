/*
 * Drives the model's scan job from the queue to its closing message and checks the texts and
 * options it uses on their own. A test fills the index, calls reload() so that the model sees the
 * rows, sets the body of the run and calls scan(), which moves virtual time until no job is left.
 * The job gets its engine from model.scanEngines, where the fixture hands in a scripted one and
 * notes the options. Results are read from the scan state, the index's meta values, the journal
 * and the model's fields. One test reads generated footage with the real engine instead.
 */
#include "core/ReasonTexts.h"
#include "foundation/concurrency/KeepAwake.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "results/DisplayTexts.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "media/testing/FootageFixture.h"
#include "signature/SignatureGenerator.h"
#include "model/FieldWrites.h"
#include "scan/RemoteTraffic.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace sonark {
namespace {

using test::waitUntil;

// A scan engine whose run is a script: it runs on the pool as the real one
// does, may block until the test lets it go, and answers the progress the
// test sets.
class ScriptedRun final : public ScanRunPort {
public:
    using Body = std::function<ScanSummary(const std::vector<ScanJob>&)>;
    explicit ScriptedRun(Body body) : body_(std::move(body)) {}

    // Notes what it was given, runs the script, then waits for as long as the run is held. The
    // lock is not kept while the script runs, so the model's poll can call snapshot() from the
    // main thread in the meantime.
    ScanSummary run(const std::vector<ScanJob>& jobs, const CatalogSnapshot& catalog) override {
        {
            std::lock_guard lock(mutex_);
            jobs_ = jobs;
            epoch_ = catalog.epoch;
            running_ = true;
        }
        ScanSummary summary = body_ ? body_(jobs) : ScanSummary{};
        std::unique_lock lock(mutex_);
        // Returns at once when the run is not held. The condition is checked under the lock, so a
        // release that came before the wait is not missed.
        ended_.wait(lock, [&] { return !held_; });
        running_ = false;
        // A stop marks the summary even when the script didn't say so, as a script written for a
        // full run wouldn't.
        summary.stoppedEarly = summary.stoppedEarly || stopped_;
        return summary;
    }
    ScanProgress snapshot() override {
        std::lock_guard lock(mutex_);
        // Counted so that the poll's test can tell how often the model asked.
        ++snapshots_;
        return progress_;
    }
    // The queue-related calls from here on answer as an engine with nothing waiting, and add()
    // turns extra jobs down.
    QSet<QString> queuedVideoIDs() const override { return {}; }
    void pause(bool) override {}
    // Also lets a held run go; without that, stopping it would leave run() waiting forever. The
    // stop is noted under the same lock, so run() sees it when it wakes.
    void stop() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        held_ = false;
        ended_.notify_all();
    }
    bool add(const std::vector<ScanJob>&) override { return false; }
    QStringList inFlightIDs() const override { return {}; }
    qint64 total() const override { return 0; }
    qint64 done() const override { return 0; }

    // Has to be called before the script ends, or run() is already past its wait. The fixture does
    // so while it makes the engine.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        ended_.notify_all();
    }
    void setProgress(ScanProgress progress) {
        std::lock_guard lock(mutex_);
        progress_ = std::move(progress);
    }
    // True from the moment run() has its jobs until it is let go, including the time it is held.
    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    qint64 snapshots() const {
        std::lock_guard lock(mutex_);
        return snapshots_;
    }
    std::vector<ScanJob> jobs() const {
        std::lock_guard lock(mutex_);
        return jobs_;
    }

private:
    Body body_;
    // Guards the fields below it, which the pool thread and the main thread share. It is mutable
    // so that the const getters can lock it. The script above needs no lock, since it is set once
    // in the constructor.
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool held_ = false;
    bool stopped_ = false;
    bool running_ = false;
    ScanProgress progress_;
    qint64 snapshots_ = 0;
    std::vector<ScanJob> jobs_;
    qint64 epoch_ = 0;
};

// Reports success without asking the system for anything, so a test run doesn't keep the machine
// awake.
class AwakeForFree final : public KeepAwake::Inhibitor {
public:
    bool begin(const QString&, QString&) override { return true; }
    void end() override {}
};

AppServices scanServices(AppServices services) {
    services.keepAwake = std::make_shared<KeepAwake>(std::make_unique<AwakeForFree>());
    return services;
}

// Shared links that count the stores of their traffic and where they ran.
class FlushCountingLinks final : public SharedLinksPort {
public:
    bool available() const override { return false; }
    std::optional<QUrl> linkAddress(const QString&) const override { return std::nullopt; }
    QList<SourceRow> linksDueForListing(const QList<SourceRow>&, double) const override { return {}; }
    void forgetLink(const QString&) override {}
    void flushTraffic() override {
        std::lock_guard guard(lock);
        ++flushes;
        // Once true it stays true, so a single store on the main thread shows even if later ones
        // ran elsewhere.
        onMain = onMain || QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    std::mutex lock;
    int flushes = 0;
    bool onMain = false;
};

// Swaps in the counting links; the other services pass through unchanged.
AppServices withLinks(AppServices services, std::shared_ptr<SharedLinksPort> links) {
    services.links = std::move(links);
    return services;
}

// A free function with parameters, not a lambda with captures: parameters are kept in the
// coroutine's own frame, while captures go away with the lambda object. The lambdas that call
// these helpers are no coroutines themselves and just return the task.
QCoro::Task<void> reloadBeforeScan(TaskGuard guard, AppModel* model) {
    QCoro::Task<void> reloading = model->reload();
    co_await guard(std::move(reloading));
}

// Hands the guard on to the job, so that the job's own awaits end when the task is cancelled.
QCoro::Task<void> scanJobUnderTest(TaskGuard guard, AppModel* model) {
    QCoro::Task<void> job = model->runScanJob(guard);
    co_await std::move(job);
}

QCoro::Task<void> pollUnderTest(TaskGuard guard, AppModel* model) {
    QCoro::Task<void> polling = model->pollScanProgress(guard);
    co_await std::move(polling);
}

// The scan job over a library in a temporary folder, with engines the test
// scripts.
class ScanJobs : public test::LibraryTest {
protected:
    // Gives the model the test's index directly and replaces the engine factory. Each engine asked
    // for is added to the list of options, so the length of that list also says how many engines
    // were built.
    ScanJobs() {
        writeField(model.index).set(index);
        model.scanEngines = [this](std::shared_ptr<Index>, ScanEngine::Options options) -> std::shared_ptr<ScanRunPort> {
            made.push_back(options);
            run = std::make_shared<ScriptedRun>(body);
            // Held before the model receives it, so the run can't end before the test has looked
            // at it.
            if (holdRuns) run->hold();
            return run;
        };
        // Records the phase at each change notice, which lets tests check the order of phases and
        // not just the last one.
        QObject::connect(&model, &AppModel::changed, [this](AppField field) {
            if (field == AppField::scanPhase) phases.push_back(model.scanState().phase());
        });
    }

    // Runs the model's reload as a task and waits for its end. Rows added to the index afterwards
    // are not in the model until the next call.
    void reload() {
        const TaskHandle task = spawnMain(&model, [this](TaskGuard guard) { return reloadBeforeScan(std::move(guard), &model); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    // Runs one scan job to its end (virtual time moves so that polls run).
    void scan(std::optional<ScanAsk> ask = ScanAsk::button) {
        model.enqueue(Job::scan(), ask);
        // Waits for the runner and for the queue, so follow-up jobs such as a rematch or a second
        // scan have ended too when this returns.
        ASSERT_TRUE(waitUntil([&] {
            kit.scheduler->advance(0.25);
            return !model.runner() && model.jobs().isEmpty();
        }));
    }
    std::optional<QString> meta(const QString& key) { return index->meta(key); }
    // Counts the journal's lines for an event. With an empty reason every line of the event
    // counts, otherwise only those whose "why" matches. The journal isn't cleared between rounds,
    // so a test that loops has to compare with an earlier count.
    qint64 journaled(const QString& event, const QString& why = QString()) const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(), [&](const auto& line) {
            return line.first == event && (why.isEmpty() || line.second.value(QStringLiteral("why")).toString() == why);
        });
    }
    // Searches from the end, so the newest line wins; an event that was never written gives an
    // empty map.
    QVariantMap lastJournaled(const QString& event) const {
        for (auto it = kit.journaled.rbegin(); it != kit.journaled.rend(); ++it)
            if (it->first == event) return it->second;
        return {};
    }
    void addPending(const QString& id) { addVideo({.id = id}); }

    // The kit and the links must stay declared before the model, whose initialiser uses both.
    test::ModelKit kit;
    std::shared_ptr<FlushCountingLinks> links = std::make_shared<FlushCountingLinks>();
    AppModel model{withLinks(scanServices(kit.services), links)};
    // Copied into the engine when the factory makes it, so it must be set before scan(). Changing
    // it during a run affects only the next engine.
    ScriptedRun::Body body;
    bool holdRuns = false;
    // The latest engine. The fixture keeps its own reference, so the jobs can still be read after
    // the model has let go of it.
    std::shared_ptr<ScriptedRun> run;
    std::vector<ScanEngine::Options> made;
    std::vector<ScanProgress::Phase> phases;
};

// MARK: the texts and options, pure

TEST(ScanTexts, TheOptionsFollowTheSettings) {
    // Inputs first, then the expected options. An empty optional means that the setting is not
    // stored at all, which is a different case from a stored zero.
    struct Case {
        const char* what;
        std::optional<qint64> scanLanes;
        int cores;
        std::optional<double> maxHours;
        std::optional<qint64> cloudAtOnce;
        qint64 lanes;
        double maxSeconds;
        qint64 cloudLanes;
    };
    // Zero or less counts as not set: 0 and -1 hours both give 14,400 seconds, and 1.5 hours give
    // 5,400. Unset lanes follow the cores, 6 for 4 cores and 10 for 8 or 12, but a wish for 16 is
    // taken as it is. Downloads default to 4, and 20 is cut to 8.
    const std::vector<Case> cases{
        {"nothing set", std::nullopt, 8, std::nullopt, std::nullopt, 10, 14'400, 4},
        {"16 lanes asked", 16, 8, 0, 0, 16, 14'400, 4},
        {"no lanes asked, 4 cores", 0, 4, -1, 3, 6, 14'400, 3},
        {"1.5 hours, 20 downloads", 0, 12, 1.5, 20, 10, 5'400, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySettingsStore settings;
        if (c.scanLanes) settings.set(QStringLiteral("scanLanes"), qint64(*c.scanLanes));
        if (c.maxHours) settings.set(QStringLiteral("maxHoursPerVideo"), *c.maxHours);
        if (c.cloudAtOnce) settings.set(QStringLiteral("iCloudDownloadsAtOnce"), qint64(*c.cloudAtOnce));
        const ScanEngine::Options options = AppModel::scanOptions(settings, c.cores, 1, std::nullopt);
        EXPECT_EQ(options.lanes, c.lanes);
        EXPECT_EQ(options.maxSeconds, c.maxSeconds);
        EXPECT_EQ(options.cloudLanes, c.cloudLanes);
        EXPECT_EQ(options.why, QStringLiteral("unsaid"));
        EXPECT_EQ(options.number, 1);
        EXPECT_FALSE(options.allowNetwork);
    }
    // A fresh store, so that the values of the last case can't reach the check of the network
    // permission, which is off unless the setting allows it.
    MemorySettingsStore settings;
    settings.set(QStringLiteral("allowICloudDownloads"), true);
    const ScanEngine::Options options = AppModel::scanOptions(settings, 8, 3, ScanAsk::added);
    EXPECT_EQ(options.why, QStringLiteral("added"));
    EXPECT_TRUE(options.allowNetwork);
    EXPECT_EQ(options.number, 3);
}

// Copies are the files read beyond the distinct recordings: 15 read and 12 recordings make "12
// videos (and 3 copies)", and equal numbers drop the bracket. Without tracks the count of finds
// would say nothing, so a hint replaces it. The line has no closing full stop; the finished
// message has one after the suffix.
TEST(ScanTexts, TheLineNamesCopiesTracksAndSkips) {
    struct Case {
        qint64 read, recordings, found;
        bool tracks;
        const char* suffix;
        const char* line;
    };
    const std::vector<Case> cases{
        {12, 12, 5, true, "", "Read 12 videos in 45 s · 5 with a track"},
        {2, 1, 1, true, "", "Read 1 video (and 1 copy) in 45 s · 1 with a track"},
        {15, 12, 0, true, " · 1 skipped", "Read 12 videos (and 3 copies) in 45 s · 0 with a track · 1 skipped"},
        {1, 1, 0, false, "", "Read 1 video in 45 s · ready to match when you add tracks"},
    };
    for (const Case& c : cases) {
        ScanSummary summary;
        summary.read = c.read;
        summary.recordings = c.recordings;
        summary.found = c.found;
        summary.seconds = 45;
        EXPECT_EQ(AppModel::scanLine(summary, c.tracks, QString::fromUtf8(c.suffix)), QString::fromUtf8(c.line));
    }
}

// What is left is total minus done, never below zero: 3 - 5 shows 0 and not -2. Exactly one left
// takes the singular.
TEST(ScanTexts, AStoppedScanSaysWhatIsLeft) {
    struct Case {
        qint64 total, done;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{10, 3, "Stopped. 7 videos left for next time."},
                                           {4, 3, "Stopped. 1 video left for next time."},
                                           {3, 5, "Stopped. 0 videos left for next time."}}) {
        ScanProgress progress;
        progress.total = c.total;
        progress.done = c.done;
        EXPECT_EQ(AppModel::leftForNextTime(progress), QString::fromUtf8(c.text));
    }
}

TEST(ScanTexts, SkippedVideosTheUserCannotReadAreNamedNotCounted) {
    // The scan's start. A video with a scannedAt of 1200 was handled by this scan, one with 500 by
    // an earlier one.
    const double start = 1000;
    const auto video = [](QString reason, std::optional<double> scannedAt) {
        VideoRow row;
        row.status = VideoStatus::skipped;
        row.reason = std::move(reason);
        row.scannedAt = scannedAt;
        return row;
    };
    const QString iCloud = ReasonText::iCloudOnly.toString();
    const QString damaged = ReasonText::damaged.toString();
    // Two iCloud videos, one of them skipped by this scan; one damaged video.
    const QList<VideoRow> videos{video(iCloud, 1200), video(iCloud, 500), video(damaged, 1200)};
    // Both iCloud videos are named, including the older one. Of the 2 skipped in this run one is
    // already in that group, so 2 - 1 = 1 remains to be counted.
    EXPECT_EQ(AppModel::runSkipLine(videos, 2, start), QStringLiteral(" · 2 in iCloud only · 1 skipped"));
    EXPECT_EQ(AppModel::runSkipLine(QList<VideoRow>{}, 0, start), QString());

    AppModel::NotRead notRead;
    EXPECT_EQ(AppModel::nothingNewLine(notRead), QStringLiteral("Nothing new to read."));
    notRead.kinds[SkipGroup::Kind::iCloudPhotos] = 2;
    // The four failed videos don't appear in the line: it names the ones in iCloud and leaves this
    // kind out.
    notRead.kinds[SkipGroup::Kind::failed] = 4;
    EXPECT_EQ(AppModel::nothingNewLine(notRead), QStringLiteral("Nothing new to read. Not read: 2 in iCloud only."));
}

// Three clips go in and one counts: the rejected one is left out, and the one created at 100 is
// older than the scan's start at 500.
TEST(ScanTexts, TheResultCountsThisScansFindsAndOnlyKindsPresent) {
    const double start = 500;
    const auto clip = [](double createdAt, ClipState state, qint64 windows) {
        Clip c = test::find(QStringLiteral("v"), QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("t"));
        c.createdAt = createdAt;
        c.state = state;
        c.windows = windows;
        return c;
    };
    const QList<Clip> clips{clip(600, ClipState::open, 40), clip(600, ClipState::rejected, 40),
                            clip(100, ClipState::open, 40)};
    AppModel::NotRead notRead;
    notRead.kinds[SkipGroup::Kind::format] = 1;
    notRead.kinds[SkipGroup::Kind::nothingToRead] = 2;
    notRead.kinds[SkipGroup::Kind::other] = 1;
    notRead.kinds[SkipGroup::Kind::failed] = 0;
    const QVariantMap fields = AppModel::scanResultFields(clips, start, notRead);
    // The three confidences are added up, so the test holds wherever the limits between them lie.
    EXPECT_EQ(fields.value(QStringLiteral("strong")).toLongLong() + fields.value(QStringLiteral("likely")).toLongLong() +
                  fields.value(QStringLiteral("maybe")).toLongLong(),
              1);
    // The map keeps its keys sorted, so this is the full list. A kind with a count of zero, here
    // the failed ones, gets no key.
    const QStringList keys{QStringLiteral("likely"), QStringLiteral("maybe"), QStringLiteral("notFormat"),
                           QStringLiteral("notOther"), QStringLiteral("strong")};
    EXPECT_EQ(fields.keys(), keys);
    // Two kinds share this key: 2 with nothing to read and 1 other make 3.
    EXPECT_EQ(fields.value(QStringLiteral("notOther")).toLongLong(), 3);

    const QVariantMap none = AppModel::scanResultFields({}, start, {});
    EXPECT_EQ(none.size(), 3) << "the three confidences are always written";
}

// MARK: the index's parts

TEST_F(ScanJobs, JobsLeaveOutVideosSourcesAndWholeFoldersOnly) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addSource(QStringLiteral("s2"), QStringLiteral("videos"));
    addSource(QStringLiteral("s3"), QStringLiteral("videos"));
    // Only "Clips/a.mov" lies inside the folder Clips. "Clips2/b.mov" merely begins with the same
    // letters, and "Clips" is a file of that name, so a plain prefix test would wrongly drop both.
    for (const char* rel : {"Clips/a.mov", "Clips2/b.mov", "Clips", "c.mov"})
        addVideo({.id = QStringLiteral("1:") + QString::fromUtf8(rel), .source = QStringLiteral("s1"), .relPath = QString::fromUtf8(rel)});
    addVideo({.id = QStringLiteral("2:d.mov"), .source = QStringLiteral("s2"), .relPath = QStringLiteral("d.mov")});
    addVideo({.id = QStringLiteral("3:e.mov"), .source = QStringLiteral("s3"), .relPath = QStringLiteral("e.mov")});
    // Taken a moment ago after one failure: its retry wait has not passed.
    addVideo({.id = QStringLiteral("3:f.mov"), .source = QStringLiteral("s3"), .relPath = QStringLiteral("f.mov"),
              .attempts = 1, .retries = 1, .scannedAt = clock.now - 1});

    // Sorts the ids, so these checks cover which videos are taken and not the order in which they
    // would be read.
    const auto ids = [](const std::vector<ScanJob>& jobs) {
        QStringList out;
        for (const ScanJob& job : jobs) out << job.videoID;
        out.sort();
        return out;
    };
    // An empty folder name stands for the whole source, so everything in s2 is left out without
    // naming the source itself.
    const std::map<QString, QStringList> folders{{QStringLiteral("s1"), {QStringLiteral("Clips")}},
                                                 {QStringLiteral("s2"), {QString()}}};
    // One video is left out by its id, and the one waiting for its retry stays out because the
    // last argument is false.
    EXPECT_EQ(ids(AppModel::jobsForScan(*index, {QStringLiteral("1:c.mov")}, {}, folders, false)),
              (QStringList{QStringLiteral("1:Clips"), QStringLiteral("1:Clips2/b.mov"), QStringLiteral("3:e.mov")}));
    // With the last argument true the waiting video comes along as well, although its wait has not
    // passed.
    EXPECT_EQ(ids(AppModel::jobsForScan(*index, {}, {QStringLiteral("s1"), QStringLiteral("s2")}, {}, true)),
              (QStringList{QStringLiteral("3:e.mov"), QStringLiteral("3:f.mov")}));
}

// A catalog without tracks is a normal state: videos can be read before any track is added, so the
// snapshot must be built rather than fail.
TEST_F(ScanJobs, AnEmptyCatalogGivesASnapshotOfEpochZero) {
    const CatalogSnapshot snapshot = AppModel::buildCatalogSnapshot(*index);
    EXPECT_EQ(snapshot.epoch, 0);
    EXPECT_EQ(snapshot.tracks, 0);
}

// MARK: the job

TEST_F(ScanJobs, WithoutAnIndexTheJobChangesNothing) {
    // The job returns before it counts itself or touches the phase, so a missing index leaves no
    // trace in the state.
    writeField(model.index).set(nullptr);
    const TaskHandle job = spawnMain(&model, [this](TaskGuard guard) { return scanJobUnderTest(std::move(guard), &model); });
    ASSERT_TRUE(waitUntil([&] { return job.isFinished(); }));
    EXPECT_EQ(model.scansSinceLaunch(), 0);
    EXPECT_TRUE(phases.empty());
}

TEST_F(ScanJobs, NothingToReadSaysSoAtOnceAndBuildsNoEngine) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    for (const char* id : {"i1", "i2"})
        addVideo({.id = QString::fromUtf8(id), .status = 2, .reason = ReasonText::iCloudOnly.toString()});
    reload();
    scan();
    EXPECT_EQ(model.scanState().progress().phase, ScanProgress::Phase::done);
    EXPECT_EQ(model.scanState().progress().message, QStringLiteral("Nothing new to read. Not read: 2 in iCloud only."));
    // With no jobs the engine factory is never called, and neither the active mark nor a last scan
    // is written. The scan still counts as one since launch.
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(meta(QStringLiteral("scanActive")));
    EXPECT_FALSE(model.lastScan());
    EXPECT_EQ(model.scansSinceLaunch(), 1);
    // The comeback is planned; with nothing waiting out a retry it settles on none.
    ASSERT_TRUE(waitUntil([&] { return !model.backoffTask; }));
    EXPECT_EQ(model.comeback(), SkipGroup::Comeback{SkipGroup::Comeback::None{}});
    EXPECT_FALSE(model.afterStop);
    // The whole list is compared: no scanning phase may show up when nothing is read.
    EXPECT_EQ(phases, (std::vector{ScanProgress::Phase::listing, ScanProgress::Phase::done}));
}

TEST_F(ScanJobs, ARunIsReportedInTheStateTheIndexAndTheJournal) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addPending(QStringLiteral("v1"));
    addTrack(QStringLiteral("T"));
    reload();
    std::optional<QString> activeDuringRun;
    body = [&](const std::vector<ScanJob>&) {
        // Read from within the run, the only moment at which the mark must be "1". Afterwards it
        // is "0", which differs from a library that never ran a scan and has no value at all.
        activeDuringRun = index->meta(QStringLiteral("scanActive"));
        ScanSummary summary;
        summary.read = summary.recordings = 1;
        summary.found = 1;
        summary.seconds = 4;
        return summary;
    };
    // A scan queued without a reason must still reach the engine with one, which is the "unsaid"
    // checked below.
    scan(std::nullopt);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].why, QStringLiteral("unsaid"));
    EXPECT_EQ(made[0].number, 1);
    EXPECT_EQ(run->jobs().size(), 1u);
    EXPECT_EQ(activeDuringRun, QStringLiteral("1"));
    EXPECT_EQ(meta(QStringLiteral("scanActive")), QStringLiteral("0"));
    EXPECT_EQ(model.scanState().progress().message, QStringLiteral("Read 1 video in 4 s · 1 with a track."));
    // The stored line is the finished message with the time in front, and the model must show the
    // same text as the index holds.
    EXPECT_EQ(meta(QStringLiteral("lastScanLine")),
              dateTimeText(clock.now) + QStringLiteral(" · Read 1 video in 4 s · 1 with a track."));
    EXPECT_EQ(model.lastScanLine(), meta(QStringLiteral("lastScanLine")));
    EXPECT_EQ(model.lastHandled, QSet<QString>{QStringLiteral("v1")});
    // The model lets go of the engine when the run ends; the fixture's own reference is what
    // allows the look at its jobs above.
    EXPECT_FALSE(model.engine);
    EXPECT_EQ(journaled(QStringLiteral("scan.result")), 1);
    EXPECT_EQ(phases.front(), ScanProgress::Phase::listing);
    EXPECT_EQ(phases.back(), ScanProgress::Phase::done);
}

TEST_F(ScanJobs, TheRunsLinkTrafficIsStoredOffTheMainThreadWhenItEnds) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addPending(QStringLiteral("v1"));
    addTrack(QStringLiteral("T"));
    reload();
    body = [&](const std::vector<ScanJob>&) {
        // Runs inside the scripted run, on the pool. A store that happened at the start of the job
        // would already be counted here.
        EXPECT_EQ(links->flushes, 0) << "not before the run ends";
        return ScanSummary{};
    };
    scan();
    EXPECT_EQ(links->flushes, 1);
    EXPECT_FALSE(links->onMain);
}

TEST_F(ScanJobs, WithoutTracksTheLineWaitsForThemAndLosesItOnceOneIsAdded) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addPending(QStringLiteral("v1"));
    reload();
    body = [](const std::vector<ScanJob>&) {
        ScanSummary summary;
        summary.read = summary.recordings = 1;
        return summary;
    };
    scan();
    // The run read a video but there is nothing to compare it with, so the message ends in a hint
    // instead of "0 with a track".
    EXPECT_EQ(model.scanState().progress().message, QStringLiteral("Read 1 video in 0 s · ready to match when you add tracks."));
    EXPECT_TRUE(model.lastScanLine()->endsWith(QStringLiteral(" · ready to match when you add tracks.")));

    // No scan follows, just a reload. It must cut the hint from the message and from the stored
    // line alike and leave the full stop in place.
    addTrack(QStringLiteral("T"));
    reload();
    EXPECT_EQ(model.scanState().progress().message, QStringLiteral("Read 1 video in 0 s."));
    EXPECT_TRUE(model.lastScanLine()->endsWith(QStringLiteral(" · Read 1 video in 0 s.")));
}

TEST_F(ScanJobs, AStoppedScanSaysWhatIsLeftAndKeepsTheResume) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addPending(QStringLiteral("v1"));
    reload();
    // Set before the job is queued, since the factory reads it when it makes the engine.
    holdRuns = true;
    model.enqueue(Job::scan(), ScanAsk::button);
    // The engine exists only once the job has asked for it, so the pointer is checked before the
    // call.
    ASSERT_TRUE(waitUntil([&] { return run && run->running(); }));
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    progress.total = 10;
    progress.done = 3;
    // The progress is set on the engine and reaches the model at its next poll, which the advance
    // below brings about. Without waiting for it, the stop could come before the model knew the
    // numbers that give 10 - 3 = 7.
    run->setProgress(progress);
    kit.scheduler->advance(0.25);
    ASSERT_TRUE(waitUntil([&] { return model.scanState().phase() == ScanProgress::Phase::scanning; }));
    // The run is still held at this point. The stop has to reach the engine and let it go, or the
    // wait below would never end.
    model.stopWork();
    ASSERT_TRUE(waitUntil([&] {
        kit.scheduler->advance(0.25);
        return !model.runner();
    }));
    EXPECT_EQ(model.scanState().progress().message, QStringLiteral("Stopped. 7 videos left for next time."));
    EXPECT_EQ(model.scanState().phase(), ScanProgress::Phase::done);
    // A stopped scan doesn't leave its line as the last finished one, but its summary is kept and
    // its result is still journaled.
    EXPECT_FALSE(meta(QStringLiteral("lastScanLine")));
    EXPECT_TRUE(model.lastScan()->stoppedEarly);
    EXPECT_TRUE(model.afterStop);
    EXPECT_EQ(journaled(QStringLiteral("scan.result")), 1);
}

TEST_F(ScanJobs, FailedWritesStopTheScanWithTheirText) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addPending(QStringLiteral("v1"));
    reload();
    // Code 13 is SQLite's answer for a full disk, and its text asks for free space. The other code
    // is nothing the user can clear up, so its text leads to feedback.
    for (const int code : {13, 5}) {
        SCOPED_TRACE(code);
        body = [code](const std::vector<ScanJob>&) {
            ScanSummary summary;
            summary.read = summary.recordings = 1;
            // The run itself comes back normally and reports the refused writes in its summary;
            // the job has to turn them into the message and the notice.
            summary.writeFailed = 2;
            summary.writeError = SQLiteDB::Failure(code, QStringLiteral("refused"));
            return summary;
        };
        scan();
        const QString text = AppModel::scanWriteStopText(code);
        EXPECT_TRUE(text.endsWith(code == 13 ? QStringLiteral("Free some space, then scan again.")
                                             : QStringLiteral("Help \u2192 Send Feedback.")));
        EXPECT_EQ(model.scanState().progress().message, QStringLiteral("Stopped: ") + text);
        ASSERT_TRUE(model.notice());
        EXPECT_TRUE(model.notice()->isProblem);
        EXPECT_EQ(model.notice()->text, text);
    }
}

// A listing the library refuses to store is the scan's problem, not the
// folder's: with nothing else to read the scan stops saying so, beside other
// reads it is the scan's notice, and the next scan that stores it forgets it.
TEST_F(ScanJobs, AWalkTheLibraryRefusesIsShownByTheScan) {
    // The folder exists with one file and no video row, so the row must come from the listing that
    // the scan does itself.
    const QString folder = dir.file(QStringLiteral("footage"));
    test::writeFile(folder + QStringLiteral("/a.mov"));
    addSource(QStringLiteral("s1"), QStringLiteral("videos"), 1, true, folder);
    // Set beforehand so that two faults would show: overwriting it with the refused write, and
    // clearing it.
    index->sources().setSourceProblem(QStringLiteral("s1"), QStringLiteral("an older problem"));
    const QString text = AppModel::scanWriteStopText(19);
    for (const bool otherWork : {false, true}) {
        SCOPED_TRACE(otherWork ? "beside other reads" : "nothing else to read");
        // Without its row the file is new again in each round, so the listing has to try to store
        // it.
        db().run("DELETE FROM videos");
        if (otherWork) {
            addSource(QStringLiteral("p"), QStringLiteral("photos"), 2);
            addVideo({.id = QStringLiteral("p1"), .source = QStringLiteral("p")});
        }
        // Refuses rows of the folder source alone; the photo's row is already in place. An ABORT
        // raised by a trigger is reported as a constraint failure, the code 19 that is expected
        // below.
        db().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON videos WHEN new.source_id = 's1' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // Cleared so that the notice of the first round can't pass for that of the second.
        writeField(model.notice).set(std::nullopt);
        reload();
        scan();
        EXPECT_EQ(model.refusedWalkStore, 19);
        ASSERT_TRUE(model.notice());
        EXPECT_TRUE(model.notice()->isProblem);
        EXPECT_EQ(model.notice()->text, text);
        // The options gather over both rounds: none after the first, one after the second, when
        // the photo gives the engine something to read.
        EXPECT_EQ(made.size(), otherWork ? 1u : 0u);
        if (!otherWork) { EXPECT_EQ(model.scanState().progress().message, QStringLiteral("Stopped: ") + text); }
        EXPECT_EQ(index->sources().source(QStringLiteral("s1"))->problem, QStringLiteral("an older problem"))
            << "the folder is not at fault";
        db().exec("DROP TRIGGER refuse");
    }
    // The trigger is gone, so this scan can store the listing, and the remembered refusal must go
    // with it.
    scan();
    EXPECT_EQ(model.refusedWalkStore, std::nullopt);
}

TEST_F(ScanJobs, ACatalogThatCannotBeBuiltEndsTheJobBeforeAnyEngine) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addPending(QStringLiteral("v1"));
    reload();
    // Renamed after the reload, so the model is already filled and the failure falls on the
    // snapshot that the job builds.
    db().exec("ALTER TABLE tracks RENAME TO tracks_gone");
    scan();
    EXPECT_TRUE(model.scanState().progress().message.startsWith(QStringLiteral("Can't build the catalog: ")))
        << model.scanState().progress().message.toStdString();
    // The failed job still ends in the done phase; otherwise the state would look like a scan that
    // never finishes.
    EXPECT_EQ(model.scanState().phase(), ScanProgress::Phase::done);
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(meta(QStringLiteral("scanActive")));
    EXPECT_FALSE(meta(QStringLiteral("lastScanLine")));
    EXPECT_FALSE(model.lastScan());
}

TEST_F(ScanJobs, TracksAddedDuringTheScanQueueARematch) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    addPending(QStringLiteral("v1"));
    reload();
    int rematches = 0;
    // Replaces the real rematch with a counter, so the test checks that the job is queued and not
    // what it does.
    model.jobBodies.rematch = [&](TaskGuard, bool) -> QCoro::Task<void> {
        ++rematches;
        co_return;
    };
    body = [&](const std::vector<ScanJob>&) {
        // The catalog was empty when this run began, so its snapshot has epoch 0. The track added
        // here with epoch 4 is newer, and the video just read has not been compared with it.
        addTrack(QStringLiteral("T"));
        db().run("UPDATE tracks SET epoch=4");
        ScanSummary summary;
        summary.read = summary.recordings = 1;
        return summary;
    };
    scan();
    EXPECT_EQ(rematches, 1);
}

TEST_F(ScanJobs, VideosThatCameDuringTheScanBringAnotherUnlessAutoScanIsOff) {
    for (const bool autoScan : {true, false}) {
        SCOPED_TRACE(autoScan);
        db().exec("DELETE FROM videos");
        db().exec("DELETE FROM sources");
        addSource(QStringLiteral("s1"), QStringLiteral("videos"));
        addPending(QStringLiteral("v1"));
        reload();
        kit.settings->set(QStringLiteral("autoScanNewFiles"), autoScan);
        // The journal carries over from the first round, so the count before the scan is
        // subtracted.
        const qint64 before = journaled(QStringLiteral("scan.asked"), QStringLiteral("more"));
        int runs = 0;
        body = [&](const std::vector<ScanJob>& jobs) {
            // The late video comes during the first run only, too late for the list of jobs that
            // run was given. With automatic scans on, a second run follows before scan() returns;
            // with them off it stays at one.
            if (++runs == 1) addPending(QStringLiteral("late"));
            ScanSummary summary;
            summary.read = summary.recordings = qint64(jobs.size());
            return summary;
        };
        scan();
        EXPECT_EQ(journaled(QStringLiteral("scan.asked"), QStringLiteral("more")) - before, autoScan ? 1 : 0);
        EXPECT_EQ(runs, autoScan ? 2 : 1);
    }
}

// MARK: the poll

TEST_F(ScanJobs, ThePollPublishesEveryQuarterSecondAndReloadsFindsSparingly) {
    // Counts finished builds, which stand for reloads here. It is atomic, so the count holds
    // whichever thread calls the hook.
    std::atomic<int> builds{0};
    model.testHooks.afterBuild = [&] { ++builds; };
    const auto engine = std::make_shared<ScriptedRun>(nullptr);
    // The engine is put in place without a job, and its run() is never called: the poll needs
    // nothing but the snapshots.
    model.engine = engine;
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    engine->setProgress(progress);
    const TaskHandle poll = spawnMain(&model, [this](TaskGuard guard) { return pollUnderTest(std::move(guard), &model); });
    ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));

    // One step of 0.25 s; answers once the poll sleeps again.
    const auto step = [&] {
        kit.scheduler->advance(0.25);
        EXPECT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1 || poll.isFinished(); }));
    };
    step();
    EXPECT_EQ(engine->snapshots(), 1);
    EXPECT_EQ(model.scanState().phase(), ScanProgress::Phase::scanning);

    // Found changes at 0.5 s: no reload before 1.5 s have passed since the start.
    progress.found = 1;
    engine->setProgress(progress);
    for (int i = 0; i < 4; ++i) step();  // 0.5 ... 1.25
    EXPECT_EQ(builds, 0);
    // Exactly 1.5 s have passed now, and the limit must be exceeded, so the reload comes one poll
    // later.
    step();  // 1.5: not more than 1.5 s yet
    EXPECT_EQ(builds, 0);
    step();  // 1.75
    EXPECT_EQ(builds, 1);

    // Two changes soon after: one reload, at the first poll 1.5 s later.
    progress.found = 2;
    engine->setProgress(progress);
    step();
    // Set one poll after the previous change. Both fall into the same wait, so a single reload
    // covers them.
    progress.found = 3;
    engine->setProgress(progress);
    for (int i = 0; i < 4; ++i) step();  // 2.25 ... 3.0
    EXPECT_EQ(builds, 1);
    // The last reload was at 1.75 s, and 1.75 + 1.5 = 3.25, again exactly at the limit. The next
    // poll at 3.5 s is past it.
    step();  // 3.25: 1.5 s after the last reload, not more
    EXPECT_EQ(builds, 1);
    step();  // 3.5
    EXPECT_EQ(builds, 2);
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(builds, 2) << "nothing new found";
    // One snapshot for each step so far, 24 in all: the poll neither skips a turn nor asks twice.
    EXPECT_EQ(engine->snapshots(), 1 + 4 + 1 + 1 + 1 + 4 + 1 + 1 + 10);

    // Without an engine the loop ends at its next poll, unasked.
    model.engine.reset();
    // The poll wakes, finds no engine and ends instead of sleeping again, which is why step()
    // accepts a finished task too.
    step();
    EXPECT_TRUE(poll.isFinished());
}

// MARK: the fixture folder, read by the real engine

QByteArray trackSignature(std::span<const float> sound) {
    // The byte array copies the data, so the result stays valid after the local bytes are gone.
    const auto bytes = SignatureGenerator::sign(sound).dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The headless scan's folder, listed by the scan itself, and a catalog of its one track T.
TEST_F(ScanJobs, TheFixtureFolderIsReadThroughTheModel) {
    const QString root = dir.file(QStringLiteral("footage"));
    QDir().mkpath(root);
    // Only the source is added and no video rows: the scan has to find the files by listing the
    // folder.
    addSource(QStringLiteral("s1"), QStringLiteral("videos"), 1, true, root);
    test::writeFootageFixture(root.toStdString());
    addTrack(QStringLiteral("T"));
    // The one track gets the signature of the sound in the fixture and an epoch above zero, so the
    // snapshot has something to match.
    db().run("UPDATE tracks SET signature=?, epoch=7 WHERE id='T'", {trackSignature(test::fixtureTrack())});
    reload();

    model.scanEngines = {};  // the real engine
    kit.settings->set(QStringLiteral("scanLanes"), qint64(2));
    std::vector<std::optional<QString>> activeWhileScanning;
    // Reads the active mark at the very moment the scanning phase is announced. Looking after the
    // scan would show "0" and miss a mark that was set too late.
    QObject::connect(&model, &AppModel::changed, [&](AppField field) {
        if (field == AppField::scanPhase && model.scanState().phase() == ScanProgress::Phase::scanning)
            activeWhileScanning.push_back(test::direct([&] { return index->meta(QStringLiteral("scanActive")); }));
    });
    model.enqueue(Job::scan(), ScanAsk::button);
    // Real reads under the sanitizers on a busy machine: a wider wait than the kit's.
    QDeadlineTimer deadline(300'000);
    while (model.runner() || !model.jobs().isEmpty()) {
        ASSERT_FALSE(deadline.hasExpired());
        // Two kinds of time have to move on: virtual time for the poll's sleeps, and real time
        // with its events for the work on the pool.
        kit.scheduler->advance(0.25);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        FakeScheduler::drain();
    }

    // listing, the engine's own phases, done
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases.front(), ScanProgress::Phase::listing);
    EXPECT_EQ(phases.back(), ScanProgress::Phase::done);
    EXPECT_TRUE(std::find(phases.begin(), phases.end(), ScanProgress::Phase::scanning) != phases.end());
    ASSERT_FALSE(activeWhileScanning.empty());
    EXPECT_EQ(activeWhileScanning.front(), QStringLiteral("1"));
    EXPECT_EQ(meta(QStringLiteral("scanActive")), QStringLiteral("0"));

    // The duration is left open because real reads take a varying time. The numbers of videos,
    // finds and skips must match exactly, and so must the closing full stop.
    static const QRegularExpression ended(QStringLiteral("^Read 2 videos in .+ · 1 with a track · 2 skipped\\.$"));
    EXPECT_TRUE(ended.match(model.scanState().progress().message).hasMatch()) << model.scanState().progress().message.toStdString();
    EXPECT_EQ(meta(QStringLiteral("lastScanLine")),
              dateTimeText(clock.now) + QStringLiteral(" · ") + model.scanState().progress().message);

    const QVariantMap result = lastJournaled(QStringLiteral("scan.result"));
    qint64 finds = 0, notRead = 0;
    // Keys that begin with "not" count videos that were not read, the others are confidences.
    // Adding up each group compares the journal with the message: 1 find and 2 skipped.
    for (auto it = result.cbegin(); it != result.cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("not"))) {
            // Kinds without a video are not written, so a zero under such a key would be wrong.
            EXPECT_GT(it.value().toLongLong(), 0) << it.key().toStdString();
            notRead += it.value().toLongLong();
        } else {
            finds += it.value().toLongLong();
        }
    }
    EXPECT_EQ(finds, 1);
    EXPECT_EQ(notRead, 2);
    EXPECT_EQ(model.lastScan()->found, 1);
}

}  // namespace
}  // namespace sonark

namespace sonark {
namespace {

// The remote traffic as a test sets it: a window and links in use.
class HandedTraffic final : public RemoteTraffic {
public:
    // Fixed numbers that can be recognised in the progress below, with no network involved.
    Counts windowCounts() const override { return {7, 2, 1}; }
    double windowWidth() const override { return 20; }
    qint64 heldLinks() const override { return 3; }
};

// The program's engine shows the remote traffic the model hands it; services
// left empty take the program's traffic.
TEST_F(ScanJobs, TheProgramsEngineShowsTheRemoteTrafficItIsHanded) {
    const auto traffic = std::make_shared<HandedTraffic>();
    // The factory is given the traffic first and called with the index and the options afterwards.
    // No run is started: a snapshot must show the traffic even of an idle engine.
    const std::shared_ptr<ScanRunPort> engine = ScanEngineRun::factory({}, traffic)(index, ScanEngine::Options{});
    const ScanProgress progress = engine->snapshot();
    EXPECT_EQ(progress.window, 20);
    EXPECT_EQ(progress.links, 5);
    // This is the number of held links that the traffic reports, passed on unchanged.
    EXPECT_EQ(progress.linksInUse, 3);

    EXPECT_EQ(AppServices{}.completed().remoteTraffic, RemoteTraffic::program());
    // The program's traffic is shared by the whole process. Services completed from now on take
    // it, which the next line checks.
    RemoteTraffic::setProgram(traffic);
    EXPECT_EQ(AppServices{}.completed().remoteTraffic, traffic);
    // Puts the shared traffic back, or later tests would see these made-up numbers. An empty
    // pointer is not kept as such: the program then answers with none().
    RemoteTraffic::setProgram({});
    EXPECT_EQ(RemoteTraffic::program(), RemoteTraffic::none());
}

}  // namespace
}  // namespace sonark
