#pragma once

// Whether Dropbox's content host serves several byte ranges in one request,
// learnt once per process by a small probe, and the merge gap the planner
// joins neighbouring sound ranges with.

#include "dropbox/DropboxPool.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Clock.h"
#include "platform/http/ScanSession.h"

#include <QUrl>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace sonark::dropbox {

// Runs one probe at a time for the process-wide MultiRange state. A planner
// that finds the state unknown probes; planners that come while a probe runs
// wait for it (their stop ends the wait at once) and then read what it
// recorded. A decided state (yes, no, coalesce, first) is never probed again;
// failed is probed again by the first planner more than failedRetrySeconds of
// awake time after it, so a calendar clock set back cannot put a re-probe
// off. Every recorded probe is journaled "dropbox.multiRange" with "state";
// a probe that failed because its caller stopped records nothing.
//
// Threads: any thread; check() blocks while it probes or waits. One lock
// guards the running flag, the waiters and the time of the last probe; the
// state itself is written under it and read by others without it.
class MultiRangeCheck {
public:
    using Probe = std::function<MultiRange(const QUrl& url, qint64 size, std::stop_token stop)>;

    static constexpr double failedRetrySeconds = 600;

    struct Parts {
        std::shared_ptr<Clock> clock;  // default: the kit's clock of the moment
        Probe probe;                   // default: DropboxAudio::probeMultiRange over the shared sessions
    };

    MultiRangeCheck();
    explicit MultiRangeCheck(Parts parts);
    MultiRangeCheck(const MultiRangeCheck&) = delete;
    MultiRangeCheck& operator=(const MultiRangeCheck&) = delete;

    // The program's one check, made on first use.
    static MultiRangeCheck& shared();

    // Returns when the state is settled for now; never throws. `stop` (else
    // the thread's current stop) ends it at once.
    void check(const QUrl& url, qint64 length, std::stop_token stop = {});

    // Planners waiting for a running probe now, and whether one runs.
    int waiting() const;
    bool probing() const;

private:
    std::shared_ptr<Clock> clock() const;

    const Parts parts_;
    mutable std::mutex lock_;
    std::condition_variable_any probed_;
    bool running_ = false;
    int waiting_ = 0;
    std::optional<double> lastProbe_;  // awake time of the last recorded probe
};

namespace DropboxAudio {

// The merge gap's bounds: neighbouring ranges closer than the gap are fetched
// as one.
inline constexpr int minMergeGap = 32'768;
inline constexpr int maxMergeGap = 2'097'152;
// The probe's silence limit, in seconds, and the pause before its second try.
inline constexpr double probeTimeout = 12;
inline constexpr double probeRetryPause = 0.5;

// The shared check's check().
void checkMultiRange(const QUrl& url, qint64 length, std::stop_token stop = {});

// Asks `url` once for its first and last 16 bytes in one request ("bytes=0-15,"
// + (size - 16) + "-" + (size - 1)) as a judged transfer of the scan's
// sessions, once more after half a second when the transfer fails, and
// classifies the answer: yes (a multi-part body of exactly those bytes), no
// (anything else that answered, a whole 200 included), coalesce (one range
// merging them), first (the first range only), failed (a file under 33 bytes,
// never asked; two transfer failures; an HTTP failure). Never throws.
MultiRange probeMultiRange(const QUrl& url, qint64 size, std::stop_token stop = {},
                           ScanSession::Pool& sessions = ScanSession::Pool::shared());

// About 0.15 s of one link's recent throughput: the pool's bytes per second
// over the last 20 s, shared by the links it holds, within the bounds.
int mergeGap(const DropboxPool& pool = DropboxPool::shared());
int mergeGapFor(double bytesPerSecond, int heldLinks);

}  // namespace DropboxAudio
}  // namespace sonark::dropbox
