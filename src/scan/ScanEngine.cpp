/*
 * Runs one scan from routing to summary: jobs are sorted into four queues, and each queue is
 * worked by its own set of lane threads. A lane takes a job, opens it under a time limit, reads
 * its sound, matches it against the catalogue and stores the result, while a failure is settled
 * for that job alone. Local lanes may hand jobs on to the fetch queue, so the queues are held
 * until the lanes that feed them are through. Passes repeat until nothing waits or the scan is
 * stopped. Lanes share the index, the tracker and the cancel hub, with the counters guarded by
 * outLock_.
 */
#include "scan/ScanEngine.h"

#include "core/ReasonTexts.h"
#include "core/Rows.h"
#include "footage/DropboxRoots.h"
#include "footage/FileError.h"
#include "footage/FootageSource.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/FetchClock.h"
#include "foundation/concurrency/Probe.h"
#include "foundation/concurrency/ReadFailure.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/WithTimeout.h"
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexSafety.h"
#include "index/IndexSources.h"
#include "index/QuickKey.h"
#include "index/ScanReads.h"
#include "recognition/KeptSound.h"
#include "recognition/LocalFileChecks.h"
#include "foundation/concurrency/PerformanceCores.h"
#include "recognition/WindowReader.h"
#include "scan/ErrorAs.h"
#include "scan/ReadStages.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace sonark {

namespace {

// The fetch, whole and cloud lanes yield to the local ones.
constexpr int remoteNiceness = 5;

// Meant to be called on the lane's own thread, which ends with its pass, so the lower priority
// touches no other work. A refusal by the system is ignored: the lane then merely runs at normal
// priority.
void lowerThreadPriority() {
    // Per thread on Linux: the thread id names the thread.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), remoteNiceness);
}

// Probes of one root share this key, whatever they ask: reachable, online-only, unchanged or
// content key. A drive that hangs on one question therefore doesn't tie up another thread for the
// next.
QString rootKey(const QString& root) { return QStringLiteral("root:") + root; }

// A relative path that stays inside its root: not empty, not absolute, no "..".
bool staysInRoot(const QString& relPath) {
    if (relPath.isEmpty() || relPath.startsWith(u'/')) return false;
    // Whole parts are compared, so "a/../b" is refused while a file named "a..b" passes.
    for (const QStringView part : QStringView(relPath).split(u'/'))
        if (part == u"..") return false;
    return true;
}

QString pathOf(const ScanJob& job) { return job.root + u'/' + job.relPath; }

// A failure while a job's failure was being handled: the job is given back
// below and the lane goes on; the line keeps it from passing unseen.
void journalHandlingFailed(const QString& videoID, const std::exception_ptr& failure) {
    // Called from a catch block inside the noexcept handleJob, where an escaping exception would
    // end the program, so a journal that fails is ignored too.
    try {
        journal(QStringLiteral("scan.failureHandlingFailed"),
                {{"video", videoID}, {"why", ScanWording::failureCode(failure)}});
    } catch (...) {
    }
}

// The request window's width as the journal writes it: whole requests, 0 for
// a width that is no finite number.
qint64 engineWindowWidth(double width) {
    if (!std::isfinite(width) || width <= 0) return 0;
    // The cast drops the fraction, so 12.7 becomes 12. The cap comes first because casting a
    // double beyond the range of qint64 is undefined behaviour.
    return width >= 1e15 ? qint64(1e15) : qint64(width);
}

// The default opener: the job's source, made afresh from its row, opens it.
// It holds the index it reads, so an abandoned open may outlive the engine.
ScanEngine::Opener footageOpener(std::shared_ptr<Index> index, bool allowNetwork,
                                 std::shared_ptr<const FootageServices> services) {
    if (!services) services = std::make_shared<const FootageServices>();
    return [index = std::move(index), allowNetwork, services](const ScanJob& job, std::stop_token stop,
                                                              const std::shared_ptr<const ScanEngine::FetchContext>& fetch) {
        // For a job that isn't read through Dropbox, fetch is null and the source gets a null
        // pointer. The index and the services are captured by shared pointer, so they live as long
        // as the opener does.
        OpenedVideo video = FootageSource::openJob(job, allowNetwork, index->sources(), *services, stop, fetch.get());
        ScanEngine::Opened opened{std::move(video.asset), std::nullopt};
        if (video.keptSound) {
            // Only the bare file name goes into the link, not the folder. The size is taken from
            // the file on disk at this moment.
            const QFileInfo file(video.keptSound->file);
            opened.kept = IndexLinks::KeptSound{file.fileName(), video.keptSound->rev, file.size()};
        }
        return opened;
    };
}

// Gives null when the error is of another type, so callers can test for one kind after another
// without rethrowing.
template <class E>
const E* as(const std::exception_ptr& error) {
    return errorAs<E>(error);
}

}  // namespace

// What one lane knows about the job in its hand. It lives on the stack of handleJob and is passed
// by reference through the steps, so no lock is needed. A run that has begun must be finished
// before handleJob returns, and the two flags let handleJob check that.
struct ScanEngine::JobRun {
    ScanJob job;
    Lane lane = Lane::local;
    // Whether this read goes through Dropbox, which the job's kind alone doesn't settle: a folder
    // file turns remote once it is found to be online-only. It picks the time limit, the thread
    // kind and the way failures are settled.
    bool remote = false;
    bool begun = false;     // the tracker has its tile
    bool finished = false;  // the tracker was told how it ended
    double mark = 0;        // the running stage mark
    ReadStages::Note stage{};  // a local read's stage, noted for a stop that takes long
};

// Two lanes more than there are performance cores, at most ten: 6 cores give 8 lanes, 12 cores
// give 10.
qint64 ScanEngine::defaultLanes() { return std::min<qint64>(performanceCoreCount() + 2, 10); }

// Each seam left empty gets its real counterpart. Members are initialised in the order the class
// declares them, so index_ and options_ must be declared before open_, which reads both; the
// parameters themselves have been moved from by then. The disk gate's resume mark is raised to at
// least the pause mark: pausing below 10 with a resume mark of 5 resumes at 10.
ScanEngine::ScanEngine(std::shared_ptr<Index> index, Options options, Seams seams)
    : index_(std::move(index)),
      options_(std::move(options)),
      open_(seams.open ? std::move(seams.open) : footageOpener(index_, options_.allowNetwork, seams.footage)),
      onlineOnly_(seams.onlineOnly ? std::move(seams.onlineOnly) : OnlineOnly(isOnlineOnly)),
      rootCheck_(seams.rootCheck ? std::move(seams.rootCheck) : RootCheck(rootIsReachable)),
      recordingOf_(std::move(seams.recordingOfVideo)),
      sessionMaker_(std::move(seams.sessions)),
      slots_(seams.readSlots ? std::move(seams.readSlots) : Slots::shared()),
      clock_(Clock::shared()),
      queue_(clock_),
      fetchQueue_(clock_),
      wholeQueue_(clock_),
      cloudQueue_(clock_),
      cancelToken_(std::make_shared<CancelHub>()),
      tracker_(std::make_shared<ProgressTracker>(clock_, seams.traffic ? seams.traffic : RemoteTraffic::none())),
      photos_(seams.photos ? std::move(seams.photos)
                           : std::make_shared<PhotosSource>(std::make_shared<UnavailablePhotosLibrary>())),
      iCloudTally_(std::move(seams.iCloudTally)),
      diskGate_{options_.cloudPauseBelow, std::max(options_.cloudResumeAbove, options_.cloudPauseBelow), false} {
    remoteProbe_ = seams.remoteProbe ? std::move(seams.remoteProbe) : RemoteProbe::unavailable();
    dropboxRoots_ = seams.dropboxRoots ? std::move(seams.dropboxRoots)
                                       : std::function<QStringList()>(DropboxRoots::local);
    // Has no default: without the seam it stays empty, so it must be tested before it is called.
    onlineOnlyBatch_ = std::move(seams.onlineOnlyBatch);
}

ScanEngine::~ScanEngine() = default;

// Seconds allowed for opening one job. The caller passes remote separately because an online-only
// folder file needs the Dropbox limit although its kind says folder.
double ScanEngine::timeLimit(const ScanJob& job, bool remote, const Options& options) {
    if (remote || isDropbox(job.kind)) {
        if (options.fetchTimeout) return *options.fetchTimeout;
        // Grows with the size, and an unknown negative size counts as 0. With an open timeout of
        // 900 or less, 1 GB gives 3 * (100 + 60) = 480, raised to 900, while 5 GB gives 3 * (500 +
        // 60) = 1680. The floor of 900 governs up to 2.4 GB; a longer open timeout takes its place
        // as the floor.
        const double x = 3 * (double(std::max<qint64>(0, job.size)) / 10'000'000 + 60);
        return options.openTimeout <= 900 ? std::max(x, 900.0) : std::max(x, options.openTimeout);
    }
    if (job.kind == SourceRow::Kind::photos) return std::max(30.0, options.openTimeout);
    return options.openTimeout;
}

// Returns a copy made under the lock, so the caller can go through it while lanes still finish
// jobs.
QHash<QString, int> ScanEngine::finishCounts() const {
    std::lock_guard guard(outLock_);
    return finishCounts_;
}

JobQueue& ScanEngine::queueOf(Lane family) {
    switch (family) {
    case Lane::local: return queue_;
    case Lane::fetch: return fetchQueue_;
    case Lane::whole: return wholeQueue_;
    case Lane::cloud: return cloudQueue_;
    }
    return queue_;
}

// May be called more than once and from a lane itself, as writeFailed does. Each call marks the
// phase and cancels, but only the first posts the two tasks, and nothing here waits for the lanes
// to end.
void ScanEngine::stop() {
    // A stop that comes after the run has ended must not turn "done" back into "stopping".
    tracker_->edit([](ScanProgress& p) {
        if (p.phase != ScanProgress::Phase::done) p.phase = ScanProgress::Phase::stopping;
    });
    // Cancelling ends the reads under way, and a lane that has just taken a job sees it in
    // handleSteps before the attempt is counted.
    cancelToken_->cancel();
    // The queues stop, and a stop that takes long is reported, on the task pool.
    if (stopPosted_.exchange(true)) return;
    tasks_.post([this](std::stop_token) { stopQueues(); });
    tasks_.post([this](std::stop_token late) { watchLateStop(late); });
}

// MARK: the run

ScanSummary ScanEngine::run(const std::vector<ScanJob>& jobs, const CatalogSnapshot& catalog) noexcept {
    // Declared outside the try so that whatever was filled in before a failure, such as the set-up
    // time, is still returned.
    ScanSummary summary;
    try {
        // Lane counts.
        qint64 L = std::max<qint64>(1, options_.lanes);
        if (L > maxLanes) {
            journal(QStringLiteral("scan.lanesClamped"), {{"asked", options_.lanes}, {"lanes", maxLanes}});
            L = maxLanes;
        }
        // An unset count means 24 fetch lanes. Each of the four counts is raised to at least 1, so
        // that every queue has a lane to work it.
        const qint64 F = options_.fetchLanes ? std::max<qint64>(1, *options_.fetchLanes) : 24;
        const qint64 W = std::max<qint64>(1, options_.wholeLanes);
        const qint64 C = std::max<qint64>(1, options_.cloudLanes);

        slots_->setCapacity(int(L + 2));

        // Routing.
        std::vector<ScanJob> local, remote, cloud;
        // laneOf goes by the job's fields and doesn't look at the disk. A folder file that turns
        // out to be online-only therefore starts as local and is moved later, by the start router
        // or by the lane that takes it.
        for (const ScanJob& job : jobs) {
            const Lane family = laneOf(job, options_);
            if (family == Lane::fetch)
                remote.push_back(job);
            else if (family == Lane::cloud)
                cloud.push_back(job);
            else
                local.push_back(job);
        }
        // The queues return the jobs they kept. The tracker, the journal and the router work from
        // those lists, not from what was asked for.
        const auto keptRemote = fetchQueue_.add(remote);
        const auto keptCloud = cloudQueue_.add(cloud);
        const auto keptLocal = queue_.add(local);
        {
            std::lock_guard guard(outLock_);
            // The ids to be stamped as scanned at the end. forgetStale and writeFailed take theirs
            // out again, since those videos got no result.
            for (const ScanJob& job : jobs) took_.insert(job.videoID);
        }
        tracker_->start(keptLocal, keptRemote, keptCloud, L, C, options_.number, cloudRate());
        const double t0 = clock_->wall();

        QVariantMap start{{"videos", qint64(keptLocal.size() + keptRemote.size() + keptCloud.size())},
                          {"lanes", L},
                          {"tracks", catalog.tracks},
                          {"fingerprints", catalog.fingerprints},
                          {"shards", qint64(catalog.shards.size())},
                          {"fetches", qint64(keptRemote.size())},
                          {"fetchLanes", F},
                          {"W", engineWindowWidth(tracker_->traffic()->windowWidth())},
                          {"links", tracker_->traffic()->links()}};
        if (options_.why) start.insert("why", *options_.why);
        journal(QStringLiteral("scan.start"), start);

        const qint64 perShard = options_.sessions >= 1
                                    ? options_.sessions
                                    : SessionPool::sessionsPerShard(catalog.shards, SessionPool::requestedSessions);
        // The lanes hold a reference to the pool, so it must outlive them; the join in each pass
        // sees to that. It is warmed up before any lane starts, so that cost shows in setupMs and
        // not in the first job.
        SessionPool pool(catalog, perShard, sessionMaker_);
        tracker_->edit([&](ScanProgress& p) { p.sessions = pool.total(); });
        summary.setupMs = pool.warmUp();
        {
            // Until here add() refuses jobs. From now on it may put jobs in the queues and post
            // its own routing task while the lanes run.
            std::lock_guard guard(outLock_);
            accepting_ = true;
        }
        // One hold for each thread that can still feed these queues: the L local lanes and the
        // start router. With L = 4 that is 5, and each of them lets go of one on its way out. The
        // count must match exactly, as a hold too many would have nobody to release it.
        fetchQueue_.hold(L + 1);
        cloudQueue_.hold(L + 1);
        // The fetch lanes let go of these, one each, when they end.
        wholeQueue_.hold(F);

        // Passes of lanes.
        bool first = true;
        // One pass starts all lanes and ends when they have all run out. Another follows if jobs
        // still wait in some queue by then, for example ones added as the lanes were ending.
        for (;;) {
            passes_ += 1;
            {
                std::lock_guard guard(outLock_);
                // Set afresh for each pass, before any thread can count it down. Cloud lanes
                // aren't included. With L = 4, F = 24 and W = 2 the first pass starts at 31,
                // because of the router, and later ones at 30.
                othersRunning_ = L + F + W + (first ? 1 : 0);
            }
            std::vector<std::thread> threads;
            if (first) {
                // The start router: online-only files in this computer's
                // Dropbox folders move to the fetch lanes, after Photos clips
                // were looked at ahead.
                threads.emplace_back([this, &keptLocal] {
                    // Lets go of the router's own hold on the fetch and cloud queues even when
                    // routing fails. keptLocal is captured by reference, which holds because this
                    // thread is joined before run leaves the block.
                    routeAdded(keptLocal);
                    std::lock_guard guard(outLock_);
                    othersRunning_ = std::max<qint64>(0, othersRunning_ - 1);
                });
            }
            // Copied, so each read in this run is stored with the epoch of the catalogue it was
            // matched against.
            const qint64 epoch = catalog.epoch;
            auto startLanes = [&](Lane family, qint64 count) {
                for (qint64 i = 0; i < count; ++i)
                    threads.emplace_back([this, family, &pool, epoch] { lane(family, pool, epoch); });
            };
            try {
                startLanes(Lane::local, L);
                startLanes(Lane::fetch, F);
                startLanes(Lane::cloud, C);
                startLanes(Lane::whole, W);
            } catch (...) {
                // No thread to be had: the lanes that did start end with the
                // scan, and none is left running.
                stop();
            }
            // Must come before the queues are looked at, since a running lane can still move a
            // job. It is needed after a failed start too: destroying a std::thread that can still
            // be joined ends the program.
            for (std::thread& t : threads) t.join();
            // The router serves the first pass only; jobs that come through add() are routed by
            // the task add() posts.
            first = false;

            // After a stop, jobs may still wait in the queues. They are left there on purpose, so
            // the waiting count isn't asked.
            if (queue_.isStopped() || cancelToken_->isCancelled()) {
                std::lock_guard guard(outLock_);
                accepting_ = false;
                break;
            }
            auto waiting = [&] {
                return queue_.waitingTotal() + fetchQueue_.waitingTotal() + wholeQueue_.waitingTotal() +
                       cloudQueue_.waitingTotal();
            };
            if (waiting() == 0) {
                {
                    // The door is closed first and the queues are counted again after that. An
                    // add() that got past its check just before the door closed may have queued a
                    // job since the first count; the second count finds it and another pass reads
                    // it.
                    std::lock_guard guard(outLock_);
                    accepting_ = false;
                }
                if (waiting() == 0) break;
            }
            // One hold fewer than in the first pass, because no router runs now.
            fetchQueue_.hold(L);
            cloudQueue_.hold(L);
            wholeQueue_.hold(F);
        }

        // The end.
        summary.stoppedEarly = queue_.isStopped() || cancelToken_->isCancelled();
        QStringList took;
        {
            std::lock_guard guard(outLock_);
            took = QStringList(took_.begin(), took_.end());
        }
        ScanReads::stampScanned(*index_, took, index_->now());
        recordHeldSources();
        // Set after the index has been stamped, so whoever sees "done" doesn't see it ahead of
        // that write. The snapshot below is taken after it, with all lanes joined.
        tracker_->edit([](ScanProgress& p) { p.phase = ScanProgress::Phase::done; });
        const ScanProgress p = tracker_->snapshot();
        const ProgressTracker::RunTotals totals = tracker_->runTotals();
        // Jobs that ended as skipped or to be retried are in the done count too: 100 done with 3
        // skipped and 2 to retry makes 95 read.
        summary.read = p.done - p.skipped - p.retry;
        summary.found = p.found;
        summary.skipped = p.skipped;
        summary.retry = p.retry;
        summary.recordings = p.recordings;
        summary.audioSeconds = p.audioSeconds;
        summary.seconds = clock_->wall() - t0;
        {
            std::lock_guard guard(outLock_);
            summary.writeFailed = writeFailures_;
            summary.writeError = firstWriteError_;
        }
        const qint64 answered = tracker_->traffic()->windowCounts().answered;
        // Some values stand for "none": localSeconds is -1 when no local finish time is known, and
        // writeCode is 0 when no write failed. A writeCode of -1 is a write failure that didn't
        // come from the database.
        journal(QStringLiteral("scan.end"),
                {{"read", summary.read},
                 {"recordings", p.recordings},
                 {"found", p.found},
                 {"skipped", p.skipped},
                 {"retry", p.retry},
                 {"seconds", summary.seconds},
                 {"stopped", summary.stoppedEarly},
                 {"setupMs", summary.setupMs},
                 {"local", p.local.done},
                 {"fetched", p.remote.done},
                 {"whole", p.whole.done},
                 {"localSeconds", totals.localFinished ? QVariant(*totals.localFinished) : QVariant(qint64(-1))},
                 {"refused", p.refused},
                 {"timeouts", p.timeouts},
                 {"answered", answered},
                 {"writeFailed", summary.writeFailed},
                 {"writeCode", summary.writeError ? qint64(summary.writeError->resultCode()) : qint64(0)}});
        journalCloud(C, p);
        journal(QStringLiteral("engine.moments"), {{"finds", totals.findsTotal},
                                                   {"withMoments", totals.withMomentsTotal},
                                                   {"moments", totals.momentsTotal}});
    } catch (...) {
        // The run itself never fails: each job's failures stay in its lane.
        summary.stoppedEarly = true;
    }
    return summary;
}

// The body of one lane thread. Each job from next() is answered by exactly one done(), and on the
// way out the lane releases the holds that run placed for it.
void ScanEngine::lane(Lane family, SessionPool& pool, qint64 epoch) {
    if (family != Lane::local) lowerThreadPriority();
    lanesRunning_[std::size_t(family)] += 1;
    JobQueue& queue = queueOf(family);
    while (const std::optional<ScanJob> job = queue.next()) {
        // A clip the free-disk gate refuses is not handled; it still leaves the lane's hand.
        if (family == Lane::cloud && !diskGateWait(*job)) {
            queue.done();
            continue;
        }
        handleJob(*job, pool, epoch, family);
        // Comes after handleJob, which may still put the job into another queue. As handleJob is
        // noexcept, this line is reached however the job ended.
        queue.done();
    }
    // Each lane lets go once of the queues it can feed: local lanes of fetch and cloud, fetch
    // lanes of whole. This matches the counts that run placed at the start of the pass.
    switch (family) {
    case Lane::local:
        fetchQueue_.releaseHold();
        cloudQueue_.releaseHold();
        break;
    case Lane::fetch: wholeQueue_.releaseHold(); break;
    case Lane::whole:
    case Lane::cloud: break;
    }
    // Cloud lanes weren't counted in, so they mustn't count down.
    if (family != Lane::cloud) {
        std::lock_guard guard(outLock_);
        othersRunning_ = std::max<qint64>(0, othersRunning_ - 1);
    }
    lanesRunning_[std::size_t(family)] -= 1;
}

// MARK: one job

void ScanEngine::finish(JobRun& run, const ProgressTracker::Outcome& outcome) {
    // The flag is set only after the tracker has taken the outcome. If the tracker throws, the run
    // still counts as unfinished and handleJob tries once more to end it.
    tracker_->finish(run.job, outcome);
    run.finished = true;
    std::lock_guard guard(outLock_);
    // Can go above 1 for one video: a file handed from a local lane to a fetch lane finishes once
    // as handed over and again with its real outcome.
    finishCounts_[run.job.videoID] += 1;
}

// Takes back the attempt counted before the read. Attempts guard against crashes: a job that ended
// in an orderly way gives its attempt back, while one that took the program down leaves it
// standing, and handleSteps skips a video with two of them.
void ScanEngine::giveBack(const JobRun& run) { ScanReads::giveAttemptBack(*index_, run.job.videoID); }

// Three answers: true, false for a root that is gone, and nothing when no answer came within
// reachTimeout. The check and the root are copied because a hung probe may go on after this
// returns. The qualified name is needed, as plain run would be the engine's own method.
std::optional<bool> ScanEngine::checkRoot(const QString& root) const {
    return sonark::run(options_.reachTimeout, rootKey(root), [check = rootCheck_, root] { return check(root); });
}

// Nothing means the drive didn't answer in time, and callers treat that like a changed file. They
// ask only for jobs with an mtime above 0, so the fallback of 0 isn't compared for a job without
// one.
std::optional<bool> ScanEngine::stillSame(const JobRun& run) const {
    const ScanJob& job = run.job;
    // Keyed by the root: a hung share holds one thread, not one per job.
    return sonark::run(options_.reachTimeout, rootKey(job.root),
                       [path = pathOf(job), size = job.size, remote = run.remote, mtime = job.mtime.value_or(0)] {
                           return fileUnchanged(path, size, remote, mtime);
                       });
}

// Nothing may escape, so there are three layers: the steps, the handling of their failure, and a
// last net for a job that has begun and still has no end.
void ScanEngine::handleJob(const ScanJob& job, SessionPool& pool, qint64 epoch, Lane lane) noexcept {
    JobRun run{job, lane};
    try {
        handleSteps(run, pool, epoch);
    } catch (...) {
        try {
            handleFailure(run, std::current_exception());
        } catch (...) {
            journalHandlingFailed(job.videoID, std::current_exception());
        }
    }
    // One bad job never ends a lane nor leaves a begun job unfinished.
    if (run.begun && !run.finished) {
        try {
            giveBack(run);
            finish(run, ProgressTracker::Interrupted{});
        } catch (...) {
        }
    }
}

// Sets the video aside with its reason. A stale row gives no attempt back here, because callers
// come either before the attempt is counted or after they have given it back.
void ScanEngine::skipWrite(JobRun& run, const QString& reason) {
    const ScanJob& job = run.job;
    afterStatusWrite(
        run, [&] { return index_->queue().setVideoStatus(job.videoID, reason, job.size, job.mtime); },
        ProgressTracker::Skipped{}, false);
}

// Takes one job from the first checks to the stored result. The order matters: what can be refused
// without reading comes before the attempt is counted, and each early return after begin must
// leave the run finished, or handleJob ends it as interrupted.
void ScanEngine::handleSteps(JobRun& run, SessionPool& pool, qint64 epoch) {
    const ScanJob& job = run.job;
    // 1-3: the crash guard and the retry cap, before anything is opened.
    if (job.attempts >= 2) return skipWrite(run, ReasonText::stoppedTwice.toString());
    // The reason stored by the last failure is used for the text. If the row has gone, an empty
    // reason is passed on.
    if (job.retries >= 3) {
        const auto row = index_->queue().video(job.videoID);
        return skipWrite(run, ScanWording::skippedText(row ? row->reason : QString()));
    }
    const bool folder = job.kind == SourceRow::Kind::videoFolder;
    // 4: the folder's drive or share.
    if (folder) {
        // Asked before the attempt is counted, which is why sourceGone is told here not to give
        // one back. No answer is treated like a root that is gone, with its own wording.
        const auto reachable = checkRoot(job.root);
        if (!reachable || !*reachable)
            return sourceGone(run, ScanWording::sourceGoneText(reachable.has_value(), Probe::isNetworkRoot(job.root)),
                              false);
    }
    // 5: a stop between jobs leaves the job as it was.
    if (cancelToken_->isCancelled()) return;
    // 6: the attempt counts before anything is read.
    tracker_->begin(job);
    run.begun = true;
    // A count that can't be written doesn't stop the read; the video just goes without its crash
    // guard this time.
    try {
        ScanReads::countAttempt(*index_, job.videoID);
    } catch (...) {
    }
    run.remote = isDropbox(job.kind);
    run.mark = clock_->wall();
    if (run.remote && dropIfFetchesOut(run, job)) return;
    // A path that leaves its root is refused before the disk is touched.
    if (folder && !staysInRoot(job.relPath)) throw PathRefused();

    // 7: route by kind and lane.
    if (folder) {
        const QString path = pathOf(job);
        const auto online =
            sonark::run(options_.openTimeout, rootKey(job.root), [only = onlineOnly_, path] { return only(path); });
        // No answer about the file's state is treated as a stalled open. As the run isn't remote
        // yet, handleFailure puts it down to the folder's drive and drops the source.
        if (!online) throw OpenStalled(options_.openTimeout);
        if (*online) {
            if (run.lane == Lane::local) {
                // The order counts. The attempt goes back so that the handover isn't counted as a
                // second one, and the run is finished before the job is queued, because a fetch
                // lane may take it at once and begin it anew.
                giveBack(run);
                finish(run, ProgressTracker::HandedOver{});
                fetchQueue_.add({job});
                tracker_->moveToRemote({job});
                return;
            }
            // A fetch, whole or cloud lane reads it through Dropbox.
            run.remote = true;
            // Asked a second time because the first check was passed over while the file still
            // looked local.
            if (dropIfFetchesOut(run, job)) return;
        }
    }
    if (!run.remote) run.stage.set(QStringLiteral("Reading"));
    // 7b, 7c: a Photos clip in a local lane; any job in a cloud lane.
    if (run.lane == Lane::cloud || (job.kind == SourceRow::Kind::photos && run.lane == Lane::local)) {
        run.remote = false;
        const std::optional<Opened> photo =
            run.lane == Lane::cloud ? std::optional<Opened>(downloadCloud(job)) : openPhotos(run, job);
        // openPhotos has to finish the run itself before it returns nothing; otherwise handleJob
        // would report the clip as interrupted.
        if (!photo) return;  // only in iCloud: handed to the cloud lanes
        return readAndStore(run, *photo, pool, epoch);
    }
    const Opened opened = openClip(run, timeLimit(job, run.remote, options_));
    // 8: read, match and store.
    readAndStore(run, opened, pool, epoch);
}

// Opens the job on another thread under a limit. A remote read also gets a context for its fetch
// events and a clock through which the time allowed can differ from the limit passed in.
ScanEngine::Opened ScanEngine::openClip(const JobRun& run, double limit) {
    const ScanJob& job = run.job;
    std::shared_ptr<const FetchContext> fetch;
    std::shared_ptr<FetchClock> fetchClock;
    if (run.remote) {
        fetchClock = std::make_shared<FetchClock>(clock_->awake());
        auto context = std::make_shared<FetchContext>();
        context->firstPass = !job.deferred;
        context->videoID = job.videoID;
        context->wholeLane = run.lane == Lane::whole;
        // Holds the tracker and the id by value, so an open that was given up can still report
        // without touching the engine or this stack frame.
        context->report = [tracker = tracker_, id = job.videoID](const FetchEvent& event) {
            tracker->fetchEvent(id, event);
        };
        fetch = std::move(context);
    }
    TimeoutOptions timeout;
    timeout.on = run.remote ? Threads::fetch : Threads::read;
    timeout.cancel = cancelToken_;
    timeout.clock = fetchClock;
    try {
        // Everything is captured by value, since the work may go on after the limit has passed. A
        // timeout thrown inside is turned into SourceDeadline here; left as it is, the outer catch
        // would take it for this open's own limit.
        return withTimeout(limit, timeout, [open = open_, job, fetch](std::stop_token stop) -> Opened {
            try {
                return open(job, std::move(stop), fetch);
            } catch (const TimeoutError& e) {
                // A limit inside the remote reader: the source's deadline.
                throw SourceDeadline(e.why(), 7200);
            }
        });
    } catch (const TimeoutError&) {
        const double allowed = fetchClock ? fetchClock->marks().allowed : 0;
        // Reports the longer of the two times: with a limit of 900 and a clock that allowed 1200,
        // the failure says 1200. A local read has no clock, so its limit stands.
        throw OpenStalled(std::max(limit, allowed));
    }
}

// Reads the opened sound, matches it and stores it. The tracker hears of a find only after the
// store has succeeded, so nothing is shown that the index doesn't hold.
void ScanEngine::readAndStore(JobRun& run, const Opened& opened, SessionPool& pool, qint64 epoch) {
    const ScanJob& job = run.job;
    const bool folder = job.kind == SourceRow::Kind::videoFolder;
    tracker_->soundReady(job.videoID);
    if (!run.remote) run.stage.set(QStringLiteral("Listening"));

    // Stopping the scan, or losing the folder's drive, cancels this read.
    auto readCancel = std::make_shared<CancelHub>();
    // The tie runs one way: stopping the scan cancels this read, but a lost drive cancels only
    // this read and not the scan. It must be undone on both the normal and the failing path.
    const auto untie = readCancel->link(cancelToken_);
    std::jthread watch;
    if (folder) {
        // Asks after the root at each interval while the read runs. The sleep takes the stop
        // token, so ending the watch doesn't wait out the interval, though it may wait for a probe
        // under way.
        watch = std::jthread([check = rootCheck_, root = job.root, readCancel, clock = clock_,
                              interval = options_.watchInterval, limit = options_.reachTimeout](std::stop_token stop) {
            while (!stop.stop_requested()) {
                clock->sleep(interval, stop);
                if (stop.stop_requested()) return;
                const auto reachable = sonark::run(limit, rootKey(root), [check, root] { return check(root); });
                if (!reachable || !*reachable) {
                    // The read then fails with the scan itself not cancelled, so handleFailure
                    // goes on to check the root and drops the source if it is still gone.
                    readCancel->cancel();
                    return;
                }
            }
        });
    }
    const auto meter = tracker_->meter(job.videoID);
    WindowReader::ReadOptions read;
    read.maxSeconds = options_.maxSeconds;
    read.deadline = options_.deadline;
    read.size = job.size;
    read.cancel = readCancel;
    read.first = run.remote;
    read.meter = [meter](float level) { meter->add(level); };
    read.readSlots = slots_;
    WindowReader::Output output;
    try {
        output = WindowReader::read(opened.asset, read);
    } catch (...) {
        // Assigning an empty jthread asks the old one to stop and joins it, so the watch is over
        // before the failure is handled.
        untie();
        watch = {};
        throw;
    }
    untie();
    watch = {};
    tracker_->mark(ProgressTracker::Stage::read, run.mark);

    // A folder file changed under the read is not stored. The check and the
    // content key are keyed by the root, so a hung share holds one thread.
    const QString path = pathOf(job);
    if (folder && job.mtime && *job.mtime > 0) {
        // Asked after the read, so a change at any time during it is noticed. Without an answer
        // nothing is stored either, and the attempt is given back.
        const auto same = stillSame(run);
        if (!same || !*same) return forgetStale(run, true);
    }

    const auto heard = pool.match(output.signatures, SessionPool::matchLimit(output.signatures.size()));
    tracker_->mark(ProgressTracker::Stage::match, run.mark);

    ScanReads::Read stored;
    if (folder) {
        // If the key isn't ready within 10 seconds the read is stored without it; a slow drive
        // doesn't cost the result.
        const auto key = sonark::run(10, rootKey(job.root), [path] { return quickKeyOfFile(path); });
        if (key) stored.quickKey = *key;
    }
    stored.videoID = job.videoID;
    stored.size = job.size;
    stored.mtime = job.mtime;
    stored.signatures = output.signatures;
    // The asset's own length is preferred, and the seconds read stand in when it is unknown. The
    // outcome given to the tracker below uses the seconds read in either case.
    stored.seconds = output.assetSeconds > 0 ? output.assetSeconds : output.seconds;
    stored.musicness = output.musicness;
    stored.scannedAt = index_->now();
    // Tells "no match was made" from "matched and found nothing": in the second case heard is set
    // but its hits are empty.
    stored.matched = heard.has_value();
    stored.epoch = epoch;
    if (heard) {
        stored.hits = heard->hits;
        stored.also = heard->also;
    }
    stored.kept = opened.kept;
    // False means the row no longer fits this read. The result is dropped and the video is
    // forgotten, so that it can be queued again.
    if (!ScanReads::storeRead(*index_, stored)) return forgetStale(run, true);
    // A newly kept sound may take the kept-sound folder past its limit.
    if (stored.kept) KeptSoundCache::shared().trimKeptSoundSoon(index_);

    const bool found = heard && !heard->hits.empty();
    if (found) tracker_->found(job, heard->hits, heard->alsoTracks(), heard->alsoHits());
    if (run.remote) sourceAnswered(job.sourceID);
    const QString recording = recordingAfterStore(job.videoID, output.signatures);
    tracker_->mark(ProgressTracker::Stage::store, run.mark);
    tracker_->addWindows(output.signatures.size());
    finish(run, ProgressTracker::Read{found, output.seconds, recording});
}

QString ScanEngine::recordingAfterStore(const QString& videoID, const QList<QByteArray>& windows) {
    if (!recordingOf_) return QString();
    // The decision may wait for another of the same size: a stop of the scan
    // ends the wait, and the video then counts as its own recording.
    std::stop_source stop;
    const QUuid token = QUuid::createUuid();
    // add returns true when the hub has already been cancelled, so the stop is asked for directly;
    // the callback wouldn't be relied on then. The copy in the lambda shares its state with stop.
    if (cancelToken_->add(token, [stop]() mutable { stop.request_stop(); })) stop.request_stop();
    QString recording;
    try {
        recording = recordingOf_(*index_, videoID, windows, stop.get_token());
    } catch (...) {
        // Never fails the read: the video is stored already.
    }
    // Reached after a failure as well. Without it the hub would gather one dead callback for each
    // video.
    cancelToken_->remove(token);
    return recording;
}

// MARK: failures

void ScanEngine::handleFailure(JobRun& run, const std::exception_ptr& error) {
    // The first cause that fits settles the failure. Broad causes come before narrow ones: a lost
    // drive or a stopping scan also makes files fail, and such a failure must not be held against
    // the video.
    const ScanJob& job = run.job;
    // 1: the index.
    if (const auto* failure = as<SQLiteDB::Failure>(error)) {
        // Only an index that can't be written ends the job here. Other database failures are
        // journalled and then go through the remaining steps like any failed read.
        if (IndexSafety::cannotWrite(failure->resultCode())) return writeFailed(run, error);
        journal(QStringLiteral("scan.rowFailed"), {{"code", failure->resultCode()}});
    }
    // 2: the scan is stopping.
    if (cancelToken_->isCancelled()) {
        giveBack(run);
        return finish(run, ProgressTracker::Interrupted{});
    }
    // 3-5: a deferred or whole-file remote read changes lanes.
    if (settleLaneMove(run, run.job, error)) return;
    // 6: a file that cannot be read where it is is set aside with its reason.
    if (const auto* placeholder = as<Placeholder>(error)) {
        // Given back first, as skipWrite doesn't do it.
        giveBack(run);
        return skipWrite(run, placeholder->reason());
    }
    // 7: a passing failure of an iCloud download is retried or dropped there.
    if (run.lane == Lane::cloud && ScanWording::isTransientFailure(error) && cloudFailed(run, job, error))
        return;
    const bool folder = job.kind == SourceRow::Kind::videoFolder;
    const OpenStalled* stalled = as<OpenStalled>(error);
    // 8: the folder's drive or share went away, or stopped answering.
    if (folder) {
        const auto reachable = checkRoot(job.root);
        const bool share = Probe::isNetworkRoot(job.root);
        if (!reachable || !*reachable)
            return sourceGone(run, ScanWording::sourceGoneText(reachable.has_value(), share), true);
        // The root answers but the file's open hung, so the drive is treated as silent and its
        // other jobs are dropped too, rather than each waiting out the same limit. A remote stall
        // says nothing about the drive.
        if (!run.remote && stalled) return sourceGone(run, ScanWording::sourceGoneText(false, share), true);
    }
    // 9-11: a job read through Dropbox.
    if (settleRemoteFailure(run, run.job, run.remote, run.lane, error)) return;
    // 12: a file changed under the read is not held against the video.
    if (folder && job.mtime && *job.mtime > 0 && staysInRoot(job.relPath)) {
        const auto same = stillSame(run);
        if (!same || !*same) return forgetStale(run, true);
    }
    // 13: the error recorded.
    std::exception_ptr recorded = error;
    if (stalled)
        recorded = run.remote ? std::make_exception_ptr(SourceDeadline(std::string("long"), stalled->seconds()))
                              : std::make_exception_ptr(ReadFailure::tooSlow(stalled->seconds()));
    // 14-15: the reason and the retry count.
    const auto [text, permanent] = ScanWording::readFailureText(recorded);
    // A passing failure gives its attempt back now. A permanent one keeps it, and only if its row
    // proves stale does afterStatusWrite give it back, so it is returned at most once.
    if (!permanent) giveBack(run);
    // A passing failure is counted at 0 and 1 earlier retries; at 2 the third failure in a row of
    // tries sets the video aside, with the text for a skipped one. A permanent failure is set
    // aside at once.
    const bool skip = permanent || job.retries == 2;
    const QString reason = !permanent && job.retries == 2 ? ScanWording::skippedText(text) : text;
    afterStatusWrite(
        run,
        [&] {
            return skip ? index_->queue().setVideoStatus(job.videoID, reason, job.size, job.mtime)
                        : index_->queue().countRetry(job.videoID, reason, job.size, job.mtime);
        },
        skip ? ProgressTracker::Outcome(ProgressTracker::Skipped{}) : ProgressTracker::Outcome(ProgressTracker::RetryLater{}),
        permanent);
    // 16: the journal.
    QVariantMap fields{{"permanent", permanent},
                       {"retries", job.retries + (permanent ? 0 : 1)},
                       {"why", ScanWording::failureCode(error)},
                       {"mb", job.size / 1'000'000}};
    // Looks at the recorded error, not the first one, so a stalled remote open shows up as "long".
    // A deadline that gives no cause is written as "stalled".
    if (const auto* cut = as<SourceDeadline>(recorded))
        fields.insert("cut", QString::fromStdString(cut->why().value_or("stalled")));
    journal(QStringLiteral("scan.fileFailed"), fields);
}

void ScanEngine::afterStatusWrite(JobRun& run, const std::function<bool()>& write,
                                  const ProgressTracker::Outcome& done, bool giveBackIfStale) {
    try {
        // False means the row has changed or gone since the job was made, so the outcome is
        // dropped instead of being told to the tracker.
        if (write())
            finish(run, done);
        else
            forgetStale(run, giveBackIfStale);
    } catch (const SQLiteDB::Failure& e) {
        if (IndexSafety::cannotWrite(e.resultCode())) {
            writeFailed(run, std::current_exception());
        } else {
            // A database failure that doesn't stop writing altogether costs only this video's
            // status, and the scan goes on.
            journal(QStringLiteral("scan.rowFailed"), {{"code", e.resultCode()}});
            forgetStale(run, giveBackIfStale);
        }
    } catch (...) {
        writeFailed(run, std::current_exception());
    }
}

void ScanEngine::forgetStale(JobRun& run, bool giveBackAttempt) {
    if (giveBackAttempt) giveBack(run);
    {
        std::lock_guard guard(outLock_);
        // Taken out so that the closing stamp doesn't mark a video as scanned that got no result.
        took_.remove(run.job.videoID);
    }
    finish(run, ProgressTracker::GivenBack{});
    // Comes after finish, so the same video can't be queued anew while this run still counts as
    // open. All four queues are told, because add() refuses an id that any of them knows.
    for (JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) q->forgetIDs({run.job.videoID});
    journal(QStringLiteral("scan.staleRow"));
}

void ScanEngine::writeFailed(JobRun& run, const std::exception_ptr& error) {
    giveBack(run);
    // Stays -1 when the failure didn't come from the database.
    int code = -1;
    QString message;
    if (const auto* failure = as<SQLiteDB::Failure>(error)) {
        code = failure->resultCode();
        message = failure->message();
    } else if (const auto* other = as<std::exception>(error)) {
        message = QString::fromUtf8(other->what());
    }
    bool first = false;
    {
        std::lock_guard guard(outLock_);
        writeFailures_ += 1;
        took_.remove(run.job.videoID);
        // Decided under the lock, so when several lanes fail together just one keeps its error for
        // the summary and calls stop().
        first = !firstWriteError_;
        if (first) firstWriteError_.emplace(code, message);
    }
    finish(run, ProgressTracker::GivenBack{});
    journal(QStringLiteral("scan.writeFailed"), {{"code", code}, {"first", first}});
    // An index that can no longer be written ends the scan: nothing more could be kept.
    if (first) stop();
}

void ScanEngine::sourceGone(JobRun& run, const QString& problem, bool giveBackAttempt) {
    const ScanJob& job = run.job;
    // False when the root was found gone before the attempt was counted; giving one back then
    // would take away an earlier crash's mark.
    if (giveBackAttempt) giveBack(run);
    std::vector<ScanJob> removed;
    for (JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) {
        // Drops the source's waiting jobs in all queues at once, so they don't each run into the
        // same dead drive. Jobs already in another lane's hand aren't touched and end through
        // their own failure.
        const auto jobs = q->removeSource(job.sourceID);
        removed.insert(removed.end(), jobs.begin(), jobs.end());
    }
    // The removed videos stay pending: never marked gone, read by the next scan.
    QSet<QString> ids;
    for (const ScanJob& r : removed) ids.insert(r.videoID);
    queue_.forgetIDs(ids);
    fetchQueue_.forgetIDs(ids);
    finish(run, ProgressTracker::GivenBack{});
    tracker_->withdraw(removed);
    // The problem is only a note for the source. If it can't be written, the jobs have still been
    // dropped and the lane goes on.
    try {
        index_->sources().setSourceProblem(job.sourceID, problem);
    } catch (...) {
    }
    // The one added is the job in hand, which was no longer in a queue: 7 removed are written as 8
    // dropped.
    journal(QStringLiteral("scan.sourceGone"), {{"dropped", qint64(removed.size()) + 1},
                                                {"stalled", ScanWording::isSilentText(problem)},
                                                {"share", Probe::isNetworkRoot(job.root)}});
}

}  // namespace sonark
