/*
 * Keeps the running state of a scan under one lock: totals per lane, the videos in hand, plans,
 * bytes and finish times. start() replaces the whole state; then a video goes through begin(), its
 * fetch and fraction reports, soundReady() and finish(), which takes it out of hand and books its
 * outcome. A video's lane follows from the id sets: in cloudIDs or remoteIDs, otherwise local.
 * Rates and estimates aren't kept here but worked out by snapshot() from these figures, so each
 * change must keep totals, sets and weights in step.
 */
#include "scan/ProgressTracker.h"

#include "foundation/Wording.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace sonark {

namespace {

// A video of unknown length is taken as this long when its iCloud download
// size is guessed.
constexpr double unknownCloudSeconds = 30;
// Turns seconds into a byte weight for videos without a size, so that they still count in the
// local lane's byte-based estimate.
constexpr double bytesPerSecondOfUnsizedVideo = 2'000'000;

// Stops at zero, so a count lowered once too often doesn't turn negative.
void lower(qint64& count, qint64 by = 1) { count = std::max<qint64>(0, count - by); }

// cloudRate x seconds in whole bytes; none when the product is not a finite
// number the byte count can hold, so the tile shows no estimate at all.
std::optional<qint64> cloudEstimate(double cloudRate, double knownDuration) {
    // At a rate of 1,000,000, a known 0.4 s counts as 1 s and gives 1,000,000 bytes; an unknown
    // length gives 30,000,000.
    const double seconds = knownDuration > 0 ? std::max(knownDuration, 1.0) : unknownCloudSeconds;
    const double bytes = std::trunc(cloudRate * seconds);
    // The bounds differ because -2^63 fits a qint64 and 2^63 doesn't; casting a value outside the
    // range would be undefined.
    if (!std::isfinite(bytes) || bytes >= 0x1p63 || bytes < -0x1p63) return std::nullopt;
    return qint64(bytes);
}

}  // namespace

QString toText(ProgressTracker::Stage stage) {
    switch (stage) {
    case ProgressTracker::Stage::read: return QStringLiteral("read");
    case ProgressTracker::Stage::match: return QStringLiteral("match");
    case ProgressTracker::Stage::store: return QStringLiteral("store");
    }
    return {};
}

std::optional<ProgressTracker::Stage> stageFromText(const QString& text) {
    // Compares against toText() so that the names stand in one place; a new stage must be added to
    // this list as well.
    for (auto stage : {ProgressTracker::Stage::read, ProgressTracker::Stage::match, ProgressTracker::Stage::store})
        if (toText(stage) == text) return stage;
    return std::nullopt;
}

ProgressTracker::ProgressTracker(std::shared_ptr<Clock> clock, std::shared_ptr<RemoteTraffic> traffic,
                                 std::shared_ptr<LiveLevels> levels)
    : clock_(std::move(clock)), traffic_(std::move(traffic)), levels_(std::move(levels)) {}

double ProgressTracker::weight(const ScanJob& job) {
    // The same job must weigh the same each time, since its weight is added to the total at the
    // start and later subtracted or booked as done. An unsized video of 10 s weighs 20,000,000.
    if (job.size >= 1) return double(job.size);
    return std::max(job.knownDuration, 1.0) * bytesPerSecondOfUnsizedVideo;
}

double ProgressTracker::activeSecondsLocked(double now) const {
    // Call with lock_ held. Sums the closed stretches and the running one: 40 s before a pause and
    // 5 s since resuming give 45, and during the pause it stays at 40.
    return s_.activeBefore + (s_.activeSince ? now - *s_.activeSince : 0.0);
}

void ProgressTracker::start(const std::vector<ScanJob>& local, const std::vector<ScanJob>& remote,
                            const std::vector<ScanJob>& cloud, qint64 lanes, qint64 cloudLanes, qint64 scanNumber,
                            double cloudRate) {
    std::lock_guard lock(lock_);
    const double now = clock_->wall();
    // A fresh state: every set, map, list and count empty, then the run's own.
    s_ = State{};
    ScanProgress& p = s_.p;
    p.phase = ScanProgress::Phase::scanning;
    p.total = qint64(local.size() + remote.size() + cloud.size());
    p.local.total = qint64(local.size());
    p.remote.total = qint64(remote.size());
    p.cloud.total = qint64(cloud.size());
    p.lanes = lanes;
    p.cloudLanes = cloudLanes;
    p.scanNumber = scanNumber;
    p.startedAt = now;
    for (const ScanJob& job : cloud) s_.cloudIDs.insert(job.videoID);
    s_.cloudRate = cloudRate;
    for (const ScanJob& job : remote) s_.remoteIDs.insert(job.videoID);
    for (const ScanJob& job : local) s_.localWeightTotal += weight(job);
    s_.activeSince = now;
    // The traffic counters aren't restarted with the run, so snapshot() subtracts this baseline to
    // show only the run's own refusals and timeouts.
    s_.windowAtStart = traffic_->windowCounts();
    levels_->reset();
}

void ProgressTracker::add(const std::vector<ScanJob>& local, const std::vector<ScanJob>& remote,
                          const std::vector<ScanJob>& cloud) {
    if (local.empty() && remote.empty() && cloud.empty()) return;
    std::lock_guard lock(lock_);
    ScanProgress& p = s_.p;
    p.total += qint64(local.size() + remote.size() + cloud.size());
    p.local.total += qint64(local.size());
    p.remote.total += qint64(remote.size());
    p.cloud.total += qint64(cloud.size());
    for (const ScanJob& job : cloud) s_.cloudIDs.insert(job.videoID);
    for (const ScanJob& job : remote) s_.remoteIDs.insert(job.videoID);
    for (const ScanJob& job : local) s_.localWeightTotal += weight(job);
}

void ProgressTracker::lowerDeferred(const ScanJob& job) {
    // The job's own flag decides, not the tracker's state: finish() raises the count on a Deferred
    // outcome, and a job carrying the flag takes it down again when it is finished, moved, given
    // back or withdrawn.
    if (job.deferred) lower(s_.p.deferred);
}

void ProgressTracker::leaveWhole(const QString& id) {
    // The membership test makes a second call harmless: the whole-file total drops once per id.
    if (!s_.wholeIDs.contains(id)) return;
    s_.wholeIDs.remove(id);
    s_.wholeBytes.remove(id);
    lower(s_.p.whole.total);
}

void ProgressTracker::leaveLane(const ScanJob& job) {
    if (s_.remoteIDs.contains(job.videoID)) {
        lower(s_.p.remote.total);
    } else if (s_.cloudIDs.contains(job.videoID)) {
        lower(s_.p.cloud.total);
    } else {
        lower(s_.p.local.total);
        // The floor keeps the weight left from going negative: with 100 in total, 80 done and 30
        // leaving, the total becomes 80, not 70.
        s_.localWeightTotal = std::max(s_.localWeightDone, s_.localWeightTotal - weight(job));
    }
}

void ProgressTracker::withdraw(const std::vector<ScanJob>& jobs) {
    if (jobs.empty()) return;
    std::lock_guard lock(lock_);
    lower(s_.p.total, qint64(jobs.size()));
    for (const ScanJob& job : jobs) {
        lowerDeferred(job);
        leaveWhole(job.videoID);
        leaveLane(job);
    }
}

void ProgressTracker::moveFromLocal(const std::vector<ScanJob>& jobs, QSet<QString>& ids, ScanProgress::Lane& lane) {
    for (const ScanJob& job : jobs) {
        // An id already in the target set is skipped, so a repeated job moves once. The scan's
        // overall total stays as it is, since the video only changes lanes.
        if (ids.contains(job.videoID)) continue;
        ids.insert(job.videoID);
        lower(s_.p.local.total);
        lane.total += 1;
        s_.localWeightTotal = std::max(s_.localWeightDone, s_.localWeightTotal - weight(job));
    }
}

void ProgressTracker::moveToRemote(const std::vector<ScanJob>& jobs) {
    if (jobs.empty()) return;
    std::lock_guard lock(lock_);
    moveFromLocal(jobs, s_.remoteIDs, s_.p.remote);
}

void ProgressTracker::moveToCloud(const std::vector<ScanJob>& jobs) {
    if (jobs.empty()) return;
    std::lock_guard lock(lock_);
    moveFromLocal(jobs, s_.cloudIDs, s_.p.cloud);
}

void ProgressTracker::begin(const ScanJob& job) {
    std::lock_guard lock(lock_);
    const QString& id = job.videoID;
    ScanProgress::Item item;
    item.id = id;
    item.name = job.name;
    if (s_.cloudIDs.contains(id)) {
        const std::optional<qint64> estimate = cloudEstimate(s_.cloudRate, job.knownDuration);
        item.stage = QStringLiteral("Downloading from iCloud");
        // An estimate below one byte adds no size to the stage text.
        if (estimate && *estimate >= 1) item.stage += QStringLiteral(" \u00B7 about ") + byteCountText(*estimate);
        item.remote = false;
        item.fraction = 0.0;
        item.place = ScanProgress::Item::Place::cloud;
        item.bytes = estimate;
        // Set by the first iCloud video alone, in active seconds; snapshot() divides the bytes
        // that came by the active time since then.
        if (!s_.cloudFirstAt) s_.cloudFirstAt = activeSecondsLocked(clock_->wall());
    } else if (s_.remoteIDs.contains(id)) {
        item.stage = job.deferred ? QStringLiteral("Reading its slivers") : QStringLiteral("Asking Dropbox");
        item.remote = true;
    } else {
        item.stage = QStringLiteral("Reading");
        if (job.kind == SourceRow::Kind::videoFolder) item.path = QDir(job.root).filePath(job.relPath);
    }
    // Replaces a tile with the same id, so a video begun again starts with a fresh one.
    s_.inFlight.insert(id, item);
}

void ProgressTracker::fetchEvent(const QString& id, const FetchEvent& event) {
    std::lock_guard lock(lock_);
    auto item = s_.inFlight.find(id);
    const bool inHand = item != s_.inFlight.end();
    if (const auto* planned = std::get_if<FetchEvents::Planned>(&event)) {
        // Stored even when the video has no tile, because the remote estimate counts requests from
        // the plans and not from the tiles.
        s_.planned.insert(id, Plan{planned->requests, planned->bytes});
        if (inHand) {
            item->stage = planned->strategy == QLatin1String("wholeSpan") ? QStringLiteral("Waiting for its turn")
                                                                           : QStringLiteral("Waiting for a link");
            item->strategy = planned->strategy;
            item->fraction = 0.0;
            item->piecesPlanned = planned->requests;
        }
        s_.pieces.insert(id, 0);
    } else if (std::holds_alternative<FetchEvents::Started>(event)) {
        if (inHand) item->stage = QStringLiteral("Fetching the sound");
    } else if (const auto* progress = std::get_if<FetchEvents::Progress>(&event)) {
        const double now = clock_->wall();
        // The first report for an id starts from zero. The sum runs on until finish() resets or
        // removes it.
        const qint64 fetched = (s_.fetchedBytes[id] += progress->bytes);
        if (s_.wholeIDs.contains(id)) {
            // Old arrivals are dropped only once the list has grown to this size, which spares a
            // sweep on each report; snapshot() leaves out stale ones by itself.
            if (s_.wholeCame.size() >= wholeCamePruneAt)
                std::erase_if(s_.wholeCame, [&](const Arrival& a) { return now - a.t > wholeCameSeconds; });
            s_.wholeCame.push_back({now, progress->bytes});
        }
        const qint64 pieces = (s_.pieces[id] += 1);
        if (inHand) item->piecesDone = pieces;
        levels_->countPiece(clock_->awake());  // the strip counts steady time
        const auto plan = s_.planned.constFind(id);
        // A plan without bytes would divide by zero, so its tile keeps the old fraction. Fetching
        // 1500 of 1000 planned bytes shows 1.
        if (inHand && plan != s_.planned.cend() && plan->bytes > 0)
            item->fraction = std::min(1.0, double(fetched) / double(plan->bytes));
    }
}

// The fraction only rises here: after 0.6, a report of 0.4 changes nothing and one of 1.7 gives 1.
// A video no longer in hand is ignored.
void ProgressTracker::setFraction(const QString& id, double fraction) {
    std::lock_guard lock(lock_);
    auto item = s_.inFlight.find(id);
    if (item == s_.inFlight.end()) return;
    // The order of max and min keeps a NaN report from replacing the fraction.
    item->fraction = std::max(item->fraction.value_or(0.0), std::min(fraction, 1.0));
}

void ProgressTracker::soundReady(const QString& id) {
    std::lock_guard lock(lock_);
    auto item = s_.inFlight.find(id);
    if (item == s_.inFlight.end()) return;
    if (item->place == ScanProgress::Item::Place::cloud) {
        item->stage = QStringLiteral("Reading");
        item->fraction = 1.0;
    } else {
        item->stage = QStringLiteral("Listening");
        // A local tile's fraction is left as it was, since no download came before the listening.
        if (item->remote) item->fraction = 1.0;
    }
}

std::shared_ptr<LevelMeter> ProgressTracker::meter(const QString& id) {
    std::lock_guard lock(lock_);
    // The first request creates the meter and fixes its remote flag; later ones share it until
    // finish() drops the entry. A reader still holding the pointer keeps its meter alive.
    auto& meter = s_.meters[id];
    if (!meter) meter = std::make_shared<LevelMeter>(s_.remoteIDs.contains(id), levels_, clock_);
    return meter;
}

void ProgressTracker::addCloudBytes(qint64 bytes) {
    std::lock_guard lock(lock_);
    s_.cloudBytes += std::max<qint64>(0, bytes);
}

void ProgressTracker::found(const ScanJob& job, const std::vector<Fingerprint::Hit>& hits, qint64 withMoments,
                            qint64 moments) {
    if (hits.empty()) return;
    std::lock_guard lock(lock_);
    // Counts every video with hits, while the list below keeps only the newest findsKept of them.
    s_.findsTotal += 1;
    s_.withMomentsTotal += withMoments;
    s_.momentsTotal += moments;
    ScanProgress::Find find;
    find.videoID = job.videoID;
    find.name = job.name;
    find.remote = s_.remoteIDs.contains(job.videoID);
    for (const Fingerprint::Hit& hit : hits) find.trackIDs.append(hit.trackID);
    // Relies on the early return above, as front() needs at least one hit.
    find.clipStart = hits.front().clipStart;
    find.at = clock_->wall();
    s_.finds.append(find);
    if (s_.finds.size() > findsKept) s_.finds.remove(0, s_.finds.size() - findsKept);
}

// The bookkeeping shared by the Read, Skipped and RetryLater outcomes, run with lock_ held. A
// finished video leaves its byte and request figures so that the estimates stop waiting for it.
void ProgressTracker::countedFinish(const ScanJob& job, double now) {
    const QString& id = job.videoID;
    ScanProgress& p = s_.p;
    if (s_.wholeIDs.contains(id)) {
        p.whole.done += 1;
        // The id stays in wholeIDs, which finish() still tests after this call; only the bytes to
        // come are dropped.
        s_.wholeBytes.remove(id);
    }
    lowerDeferred(job);
    p.done += 1;
    // Finish times are in active seconds, so a pause doesn't lower the lane rates.
    const double t = activeSecondsLocked(now);
    if (s_.cloudIDs.contains(id)) {
        p.cloud.done += 1;
        s_.cloudDoneAt.push_back(t);
    } else if (s_.remoteIDs.contains(id)) {
        p.remote.done += 1;
        s_.remoteDoneAt.push_back(t);
        s_.planned.remove(id);
        s_.fetchedBytes.remove(id);
    } else {
        p.local.done += 1;
        s_.localDoneAt.push_back(t);
        const double w = weight(job);
        s_.localWeightDone += w;
        s_.recent.push_back({t, w});
        if (s_.recent.size() > std::size_t(recentKept))
            s_.recent.erase(s_.recent.begin(), s_.recent.end() - recentKept);
        // Jobs added later can reopen the lane; the next time it fills up, this time is
        // overwritten.
        if (p.local.done >= p.local.total) s_.localFinished = t;
    }
}

void ProgressTracker::finish(const ScanJob& job, const Outcome& outcome) {
    std::lock_guard lock(lock_);
    const QString& id = job.videoID;
    ScanProgress& p = s_.p;
    // The video must leave inFlight before the phase test below, or the last one in hand would
    // never turn pausing into paused.
    s_.inFlight.remove(id);
    s_.meters.remove(id);
    s_.pieces.remove(id);
    if (p.phase == ScanProgress::Phase::pausing && s_.inFlight.isEmpty()) p.phase = ScanProgress::Phase::paused;

    std::visit(
        [&](const auto& o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, Read>) {
                countedFinish(job, clock_->wall());
                // Recordings are counted once however many videos hold them, and a video without
                // one counts under its own id. Two videos found with one recording add 2 to their
                // lanes' found counts but 1 to the scan's.
                const QString key = o.recording.isEmpty() ? QStringLiteral("file:") + id : o.recording;
                s_.readRecordings.insert(key);
                if (o.found) {
                    s_.foundRecordings.insert(key);
                    if (s_.cloudIDs.contains(id))
                        p.cloud.found += 1;
                    else if (s_.remoteIDs.contains(id))
                        p.remote.found += 1;
                    else
                        p.local.found += 1;
                }
                p.recordings = s_.readRecordings.size();
                p.found = s_.foundRecordings.size();
                p.audioSeconds += o.seconds;
                if (s_.wholeIDs.contains(id)) p.whole.waits.reset();
            } else if constexpr (std::is_same_v<O, Skipped>) {
                countedFinish(job, clock_->wall());
                p.skipped += 1;
            } else if constexpr (std::is_same_v<O, RetryLater>) {
                countedFinish(job, clock_->wall());
                p.retry += 1;
            } else if constexpr (std::is_same_v<O, MovedToWhole>) {
                // A video already in the whole-file lane isn't counted into it again.
                if (!s_.wholeIDs.contains(id)) {
                    s_.wholeIDs.insert(id);
                    p.whole.total += 1;
                }
                s_.wholeBytes.insert(id, o.bytes);
                s_.planned.remove(id);
                // Bytes fetched as ranges don't count towards the whole file: after 300 such
                // bytes, a file of 1000 still has 1000 to come, not 700.
                s_.fetchedBytes.insert(id, 0);
                lowerDeferred(job);
            } else if constexpr (std::is_same_v<O, GivenBack>) {
                // Takes the video out of the run's totals instead of counting it as done.
                lower(p.total);
                lowerDeferred(job);
                leaveLane(job);
                leaveWhole(id);
                s_.planned.remove(id);
            } else if constexpr (std::is_same_v<O, Deferred>) {
                // The video stays in its lane's total and isn't done yet; only its fetched bytes
                // start over.
                p.deferred += 1;
                s_.fetchedBytes.insert(id, 0);
                leaveWhole(id);
            } else if constexpr (std::is_same_v<O, Requeued>) {
                s_.fetchedBytes.insert(id, 0);
            } else {
                // Both outcomes need nothing beyond the removal above. A new outcome type fails to
                // compile here until it gets a branch of its own.
                static_assert(std::is_same_v<O, Interrupted> || std::is_same_v<O, HandedOver>);
            }
        },
        outcome);
}

void ProgressTracker::pause() {
    std::lock_guard lock(lock_);
    if (s_.activeSince) {
        s_.activeBefore += clock_->wall() - *s_.activeSince;
        // Clearing the start keeps a second pause() from adding the same stretch twice.
        s_.activeSince.reset();
    }
    // With videos still in hand the phase is only pausing; finish() completes it when the last one
    // leaves.
    s_.p.phase = s_.inFlight.isEmpty() ? ScanProgress::Phase::paused : ScanProgress::Phase::pausing;
}

void ProgressTracker::resume() {
    std::lock_guard lock(lock_);
    // A resume() without a pause keeps the running stretch, whose time would otherwise be lost.
    if (!s_.activeSince) s_.activeSince = clock_->wall();
    s_.p.phase = ScanProgress::Phase::scanning;
}

void ProgressTracker::edit(const std::function<void(ScanProgress&)>& change) {
    std::lock_guard lock(lock_);
    // Runs under the lock, so the change should be short. Figures that snapshot() works out
    // itself, such as etaSeconds, are overwritten in its copy.
    change(s_.p);
}

void ProgressTracker::mark(Stage stage, double& mark) {
    std::lock_guard lock(lock_);
    const double now = clock_->wall();
    // Charges the time since the caller's mark and moves the mark on, so consecutive calls leave
    // no gap: a mark of 100 at time 103 adds 3 and becomes 103.
    s_.stages[stage] += now - mark;
    mark = now;
}

void ProgressTracker::addWindows(qint64 windows) {
    std::lock_guard lock(lock_);
    s_.windows += windows;
}

QStringList ProgressTracker::inHandIDs() const {
    std::lock_guard lock(lock_);
    QStringList ids = s_.inFlight.keys();
    // Sorted so that the result doesn't depend on the container's order.
    ids.sort();
    return ids;
}

ProgressTracker::RunTotals ProgressTracker::runTotals() const {
    std::lock_guard lock(lock_);
    // Filled by position, so the order must match the fields of RunTotals.
    return {s_.findsTotal, s_.withMomentsTotal, s_.momentsTotal, s_.localFinished, s_.windows, s_.stages};
}

ScanProgress ProgressTracker::stored() const {
    std::lock_guard lock(lock_);
    // The stored figures as they stand, without the rates, estimates and tiles that snapshot()
    // fills in.
    return s_.p;
}

ProgressTracker::State ProgressTracker::state() const {
    std::lock_guard lock(lock_);
    return s_;
}

double ProgressTracker::activeSeconds() const {
    std::lock_guard lock(lock_);
    return activeSecondsLocked(clock_->wall());
}

}  // namespace sonark
