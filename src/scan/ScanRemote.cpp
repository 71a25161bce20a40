// The remote half of the scan engine: moving online-only files of this
// computer's Dropbox folders to the fetch lanes, the failure policy of jobs
// read through Dropbox, and the holds, probes and give-ups of a source whose
// connection stopped answering.

#include "scan/ScanEngine.h"

#include "core/RemoteAudioFailure.h"
#include "core/WholeSpan.h"
#include "footage/DropboxRoots.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/Probe.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "scan/ErrorAs.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

// How many paths one blocking online-only question asks about.
constexpr qsizetype routeBatch = 256;
// Failures of one source within this many seconds count toward a probe.
constexpr double failureWindow = 60;
// Distinct failing videos within the window that start a probe.
constexpr qsizetype probeAfter = 3;
// The default probe's own time limit.
constexpr double probeSeconds = 10;
// A job is given up after this many passing failures without a hold.
constexpr qint64 passingKept = 2;

// Also serves as a marker: sourceAnswered clears a troubled source's problem only when the stored
// text equals this one, so other problems stay.
const QString connectionStopped =
    QStringLiteral("The connection stopped answering mid-scan. Check it and scan again: the rest is read then.");
const QString dropboxQuietForMinutes =
    QStringLiteral("The connection to Dropbox stopped answering for several minutes. Check your connection and scan "
                   "again: the rest is read then.");

// The path a job's file has on this computer, made a clean absolute path.
QString localPathOf(const ScanJob& job) { return QDir::cleanPath(job.root + u'/' + job.relPath); }

}  // namespace

// MARK: routing

void ScanEngine::routeJobs(const std::vector<ScanJob>& jobs) {
    // Without a roots function, or with no roots, nothing moves and the jobs stay in the queue
    // they are in.
    const QStringList roots = dropboxRoots_ ? dropboxRoots_() : QStringList();
    if (roots.isEmpty()) return;
    // Folder jobs by root, each root once, in the order first met.
    QStringList order;
    // Grouped by root because each question is keyed by its root, and a root that doesn't answer
    // must not keep the others from being asked.
    QHash<QString, std::vector<ScanJob>> byRoot;
    for (const ScanJob& job : jobs) {
        if (job.kind != SourceRow::Kind::videoFolder) continue;
        if (!byRoot.contains(job.root)) order << job.root;
        byRoot[job.root].push_back(job);
    }
    for (const QString& root : order) {
        const std::vector<ScanJob>& group = byRoot[root];
        if (group.empty() || DropboxRoots::parts(root, roots).isEmpty()) continue;
        // A root with 600 jobs is asked in three questions: 0 to 255, 256 to 511 and 512 to 599. A
        // cancel takes effect between them.
        for (std::size_t from = 0; from < group.size(); from += routeBatch) {
            if (cancelToken_->isCancelled()) return;
            const std::size_t to = std::min(group.size(), from + std::size_t(routeBatch));
            QStringList paths;
            for (std::size_t i = from; i < to; ++i) paths << localPathOf(group[i]);
            // The question captures copies of the functions and the paths, nothing of this call's
            // locals by reference, because it may still be running after the time limit has
            // passed.
            const auto answers =
                sonark::run(options_.openTimeout, QStringLiteral("root:") + root,
                            [ask = onlineOnlyBatch_, only = onlineOnly_, paths] {
                                if (ask) return ask(paths);
                                std::vector<bool> each;
                                each.reserve(std::size_t(paths.size()));
                                for (const QString& path : paths) each.push_back(only(path));
                                return each;
                            });
            // No answer in time (or the root already hangs): the rest of this
            // root stays local, where each job asks again under the same key.
            if (!answers) break;
            QSet<QString> online;
            // A short answer list is tolerated: a job without an answer counts as not online-only
            // and stays local.
            for (std::size_t i = from; i < to; ++i)
                if (i - from < answers->size() && (*answers)[i - from]) online.insert(group[i].videoID);
            if (online.isEmpty()) continue;
            // Only jobs still queued come back; one a local lane has already taken stays with that
            // lane. Taking them out before adding them to the fetch queue keeps a job from being
            // in both.
            const std::vector<ScanJob> moved = queue_.removeQueued(online);
            if (moved.empty()) continue;
            fetchQueue_.add(moved);
            tracker_->moveToRemote(moved);
        }
    }
}

// MARK: failures of remote reads

bool ScanEngine::settleLaneMove(JobRun& run, const ScanJob& job, const std::exception_ptr& error) {
    // A deferred read, a move to whole-file reading and a wait for it are settled here as moves,
    // not failures. True means the run is finished and the job placed. In each case giveBack comes
    // before finish.
    if (const auto* failure = errorAs<RemoteAudio::Failure>(error);
        failure && failure->kind() == RemoteAudio::Failure::Case::deferred) {
        giveBack(run);
        // Put off twice: re-queuing it again could keep the scan from ever
        // ending, so it waits for the next scan.
        if (job.deferred) {
            finish(run, ProgressTracker::GivenBack{});
            return true;
        }
        // The first deferral marks the copy that is queued for later, so a second one takes the
        // branch above.
        finish(run, ProgressTracker::Deferred{});
        ScanJob later = job;
        later.deferred = true;
        fetchQueue_.addLater(later);
        return true;
    }
    if (const auto* next = errorAs<WholeSpan::Next>(error)) {
        giveBack(run);
        finish(run, ProgressTracker::MovedToWhole{next->bytes()});
        wholeQueue_.add({job});
        return true;
    }
    // The job is not queued again here; the reason for the wait goes into the progress for the
    // screens.
    if (const auto* waiting = errorAs<WholeSpan::Waiting>(error)) {
        giveBack(run);
        finish(run, ProgressTracker::GivenBack{});
        tracker_->edit([why = waiting->why()](ScanProgress& p) { p.whole.waits = why; });
        journal(QStringLiteral("dropbox.wholeSpanWaits"), {{"why", waiting->why()}});
        return true;
    }
    return false;
}

// Lasting failures are tested first and put the whole source out, passing ones go to the retry
// policy. False leaves the run unfinished, so the caller still has to record the failure, as after
// a stalled open.
bool ScanEngine::settleRemoteFailure(JobRun& run, const ScanJob& job, bool remote, Lane lane,
                                     const std::exception_ptr& error) {
    if (!remote) return false;
    if (const auto text = ScanWording::lastingFailureText(error)) {
        giveBack(run);
        finish(run, ProgressTracker::GivenBack{});
        fetchesOut(job, *text, error, std::nullopt);
        return true;
    }
    if (ScanWording::isTransientFailure(error)) {
        giveBack(run);
        fetchFailed(run, job, lane, error);
        return true;
    }
    if (errorAs<OpenStalled>(error)) {
        qint64 count = 0;
        {
            std::lock_guard guard(outLock_);
            // A source not seen before starts from 0, so its first stall gives 1 and the second
            // reaches the limit below. sourceAnswered leaves this count as it is.
            count = (stalls_[job.sourceID] += 1);
        }
        // From the second stall on the source's remote work is given up; the
        // job itself is recorded like the first one.
        if (count >= 2) fetchesOut(job, connectionStopped, error, std::nullopt);
    }
    return false;
}

// Catches jobs that reach a lane although their source is already out, such as one taken just
// before fetchesOut emptied the queues. They are given back unread.
bool ScanEngine::dropIfFetchesOut(JobRun& run, const ScanJob& job) {
    {
        std::lock_guard guard(outLock_);
        if (!fetchesOutOf_.contains(job.sourceID)) return false;
    }
    giveBack(run);
    finish(run, ProgressTracker::GivenBack{});
    return true;
}

void ScanEngine::fetchFailed(JobRun& run, const ScanJob& job, Lane lane, const std::exception_ptr& error) {
    // A retry returns to the queue of the lane it failed in, so a whole-file job stays a
    // whole-file job.
    JobQueue& queue = lane == Lane::whole ? wholeQueue_ : fetchQueue_;
    // Must run before the state is read below: this very failure may start a hold or put the
    // source out. The call can block for as long as the probe takes.
    probeAndHold(job, error);
    const double now = clock_->wall();
    bool out = false;
    bool holdExists = false;
    bool heldNow = false;
    {
        std::lock_guard guard(outLock_);
        out = fetchesOutOf_.contains(job.sourceID);
        const auto hold = held_.constFind(job.sourceID);
        holdExists = hold != held_.cend();
        // A hold whose time has passed still exists until the source answers or is given up. Then
        // holdExists is true and heldNow false: the job keeps its count but waits the normal retry
        // time.
        heldNow = holdExists && hold->until > now;
    }
    if (out) return finish(run, ProgressTracker::GivenBack{});
    const QString why = ScanWording::failureCode(error);
    // With passingKept at 2, a job whose count is 2 is queued again with 3; if it fails once more
    // without a hold, 3 > 2 gives it back.
    if (!holdExists && job.passing > passingKept) {
        finish(run, ProgressTracker::GivenBack{});
        bool first = false;
        {
            std::lock_guard guard(outLock_);
            // Only the first job given up this way writes the problem, and a problem the source
            // already has is not overwritten.
            first = !troubled_.contains(job.sourceID);
            troubled_.insert(job.sourceID);
        }
        if (first) {
            const auto row = index_->sources().source(job.sourceID);
            if (!row || row->problem.isEmpty()) setProblem(job.sourceID, connectionStopped);
        }
        journal(QStringLiteral("scan.fetchRetry"), {{"why", why},
                                                    {"attempt", job.passing + 1},
                                                    {"waitS", options_.retryWait},
                                                    {"kept", false},
                                                    {"held", false}});
        return;
    }
    ScanJob again = job;
    // A held source's jobs keep their count: the connection, not the job, failed.
    if (!holdExists) again.passing += 1;
    finish(run, ProgressTracker::Requeued{});
    // No extra delay during a hold, since the queue itself holds the source until the hold ends.
    queue.delay(again, heldNow ? 0 : options_.retryWait);
    journal(QStringLiteral("scan.fetchRetry"),
            {{"why", why},
             {"attempt", job.passing + 1},
             {"waitS", heldNow ? QVariant(qint64(0)) : QVariant(options_.retryWait)},
             {"kept", true},
             {"held", heldNow}});
}

// Counts a source's recent failures and, once there are enough, asks whether the connection
// answers at all. An answer resets the count; silence starts the next, usually longer or equal
// wait from holdWaits, or gives the source up when the waits are used up.
void ScanEngine::probeAndHold(const ScanJob& job, const std::exception_ptr& error) {
    const QString& source = job.sourceID;
    const double now = clock_->wall();
    qint64 count = 0;
    {
        std::lock_guard guard(outLock_);
        auto& recent = failures_[source];
        // A failure 59 s old stays, one exactly 60 s old goes.
        std::erase_if(recent, [&](const RecentFailure& f) { return !(now - f.t < failureWindow); });
        recent.push_back({now, job.videoID});
        // Distinct videos are counted, so one video failing three times counts as one and starts
        // no probe.
        QSet<QString> videos;
        for (const RecentFailure& f : recent) videos.insert(f.id);
        count = videos.size();
        const auto hold = held_.constFind(source);
        const bool holdExists = hold != held_.cend();
        const bool heldNow = holdExists && hold->until > now;
        // After a hold has run out, a single failure is enough to probe again. The mark in
        // probing_ is set under the same lock as this test, so two lanes can't probe one source at
        // once.
        if (!(count >= probeAfter || holdExists) || heldNow || probing_.contains(source)) return;
        probing_.insert(source);
    }
    // Runs without outLock_, as it may take seconds. runProbe turns exceptions into false, so the
    // mark in probing_ is not left behind by a throwing probe.
    const bool answered = runProbe(job);
    const QString why = ScanWording::failureCode(error);
    if (answered) {
        {
            std::lock_guard guard(outLock_);
            failures_[source].clear();
            probing_.remove(source);
        }
        journal(QStringLiteral("scan.probe"), {{"answered", true}, {"files", count}, {"why", why}});
        return;
    }
    // The clock is read again because the probe took time: the wait counts from its end.
    const double at = clock_->wall();
    double since = at;
    qint64 step = 0;
    {
        std::lock_guard guard(outLock_);
        failures_[source].clear();
        if (const auto hold = held_.constFind(source); hold != held_.cend()) {
            // A repeated hold keeps the start of the first, so the problem line and the resumed
            // journal entry cover the whole silence.
            since = hold->since;
            step = hold->step;
        }
    }
    const auto& waits = options_.holdWaits;
    // With waits of 60 and 300, say, the first silent probe holds for 60 s, the second for 300 s
    // and the third gives the source up.
    if (step < qint64(waits.size())) {
        const double wait = waits[std::size_t(step)];
        const double until = at + wait;
        {
            std::lock_guard guard(outLock_);
            held_.insert(source, FetchHold{since, until, step + 1});
        }
        fetchQueue_.holdSource(source, until);
        wholeQueue_.holdSource(source, until);
        const qint64 files = fetchQueue_.waitingCount(source) + wholeQueue_.waitingCount(source);
        setProblem(source, ScanWording::dropboxQuietLine(since, until));
        holdInIndex(source, until);
        tracker_->edit([&](ScanProgress& p) { p.held = ScanProgress::Held{since, until, files}; });
        journal(QStringLiteral("scan.fetchesHeld"), {{"files", files},
                                                     {"until", ScanWording::shortTimeText(until)},
                                                     {"waitS", wait},
                                                     {"hold", step + 1},
                                                     {"why", why}});
    } else {
        {
            std::lock_guard guard(outLock_);
            held_.remove(source);
        }
        journal(QStringLiteral("scan.probe"), {{"answered", false}, {"files", count}, {"why", why}, {"gaveUp", true}});
        // With no waits configured the first silent probe ends up here, and the index holds the
        // source for 600 s; otherwise the last wait is used.
        fetchesOut(job, dropboxQuietForMinutes, error, waits.empty() ? 600.0 : waits.back());
    }
    // The mark goes last, when the hold or the give-up is in place, so a failure arriving
    // meanwhile starts no second probe.
    std::lock_guard guard(outLock_);
    probing_.remove(source);
}

// A probe in the options replaces the default one. With neither, the result is false, which counts
// as no answer.
bool ScanEngine::runProbe(const ScanJob& job) {
    try {
        if (options_.probe) return options_.probe(job);
        return remoteProbe_ && remoteProbe_->answers(probeSeconds);
    } catch (...) {
        return false;  // a probe that fails did not hear an answer
    }
}

// Gives up a source's remote work for this scan. holdSeconds also holds it in the index from now
// on; without it the index hold is left alone. Repeated calls replace the problem text but write
// only one journal line.
void ScanEngine::fetchesOut(const ScanJob& job, const QString& problem, const std::exception_ptr& error,
                            std::optional<double> holdSeconds) {
    const QString& source = job.sourceID;
    bool first = false;
    {
        std::lock_guard guard(outLock_);
        first = !fetchesOutOf_.contains(source);
        // Marked before the queues are emptied: a job that slips past the removal then meets the
        // mark in dropIfFetchesOut.
        fetchesOutOf_.insert(source, problem);
        held_.remove(source);
    }
    // The removed videos' ids are forgotten: one added again is dropped by
    // its lane, since the source's fetches are out.
    std::vector<ScanJob> removed = fetchQueue_.removeSource(source);
    const std::vector<ScanJob> whole = wholeQueue_.removeSource(source);
    removed.insert(removed.end(), whole.begin(), whole.end());
    // The removed jobs will not be read in this scan, so the tracker has to be told about both
    // queues' jobs.
    tracker_->withdraw(removed);
    tracker_->edit([](ScanProgress& p) { p.held.reset(); });
    setProblem(source, problem);
    if (holdSeconds) holdInIndex(source, clock_->wall() + *holdSeconds);
    if (first)
        journal(QStringLiteral("scan.fetchesOut"), {{"kind", toText(job.kind)},
                                                    {"dropped", qint64(removed.size())},
                                                    {"why", ScanWording::failureCode(error)}});
}

// Undoes what failures left on a source once it answers. The state is taken out under one lock, so
// when several lanes report an answer together, only one finds the hold and lifts it.
void ScanEngine::sourceAnswered(const QString& sourceID) {
    bool wasTroubled = false;
    std::optional<FetchHold> hold;
    {
        std::lock_guard guard(outLock_);
        failures_.remove(sourceID);
        if (const auto it = held_.constFind(sourceID); it != held_.cend()) {
            hold = *it;
            held_.erase(it);
        }
        wasTroubled = troubled_.remove(sourceID);
    }
    // Trouble without a hold left only a problem text. With a hold, the text is cleared below
    // whatever it says.
    if (wasTroubled && !hold) {
        const auto row = index_->sources().source(sourceID);
        if (row && row->problem == connectionStopped) setProblem(sourceID, QString());
    }
    if (!hold) return;
    // No time means no hold: the source's waiting jobs are released in both queues.
    fetchQueue_.holdSource(sourceID, std::nullopt);
    wholeQueue_.holdSource(sourceID, std::nullopt);
    setProblem(sourceID, QString());
    holdInIndex(sourceID, std::nullopt);
    tracker_->edit([](ScanProgress& p) { p.held.reset(); });
    // Whole seconds, cut off: 125.9 is written as 125. The lower bound of 0 covers a wall clock
    // that was set back during the hold.
    journal(QStringLiteral("scan.fetchesResumed"),
            {{"heldS", qint64(std::trunc(std::max(0.0, clock_->wall() - hold->since)))}, {"holds", hold->step}});
}

// Writes the holds still open into the index, each with the first configured wait counted from
// now, or 60 s if there is none. The keys are copied first so that outLock_ is not kept during the
// index writes.
void ScanEngine::recordHeldSources() {
    QStringList sources;
    {
        std::lock_guard guard(outLock_);
        sources = held_.keys();
    }
    const double wait = options_.holdWaits.empty() ? 60.0 : options_.holdWaits.front();
    for (const QString& source : sources) {
        setProblem(source, dropboxQuietForMinutes);
        holdInIndex(source, clock_->wall() + wait);
    }
}

// An index error is swallowed so that callers go on with their remaining steps, such as lifting
// holds or updating the progress. An empty problem clears the text.
void ScanEngine::setProblem(const QString& sourceID, const QString& problem) {
    try {
        index_->sources().setSourceProblem(sourceID, problem);
    } catch (...) {
        // The in-memory state and the journal still change.
    }
}

// As with setProblem, an index error does not stop the caller; the queues' own holds work without
// it. No time lifts the hold.
void ScanEngine::holdInIndex(const QString& sourceID, std::optional<double> until) {
    try {
        index_->sources().holdSource(sourceID, until);
    } catch (...) {
    }
}

}  // namespace sonark
