#pragma once

#include "core/FingerprintHit.h"
#include "foundation/concurrency/Clock.h"
#include "index/ScanJob.h"
#include "scan/FetchEvent.h"
#include "scan/LevelMeter.h"
#include "scan/LiveLevels.h"
#include "scan/RemoteTraffic.h"
#include "scan/ScanProgress.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace sonark {

// The live bookkeeping of one scan run. The engine's lanes, fetchers and
// iCloud downloads report into it from many threads; the model reads the
// stored progress (and, later, snapshots). Each operation is a handful of
// constant-time updates under one lock, and none waits or does I/O.
//
// Lock order: the tracker's lock may be held while one LevelMeter's lock, the
// LiveLevels ring's lock or the remote traffic's (request window's) lock is
// taken, one at a time; nothing takes the tracker's lock while holding one of
// those. The engine's own locks are never held around a call.
//
// Two clocks' worth of time, both read from the clock given at construction:
// dates (startedAt, finds, the whole-file samples, stage marks) are wall-clock
// seconds; active seconds are scan time that stands still while paused, and
// stamp every finish, every local throughput sample and the first iCloud time.
class ProgressTracker {
public:
    // The stages of one read whose times are summed; stored by name.
    enum class Stage { read, match, store };

    // How a video in hand ended (given to finish()).
    struct Read {
        bool found = false;
        double seconds = 0;  // of sound read
        QString recording;   // the recording key; empty: the video is its own
    };
    struct MovedToWhole {
        qint64 bytes = 0;  // the video's full size
    };
    struct Skipped {};
    struct RetryLater {};
    struct Interrupted {};
    struct GivenBack {};   // leaves this scan without being read
    struct HandedOver {};  // moved to another lane family
    struct Deferred {};    // a remote read put back for later in this scan
    struct Requeued {};    // goes back to its queue after a delay
    using Outcome = std::variant<Read, MovedToWhole, Skipped, RetryLater, Interrupted, GivenBack, HandedOver,
                                 Deferred, Requeued>;

    struct Sample {
        double t = 0;  // active seconds
        double w = 0;  // weight
        bool operator==(const Sample&) const = default;
    };
    struct Arrival {
        double t = 0;  // wall-clock seconds
        qint64 bytes = 0;
        bool operator==(const Arrival&) const = default;
    };
    struct Plan {
        qint64 requests = 0;
        qint64 bytes = 0;
        bool operator==(const Plan&) const = default;
    };

    // Every field the lock guards, in the order of the bookkeeping.
    struct State {
        ScanProgress p;
        QSet<QString> readRecordings;
        QSet<QString> foundRecordings;
        std::optional<double> activeSince;
        double activeBefore = 0;
        QHash<QString, ScanProgress::Item> inFlight;
        std::map<Stage, double> stages;
        qint64 windows = 0;
        QSet<QString> remoteIDs;
        QSet<QString> cloudIDs;
        QSet<QString> wholeIDs;
        double localWeightTotal = 0;
        double localWeightDone = 0;
        std::vector<Sample> recent;  // the last 40 local finishes
        QHash<QString, Plan> planned;
        QHash<QString, qint64> fetchedBytes;
        std::vector<double> localDoneAt;
        std::vector<double> remoteDoneAt;
        std::vector<double> cloudDoneAt;
        std::optional<double> localFinished;
        QHash<QString, std::shared_ptr<LevelMeter>> meters;
        QHash<QString, qint64> pieces;
        QList<ScanProgress::Find> finds;  // at most 12
        qint64 findsTotal = 0;
        qint64 withMomentsTotal = 0;
        qint64 momentsTotal = 0;
        std::optional<double> heldRemoteETA;
        QHash<QString, qint64> wholeBytes;
        std::vector<Arrival> wholeCame;
        RemoteTraffic::Counts windowAtStart;
        qint64 cloudBytes = 0;
        std::optional<double> cloudFirstAt;
        double cloudRate = 600'000.0;
    };

    // What the end of a run reads for its journal lines.
    struct RunTotals {
        qint64 findsTotal = 0;
        qint64 withMomentsTotal = 0;
        qint64 momentsTotal = 0;
        std::optional<double> localFinished;
        qint64 windows = 0;
        std::map<Stage, double> stages;
        bool operator==(const RunTotals&) const = default;
    };

    static constexpr int findsKept = 12;
    static constexpr int recentKept = 40;
    static constexpr std::size_t wholeCamePruneAt = 4'000;
    static constexpr double wholeCameSeconds = 60;

    explicit ProgressTracker(std::shared_ptr<Clock> clock = Clock::shared(),
                             std::shared_ptr<RemoteTraffic> traffic = RemoteTraffic::none(),
                             std::shared_ptr<LiveLevels> levels = LiveLevels::shared());
    ProgressTracker(const ProgressTracker&) = delete;
    ProgressTracker& operator=(const ProgressTracker&) = delete;

    // The weight of a local job: its size when known, else 2 MB per second of
    // known duration (at least one second).
    static double weight(const ScanJob& job);

    // Once per run, when the waiting jobs are sorted into lanes.
    void start(const std::vector<ScanJob>& local, const std::vector<ScanJob>& remote,
               const std::vector<ScanJob>& cloud, qint64 lanes, qint64 cloudLanes, qint64 scanNumber,
               double cloudRate);
    // Jobs joining the running scan.
    void add(const std::vector<ScanJob>& local, const std::vector<ScanJob>& remote,
             const std::vector<ScanJob>& cloud);
    // Queued jobs, never begun, taken out of the scan.
    void withdraw(const std::vector<ScanJob>& jobs);
    // Jobs counted as local that turned out to need Dropbox or an iCloud
    // download; a job already moved changes nothing.
    void moveToRemote(const std::vector<ScanJob>& jobs);
    void moveToCloud(const std::vector<ScanJob>& jobs);

    // A lane took the job: its tile.
    void begin(const ScanJob& job);
    void fetchEvent(const QString& id, const FetchEvent& event);
    // iCloud download progress; the tile's fraction never goes down nor above 1.
    void setFraction(const QString& id, double fraction);
    void soundReady(const QString& id);
    // The video's meter, made on first use; hand it to the window reader.
    std::shared_ptr<LevelMeter> meter(const QString& id);
    void addCloudBytes(qint64 bytes);
    // After a video's finds are stored; withMoments and moments are the
    // engine's counts of also-heard tracks and moments.
    void found(const ScanJob& job, const std::vector<Fingerprint::Hit>& hits, qint64 withMoments, qint64 moments);
    // Exactly once for every begun job.
    void finish(const ScanJob& job, const Outcome& outcome);

    void pause();
    void resume();
    // The engine's direct changes of the stored progress (stop asked, run
    // ended, sessions, iCloud stalls and low disk, held fetches, whole-file
    // waits). The change runs under the tracker's lock: it must take no other
    // lock and not call the tracker.
    void edit(const std::function<void(ScanProgress&)>& change);
    // Adds the wall-clock time since `mark` to the stage's seconds and moves
    // `mark` to now (the lane keeps its running mark).
    void mark(Stage stage, double& mark);
    // Windows stored in this run.
    void addWindows(qint64 windows);

    // The ids of the videos in hand, sorted (at quit they get their read
    // attempt back).
    QStringList inHandIDs() const;
    RunTotals runTotals() const;
    // The stored progress the snapshot starts from.
    ScanProgress stored() const;
    // A copy of every guarded field (checks and tests).
    State state() const;
    double activeSeconds() const;

    // The live snapshot (ProgressSnapshot.cpp): the stored progress with the
    // videos in hand, their levels, every rate and estimate worked out and the
    // shared remote traffic's figures, read before the tracker's lock. Its one
    // write is the remote estimate it keeps for a playback hold. No figure is
    // NaN or infinite. Any thread.
    ScanProgress snapshot();
    // Videos per minute of one lane family from its finish times (active
    // seconds, oldest first): none while fewer than 3 finished or they span
    // 2 s or less; only the last 30 count.
    static std::optional<double> familyRate(const std::vector<double>& doneAt, double activeSeconds);
    const std::shared_ptr<RemoteTraffic>& traffic() const { return traffic_; }

private:
    double activeSecondsLocked(double now) const;
    // Takes one unread job out of its lane's total (remote, else cloud, else
    // local with its weight).
    void leaveLane(const ScanJob& job);
    void leaveWhole(const QString& id);
    // Counts jobs not yet in `ids` out of the local lane and into `lane`.
    void moveFromLocal(const std::vector<ScanJob>& jobs, QSet<QString>& ids, ScanProgress::Lane& lane);
    void lowerDeferred(const ScanJob& job);
    void countedFinish(const ScanJob& job, double now);

    const std::shared_ptr<Clock> clock_;
    const std::shared_ptr<RemoteTraffic> traffic_;
    const std::shared_ptr<LiveLevels> levels_;
    mutable std::mutex lock_;
    State s_;
};

QString toText(ProgressTracker::Stage stage);
std::optional<ProgressTracker::Stage> stageFromText(const QString& text);

}  // namespace sonark
