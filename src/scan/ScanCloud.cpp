// The scan engine's iCloud lanes: the free-disk gate they share, the download
// of one clip under its overall limit with the stall watch beside it, the
// passing failures of a download, and the run's iCloud figures.

#include "scan/ScanEngine.h"

#include "footage/ICloudTally.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/WithTimeout.h"
#include "scan/CloudDownload.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace sonark {

namespace cloudlane {

// Gigabytes with one decimal, halves away from zero.
double gigabytes(qint64 bytes) { return std::round(double(bytes) / 100'000'000) / 10; }

}  // namespace cloudlane

// Bytes per second for the estimates. The tally's own average is used once it holds 20 clips with
// some time: 400,000,000 bytes in 500 seconds give 800,000. With 19 clips the fixed figure for the
// chosen rendition is returned.
double ScanEngine::cloudRate() const {
    if (iCloudTally_) {
        const ICloudTally::Totals totals = iCloudTally_->totals();
        if (totals.clips >= 20 && totals.seconds > 0) return double(totals.bytes) / totals.seconds;
    }
    return options_.cloudRendition == PhotosRendition::fast ? 250'000.0 : 600'000.0;
}

// An empty result means the space could not be measured. diskGateWait() neither closes an open
// gate nor opens a closed one on such a result.
std::optional<qint64> ScanEngine::cloudFreeBytes() const {
    return options_.cloudFreeSpace ? options_.cloudFreeSpace() : photos_->library()->freeSpace();
}

// True lets the caller download this clip; false means the run was cancelled or the clip was
// withdrawn here. The two thresholds keep the gate from flapping: with pauseBelow at 5 GB and
// resumeAbove at 8 GB, a reading of 6 GB leaves an open gate open and a closed one closed.
// Measuring, tracker calls and journal lines stay outside outLock_.
bool ScanEngine::diskGateWait(const ScanJob& job) {
    // The floor keeps the sleep at the end of each round above zero even when the option is zero
    // or negative.
    const double every = std::max(options_.cloudDiskEvery, 0.01);
    for (;;) {
        if (cancelToken_->isCancelled()) return false;
        const double now = clock_->awake();
        bool paused = false;
        {
            std::lock_guard guard(outLock_);
            paused = diskGate_.paused;
        }
        if (!paused) {
            // Open: measured before every clip.
            const std::optional<qint64> free = cloudFreeBytes();
            bool closed = false;
            {
                // The space was measured without the lock, so the gate may have changed since the
                // first look and is checked again before it is acted on.
                std::lock_guard guard(outLock_);
                if (!free) {
                    if (!diskGate_.paused) return true;
                    continue;  // another lane closed it meanwhile
                }
                if (diskGate_.paused) {
                    if (*free < diskGate_.resumeAbove) continue;
                    diskGate_.paused = false;
                    diskCheckedAt_ = now;
                    return true;
                }
                if (*free >= diskGate_.pauseBelow) return true;
                diskGate_.paused = true;
                diskCheckedAt_ = now;
                closed = true;
            }
            if (closed) {
                tracker_->edit([free](ScanProgress& p) { p.cloudLowDiskFree = free; });
                journal(QStringLiteral("scan.cloudLowDisk"), {{"freeGB", cloudlane::gigabytes(*free)}});
            }
            // The lane that closed the gate does not return; its next round takes the closed
            // branch and waits like the others.
            continue;
        }

        // Closed: with no other lane left whose work could free space, the
        // waiting clips are left for a later scan; else measured at most once
        // per cloudDiskEvery by whichever lane comes first.
        bool leave = false;
        bool measure = false;
        {
            std::lock_guard guard(outLock_);
            if (othersRunning_ == 0) {
                leave = true;
            } else if (now - diskCheckedAt_ >= every) {
                // Stamped under the lock before measuring, so other lanes see the interval as
                // taken and do not measure as well.
                diskCheckedAt_ = now;
                measure = true;
            }
        }
        if (leave) {
            // The clip in hand was already taken off the queue, so it is put back in front of the
            // drained ones and counted with them: 4 waiting clips make 5 withdrawn.
            std::vector<ScanJob> left = cloudQueue_.drain();
            left.insert(left.begin(), job);
            tracker_->withdraw(left);
            std::lock_guard guard(outLock_);
            cloudStats_.leftLowDisk += qint64(left.size());
            return false;
        }
        if (measure) {
            const std::optional<qint64> free = cloudFreeBytes();
            bool go = false;
            bool resumed = false;
            std::optional<qint64> lowFree;
            {
                std::lock_guard guard(outLock_);
                if (!free) {
                    // Without a reading, this lane goes on only if another one has opened the gate
                    // meanwhile.
                    go = !diskGate_.paused;
                } else if (diskGate_.paused) {
                    if (*free >= diskGate_.resumeAbove) {
                        diskGate_.paused = false;
                        go = resumed = true;
                    } else {
                        lowFree = free;
                    }
                } else if (*free < diskGate_.pauseBelow) {
                    // Another lane opened it; it closes again without a word.
                    diskGate_.paused = true;
                    lowFree = free;
                } else {
                    go = true;
                }
            }
            // When the lane may go, lowFree is empty and clears the stored low-disk figure; while
            // the gate is closed, the edit refreshes it with the new reading.
            if (go || lowFree) tracker_->edit([lowFree](ScanProgress& p) { p.cloudLowDiskFree = lowFree; });
            if (resumed) journal(QStringLiteral("scan.cloudResumed"), {{"freeGB", cloudlane::gigabytes(*free)}});
            if (go) return true;
        }
        // Half a second at most, so cancellation and a gate opened by another lane are noticed
        // soon even when measurements are far apart.
        clock_->sleep(std::min(every / 5, 0.5), {});
    }
}

// Runs one download on a fetch thread while a second thread watches for stalls through the shared
// pending request and mark. Counts change only after success; a failure leaves as an exception.
ScanEngine::Opened ScanEngine::downloadCloud(const ScanJob& job) {
    CloudDownload download;
    download.photos = photos_;
    download.tracker = tracker_;
    download.tally = iCloudTally_;
    download.rendition = options_.cloudRendition;
    download.localID = job.kind == SourceRow::Kind::photos ? photosLocalID(job.videoID) : QString();
    download.videoID = job.videoID;
    download.knownSeconds = job.knownDuration;
    download.mark = std::make_shared<CloudMark>([clock = clock_] { return clock->awake(); });
    download.pending = photos_->makePending();

    // The stall watch ends with this call on every path (the jthread stops
    // and joins as it goes).
    const CloudStallLimits limits{options_.cloudCheckEvery, options_.cloudStallSeconds, options_.cloudStartSeconds};
    std::jthread watch(
        [pending = download.pending, mark = download.mark, clock = clock_, limits](std::stop_token stop) {
            watchCloudStall(pending, mark, *clock, limits, std::move(stop));
        });
    {
        std::lock_guard guard(outLock_);
        // Set by the first download to start, not the first to finish, so the rate in
        // journalCloud() includes that clip's own download time.
        if (!cloudStats_.first) cloudStats_.first = clock_->awake();
    }
    TimeoutOptions timeout;
    timeout.on = Threads::fetch;
    timeout.cancel = cancelToken_;
    CloudDownload::Got got;
    try {
        // The task captures its own copy of `download`, so it does not refer to this call's local
        // variable.
        got = withTimeout(options_.cloudLimit, timeout,
                          [download](std::stop_token stop) { return download.run(std::move(stop)); });
    } catch (const TimeoutError&) {
        // The overall limit is reported as OpenStalled, a different type from the CloudStalled
        // that cloudFailed() looks for.
        throw OpenStalled(options_.cloudLimit);
    }
    // Assigning an empty jthread asks the watch to stop and joins it, so it is gone before the
    // clip is counted.
    watch = {};

    const qint64 bytes = std::max<qint64>(0, got.bytes);
    tracker_->addCloudBytes(bytes);
    qint64 clips = 0;
    qint64 allBytes = 0;
    {
        std::lock_guard guard(outLock_);
        cloudStats_.clips += 1;
        cloudStats_.bytes += bytes;
        cloudStats_.last = clock_->awake();
        // Copied under the lock, so each finished clip sees its own count and just one lane writes
        // the line for every 25th.
        clips = cloudStats_.clips;
        allBytes = cloudStats_.bytes;
    }
    if (clips % 25 == 0)
        journal(QStringLiteral("scan.cloudProgress"), {{"clips", clips}, {"mb", allBytes / 1'000'000}});
    return Opened{std::move(got.video.asset), std::nullopt};
}

// True means the job has been dealt with here, by a delayed retry or by leaving this scan; false
// leaves the recording of the failure to the caller.
bool ScanEngine::cloudFailed(JobRun& run, const ScanJob& job, const std::exception_ptr& error) {
    const CloudStalled* stalled = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const CloudStalled& e) {
        stalled = &e;  // the exception object lives as long as `error`
    } catch (...) {
    }
    if (stalled) {
        {
            std::lock_guard guard(outLock_);
            cloudStats_.stalls += 1;
        }
        tracker_->edit([](ScanProgress& p) { p.cloudStalls += 1; });
        journal(QStringLiteral("scan.cloudStalled"), {{"fraction", std::round(stalled->fraction() * 100) / 100},
                                                      {"s", stalled->seconds()},
                                                      {"attempt", job.passing + 1}});
    }
    // Values 0, 1 and 2 of `passing` each earn a retry, journaled as attempts 1 to 3; a job that
    // comes back with 3 goes on below.
    if (job.passing <= 2) {
        giveBack(run);
        ScanJob again = job;
        again.passing += 1;
        // This attempt is finished before the copy is queued, so no lane can begin the retry while
        // the tracker still has the old one in hand.
        finish(run, ProgressTracker::Requeued{});
        cloudQueue_.delay(again, options_.retryWait);
        journal(QStringLiteral("scan.cloudRetry"), {{"why", ScanWording::failureCode(error)},
                                                    {"attempt", job.passing + 1},
                                                    {"waitS", options_.retryWait}});
        return true;
    }
    // Downloaded in part and stalled again: recorded on the video.
    if (stalled && stalled->fraction() > 0) return false;
    // What is left here is a stall before any progress or another kind of failure: the attempt is
    // given back and the clip leaves this scan unread.
    giveBack(run);
    finish(run, ProgressTracker::GivenBack{});
    return true;
}

// Works from a copy of the figures, so the lock is not held while the line is put together.
void ScanEngine::journalCloud(qint64 cloudLanes, const ScanProgress& p) const {
    CloudStats stats;
    {
        std::lock_guard guard(outLock_);
        stats = cloudStats_;
    }
    if (stats.leftLowDisk <= 0 && stats.stalls <= 0 && stats.clips <= 0 && p.cloud.total <= 0) return;
    // Megabytes per second over the span from the first start to the latest finish, all lanes
    // together: 300,000,000 bytes in 100 seconds give 3. The small floor prevents a division by
    // zero.
    const double mbps =
        stats.first ? double(stats.bytes) / 1'000'000 / std::max(stats.last - *stats.first, 0.001) : 0.0;
    journal(QStringLiteral("scan.cloud"),
            {{"clips", stats.clips},
             {"mb", stats.bytes / 1'000'000},
             {"mbps", mbps},
             {"lanes", cloudLanes},
             {"rendition", qint64(options_.cloudRendition == PhotosRendition::fast ? 360 : 720)},
             {"stalled", stats.stalls},
             {"left", std::max<qint64>(0, p.cloud.total - p.cloud.done)},
             {"lowDiskLeft", stats.leftLowDisk}});
}

}  // namespace sonark
