#pragma once

#include "core/FetchContext.h"
#include "foundation/concurrency/CancelHub.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Slots.h"
#include "footage/CloudMark.h"
#include "footage/FootageSource.h"
#include "footage/PhotosSource.h"
#include "index/IndexLinks.h"
#include "index/ScanJob.h"
#include "index/SQLiteDB.h"
#include "recognition/CatalogSnapshot.h"
#include "recognition/SessionPool.h"
#include "recognition/WindowAsset.h"
#include "scan/EngineTasks.h"
#include "scan/FetchEvent.h"
#include "scan/JobQueue.h"
#include "scan/ProgressTracker.h"
#include "scan/RemoteProbe.h"
#include "scan/ScanFailures.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class Index;
class ICloudTally;

// What one scan run did, returned by ScanEngine::run.
struct ScanSummary {
    qint64 read = 0;
    qint64 found = 0;
    qint64 skipped = 0;
    qint64 retry = 0;
    qint64 recordings = 0;
    double seconds = 0;
    double audioSeconds = 0;
    bool stoppedEarly = false;
    qint64 setupMs = 0;
    qint64 writeFailed = 0;
    std::optional<SQLiteDB::Failure> writeError;  // the first write failure that stopped the run
};

// Runs one scan over the waiting videos: spreads the jobs over four lane
// families (local files, remote fetches, whole-file reads, iCloud clips), opens
// each video under a time limit, reads its sound into window signatures,
// matches them, stores the video and its finds in one transaction, and ends
// every video it took with exactly one outcome, its reason stored on the video
// or its source.
//
// Plain C++ on the concurrency kit: lanes are threads, every wait blocks on a
// queue, the cancellation hub or the kit's clock; no event loop. run() blocks
// its caller (never the Qt main thread). One engine serves one run.
//
// Locks: outLock_ guards the run-wide bookkeeping and is never held across a
// wait or around a call into the tracker, a queue or the index; the tracker
// has its own lock; the engine never holds both.
class ScanEngine {
public:
    // The lane family of a job.
    enum class Lane : std::uint8_t { local = 0, fetch = 1, whole = 2, cloud = 3 };

    // What a remote open reports its progress through (the remote sound
    // reader reads it); absent for local opens.
    using FetchContext = sonark::FetchContext;
    // An opened video: the asset to read and, for sound kept from Dropbox,
    // the kept file's facts.
    struct Opened {
        std::shared_ptr<WindowReader::Asset> asset;
        std::optional<IndexLinks::KeptSound> kept;
    };
    // Opens a job's video. Runs on a pool thread under the job's time limit
    // and may be abandoned there: it owns or shares what it touches. Throws
    // the source's failure.
    using Opener = std::function<Opened(const ScanJob& job, std::stop_token stop,
                                        const std::shared_ptr<const FetchContext>& fetch)>;
    // Whether a local file's data is only online (blocking).
    using OnlineOnly = std::function<bool(const QString& path)>;
    // Whether a footage root can be looked at now (blocking; may hang on a
    // dead share, so the engine always runs it under a keyed time limit).
    using RootCheck = std::function<bool(const QString& root)>;

    // The settings of one run; the defaults are the values the model gives.
    struct Options {
        qint64 lanes = defaultLanes();
        qint64 sessions = 0;  // 0: the pool sizes itself
        std::optional<double> maxSeconds = 14'400;
        bool allowNetwork = false;
        std::optional<double> deadline;
        double openTimeout = 15;
        std::optional<double> fetchTimeout;
        double reachTimeout = 5;
        double watchInterval = 15;
        std::optional<qint64> fetchLanes;  // none: 24
        qint64 wholeLanes = 2;
        double retryWait = 30;
        std::vector<double> holdWaits{60, 120, 300, 600};
        qint64 number = 0;
        qint64 cloudLanes = 4;
        double cloudLimit = 1'200;
        std::optional<QString> why;
        // Remote lanes: whether a job's connection answers now; empty: the
        // RemoteProbe port decides.
        std::function<bool(const ScanJob&)> probe;

        // iCloud clips: how they download, when a download counts as stalled,
        // and the free-disk gate all iCloud lanes share. cloudFreeSpace
        // answers free bytes (none: unknown); empty: the photo library's.
        PhotosRendition cloudRendition = PhotosRendition::medium;
        double cloudStallSeconds = 30;
        std::optional<double> cloudStartSeconds;  // none: 4 x cloudStallSeconds
        double cloudCheckEvery = 5;
        std::function<std::optional<qint64>()> cloudFreeSpace;
        qint64 cloudPauseBelow = 15'000'000'000;
        qint64 cloudResumeAbove = 20'000'000'000;
        double cloudDiskEvery = 30;
    };
    // Performance cores + 2, at most 10.
    static qint64 defaultLanes();
    // Local lanes above this are clamped ("scan.lanesClamped"): a typo must
    // not start thousands of threads.
    static constexpr qint64 maxLanes = 32;

    // Settles the recording key of a video just stored (video id, its windows, the scan's stop).
    using RecordingOf = std::function<QString(Index& index, const QString& videoID, const QList<QByteArray>& windows,
                                              std::stop_token stop)>;

    // What tests and the benchmark replace; an empty member takes the default.
    struct Seams {
        Opener open;             // default: the footage source of the job's source
        OnlineOnly onlineOnly;   // default: isOnlineOnly
        RootCheck rootCheck;     // default: rootIsReachable
        SessionPool::Maker sessions;  // default: the signature engine's sessions
        std::shared_ptr<Slots> readSlots;  // default: Slots::shared()
        // Remote lanes: the connection probe (default: RemoteProbe::unavailable),
        // this computer's Dropbox folders (default: DropboxRoots::local) and the
        // router's batched online-only question (default: onlineOnly per path).
        std::shared_ptr<RemoteProbe> remoteProbe;
        std::function<QStringList()> dropboxRoots;
        std::function<std::vector<bool>(const QStringList& paths)> onlineOnlyBatch;

        // Photos clips and iCloud downloads: the photo library (default: this
        // system's, which has none) and the iCloud totals kept across scans
        // (none: downloads are not counted and the rate is the rendition's).
        std::shared_ptr<PhotosSource> photos;
        std::shared_ptr<ICloudTally> iCloudTally;

        // The shared remote traffic (request window and link pool) the
        // progress reads and the journal reports; default: none.
        std::shared_ptr<RemoteTraffic> traffic;

        // The services the default opener makes each job's footage source
        // with; default: FootageServices{} (Dropbox folders cannot be read).
        std::shared_ptr<const FootageServices> footage;

        // Exact copies: the recording key of a video just stored, with the
        // windows just read; empty text when none could be settled. Blocking
        // (it may wait for a decision on a video of the same size); a stop of
        // the scan stops it. Empty: each video is its own recording.
        RecordingOf recordingOfVideo;
    };

    ScanEngine(std::shared_ptr<Index> index, Options options, Seams seams = {});
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Runs the scan to its end and returns what it did; never throws. Called
    // once per engine.
    ScanSummary run(const std::vector<ScanJob>& jobs, const CatalogSnapshot& catalog) noexcept;
    // Ends the run: every read in hand is interrupted (its attempt given
    // back) and every lane returns. Any thread; idempotent.
    void stop();

    const std::shared_ptr<ProgressTracker>& tracker() const { return tracker_; }
    const Options& options() const { return options_; }

    // The time an open of the job may take, in seconds.
    static double timeLimit(const ScanJob& job, bool remote, const Options& options);

    // How many times each video was finished in the tracker (tests: exactly
    // once per begun job).
    QHash<QString, int> finishCounts() const;

private:
    struct JobRun;

    void lane(Lane family, SessionPool& pool, qint64 epoch);
    JobQueue& queueOf(Lane family);
    void handleJob(const ScanJob& job, SessionPool& pool, qint64 epoch, Lane lane) noexcept;
    void handleSteps(JobRun& run, SessionPool& pool, qint64 epoch);
    void skipWrite(JobRun& run, const QString& reason);
    Opened openClip(const JobRun& run, double limit);
    void readAndStore(JobRun& run, const Opened& opened, SessionPool& pool, qint64 epoch);
    // The recording key of exact copies, settled right after the store.
    QString recordingAfterStore(const QString& videoID, const QList<QByteArray>& windows);
    void handleFailure(JobRun& run, const std::exception_ptr& error);
    // A status write of the failure handling and what follows it.
    void afterStatusWrite(JobRun& run, const std::function<bool()>& write, const ProgressTracker::Outcome& done,
                          bool giveBackIfStale);
    void forgetStale(JobRun& run, bool giveBack);
    void writeFailed(JobRun& run, const std::exception_ptr& error);
    void sourceGone(JobRun& run, const QString& problem, bool giveBack);
    void finish(JobRun& run, const ProgressTracker::Outcome& outcome);
    void giveBack(const JobRun& run);
    // The root check under its keyed limit: reachable, gone (false) or silent (none).
    std::optional<bool> checkRoot(const QString& root) const;
    // Whether a folder file is still the one listed, under the root's keyed
    // limit: yes, no, or none (no answer).
    std::optional<bool> stillSame(const JobRun& run) const;

    // Remote lanes: routing, failure policy and fetch holds (ScanRemote.cpp).
    struct FetchHold {
        double since = 0;
        double until = 0;
        qint64 step = 0;
    };
    struct RecentFailure {
        double t = 0;
        QString id;
    };
    void routeJobs(const std::vector<ScanJob>& jobs);
    // JobRun stays private to ScanEngine.cpp: these take the run's job, lane
    // and remote flag beside it and hand the run only to giveBack and finish.
    // Steps of the failure handling: a deferred or whole-file read (true: settled).
    bool settleLaneMove(JobRun& run, const ScanJob& job, const std::exception_ptr& error);
    // A failure of a job read through Dropbox (true: settled).
    bool settleRemoteFailure(JobRun& run, const ScanJob& job, bool remote, Lane lane,
                             const std::exception_ptr& error);
    // A remote job whose source's fetches are out leaves at once (true: dropped).
    bool dropIfFetchesOut(JobRun& run, const ScanJob& job);
    void fetchFailed(JobRun& run, const ScanJob& job, Lane lane, const std::exception_ptr& error);
    void probeAndHold(const ScanJob& job, const std::exception_ptr& error);
    bool runProbe(const ScanJob& job);
    void fetchesOut(const ScanJob& job, const QString& problem, const std::exception_ptr& error,
                    std::optional<double> holdSeconds);
    void sourceAnswered(const QString& sourceID);
    // At the end of the run: sources still held get the several-minutes text.
    void recordHeldSources();
    void setProblem(const QString& sourceID, const QString& problem);
    void holdInIndex(const QString& sourceID, std::optional<double> until);

    const std::shared_ptr<Index> index_;
    const Options options_;
    Opener open_;
    OnlineOnly onlineOnly_;
    RootCheck rootCheck_;
    RecordingOf recordingOf_;
    SessionPool::Maker sessionMaker_;
    std::shared_ptr<Slots> slots_;
    std::shared_ptr<Clock> clock_;

    JobQueue queue_;
    JobQueue fetchQueue_;
    JobQueue wholeQueue_;
    JobQueue cloudQueue_;
    const std::shared_ptr<CancelHub> cancelToken_;
    const std::shared_ptr<ProgressTracker> tracker_;

    mutable std::mutex outLock_;
    QSet<QString> took_;
    bool accepting_ = false;
    qint64 othersRunning_ = 0;
    qint64 writeFailures_ = 0;
    std::optional<SQLiteDB::Failure> firstWriteError_;
    QHash<QString, int> finishCounts_;

    // Remote lanes (ScanRemote.cpp); the maps are guarded by outLock_.
    std::shared_ptr<RemoteProbe> remoteProbe_;
    std::function<QStringList()> dropboxRoots_;
    std::function<std::vector<bool>(const QStringList&)> onlineOnlyBatch_;
    QHash<QString, QString> fetchesOutOf_;
    QHash<QString, qint64> stalls_;
    QHash<QString, std::vector<RecentFailure>> failures_;
    QHash<QString, FetchHold> held_;
    QSet<QString> troubled_;
    QSet<QString> probing_;

    // Controls of a running scan (ScanControls.cpp): jobs joining and leaving
    // it, pause and resume, and the work a stop leaves to the task pool. Plain
    // calls from any thread, the Qt main thread included: short locks, then
    // they return.
public:
    // Queues videos found while the scan runs, routed as at the start; a
    // video any queue of this run knows is left out. Answers whether the
    // engine still accepts jobs; false (changing nothing) before warm-up and
    // once the run found nothing left to read.
    bool add(const std::vector<ScanJob>& jobs);
    // Takes the waiting jobs of these videos out of the run (jobs in hand
    // stay) and answers them.
    std::vector<ScanJob> remove(const QSet<QString>& videoIDs);
    // Every video id queued in this run, less those a queue forgot again.
    QSet<QString> queuedIDs() const;
    // Lanes take no further job until resume(); videos in hand are read to
    // their end. The tracker's own pause and resume are the caller's.
    void pause();
    void resume();
    // Reads in flight per stage text, process-wide.
    static std::map<QString, qint64> countByStage();
    // Passes of lanes started, and lanes of a family running now (checks).
    qint64 passes() const { return passes_; }
    qint64 lanesRunning(Lane family) const { return lanesRunning_[std::size_t(family)]; }
    // How long a stop may take before "scan.stopLate" says what it waits for.
    static constexpr double lateStopSeconds = 5;

private:
    // Which queue a job joins: remote, iCloud (only with network allowed) or local.
    static Lane laneOf(const ScanJob& job, const Options& options);
    void routeAdded(const std::vector<ScanJob>& local);
    void stopQueues();
    void watchLateStop(std::stop_token stop);

    std::atomic<bool> stopPosted_{false};
    std::atomic<qint64> passes_{0};
    std::array<std::atomic<qint64>, 4> lanesRunning_{};
    // Photos clips and iCloud downloads (ScanPhotos.cpp, ScanCloud.cpp).
    // looked_ and the fields after it are guarded by outLock_.
    friend struct ScanEngineTestAccess;
    struct CloudStats {
        qint64 clips = 0;
        qint64 bytes = 0;
        qint64 stalls = 0;
        std::optional<double> first;  // awake seconds of the first download
        double last = 0;              // awake seconds of the last finished one
        qint64 leftLowDisk = 0;
    };
    // Routing step 1: the queued Photos clips on this computer are looked at
    // ahead of the local lanes when downloads are allowed.
    void lookAheadRouted(const std::vector<ScanJob>& jobs);
    void lookAhead(const std::vector<ScanJob>& jobs);
    // The look of one clip, without network, under `limit`; none when it
    // passed or failed to start.
    std::optional<PhotosSource::Look> lookClip(const QString& localID, double limit) const;
    // A clip found ahead, taken out of looked_ (used once).
    std::optional<QString> takeLooked(const QString& videoID);
    // No value, no failure: the clip is only in iCloud and went to the cloud
    // lanes. `job` is the run's (JobRun is known to ScanEngine.cpp only).
    std::optional<Opened> openPhotos(JobRun& run, const ScanJob& job);
    void moveToCloud(const std::vector<ScanJob>& jobs);
    Opened downloadCloud(const ScanJob& job);
    // Before each iCloud clip: false when the scan stops or the clip is left
    // for a later scan because the disk stays nearly full.
    bool diskGateWait(const ScanJob& job);
    std::optional<qint64> cloudFreeBytes() const;
    // A passing failure of an iCloud download: true when settled here.
    bool cloudFailed(JobRun& run, const ScanJob& job, const std::exception_ptr& error);
    double cloudRate() const;
    void journalCloud(qint64 cloudLanes, const ScanProgress& p) const;

    std::shared_ptr<PhotosSource> photos_;
    std::shared_ptr<ICloudTally> iCloudTally_;
    QHash<QString, QString> looked_;  // video id -> the clip's file, at most lookedMost
    static constexpr qsizetype lookedMost = 256;
    static constexpr std::size_t lookBatch = 8;
    CloudStats cloudStats_;
    qint64 toCloudCount_ = 0;
    CloudDiskGate diskGate_;
    double diskCheckedAt_ = 0;

    // Declared last, so destroyed first: it waits for the pool work of the
    // controls, which uses the queues and the tracker.
    EngineTasks tasks_;
};

}  // namespace sonark
