#pragma once

#include "foundation/concurrency/Clock.h"
#include "index/ScanJob.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sonark {

// The videos one lane family of a scan run still has to read, handed to the
// lanes one at a time. The queue decides only order and timing: which waiting
// job goes out next, which must wait (a retry delay, a held source, a paused
// scan), when a lane waits and when the family is finished. It reads no index,
// writes no journal and never fails.
//
// A monitor: one mutex guards every field and each operation runs under it to
// its end. next() is the only operation that blocks; it releases the mutex
// while it waits for a wake-up or sleeps, so every pass reads the state afresh.
// Time points are wall-clock seconds of the clock given at construction (the
// kit's clock in the program, a FakeClock in tests); sleeps are taken on that
// clock too.
class JobQueue {
public:
    using Jobs = std::vector<ScanJob>;

    explicit JobQueue(std::shared_ptr<Clock> clock = Clock::shared());
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Appends, in order, the jobs whose video never entered this queue (also
    // skipping a second job of one video in the list) and answers them. Works
    // after stop() too: the jobs are recorded and never handed out.
    Jobs add(const Jobs& jobs);
    // Queues a job again to go out only when no main-list job can; skips the
    // duplicate test. Ignored once stopped.
    void addLater(const ScanJob& job);
    // Queues a job again, not to go out before now + seconds; skips the
    // duplicate test. Ignored once stopped.
    void delay(const ScanJob& job, double seconds);

    // Takes the waiting main-list jobs of these videos out; their ids stay
    // known, so add() of the same jobs here adds nothing (another queue's add
    // accepts them).
    Jobs removeQueued(const QSet<QString>& videoIDs);
    // Take every waiting job of the source, or of these videos, out of the
    // main list, then `later`, then the delayed jobs, and forget their ids so
    // the videos can be queued again. A source's hold is not lifted.
    Jobs removeSource(const QString& sourceID);
    Jobs removeVideos(const QSet<QString>& videoIDs);
    // Every waiting job (main list, `later`, delayed); ids stay known.
    Jobs drain();

    // Blocks the calling lane thread until a job can go out (answered and
    // counted in hand) or the family is finished (nothing): stopped, or no job
    // waits at all with no hold placed and nothing in hand. While jobs wait
    // only for a delay or a held source it sleeps 0.02-0.5 s per pass; while
    // paused, or while holds or jobs in hand keep the family open, it waits
    // for a wake-up. It has no stop token: a lane ends through stop(), within
    // one sleep (0.5 s).
    std::optional<ScanJob> next();

    qint64 waitingCount(const QString& sourceID) const;
    qint64 waitingTotal() const;
    bool isStopped() const;
    // A copy of every video id that entered through add, addLater or delay,
    // less the forgotten ones.
    QSet<QString> ids() const;

    // Resumes every next() that waits now, each once; a next() that must wait
    // again waits for a later wake-up. A sleeping next() is not shortened.
    void wakeAll();
    void pause();
    void resume();
    // Final: every next() gives nothing from now on.
    void stop();
    // A party that may still add jobs holds the queue; it releases its hold
    // once when it will add no more (never below 0; wakes at 0).
    void hold(qint64 n);
    void releaseHold();
    // A lane reports a job from next() finished (never below 0; wakes at 0),
    // after queueing it again with delay() or addLater() if it is to be retried.
    void done();
    // Jobs of the source do not go out before `until`; without a time point
    // the source's hold is lifted.
    void holdSource(const QString& sourceID, std::optional<double> until);
    // Forgets video ids so that the videos can be added again (the scan
    // engine's way to queue anew a video it took out of the run).
    void forgetIDs(const QSet<QString>& videoIDs);

    // For the engine's checks and for tests.
    qint64 holds() const;
    qint64 inHand() const;
    bool isPaused() const;
    // Index of the first main-list job not yet handed out.
    qint64 head() const;
    // next() calls waiting for a wake-up now (not those asleep).
    qint64 waiterCount() const;

private:
    struct Delayed {
        ScanJob job;
        double at;
    };

    void wakeAllLocked();
    // Waits for the next wakeAll(); the caller starts a new pass afterwards.
    void waitForWake(std::unique_lock<std::mutex>& lock);
    // One pass of next() from step 3 on; sets `sleep` when it must sleep.
    std::optional<ScanJob> pass(double now, std::optional<double>& sleep);
    template <class Match>
    Jobs removeWaiting(const Match& match, bool everywhere);

    const std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    std::condition_variable woken_;

    Jobs items_;
    std::size_t head_ = 0;
    QSet<QString> ids_;
    bool paused_ = false;
    bool stopped_ = false;
    // Waiters are counted, and a wake-up is a new generation: each waiter
    // waits for the generation after the one it saw, so one wakeAll() resumes
    // it exactly once.
    std::uint64_t wakes_ = 0;
    qint64 waiting_ = 0;
    qint64 holds_ = 0;
    qint64 inHand_ = 0;
    std::vector<Delayed> delayed_;
    QHash<QString, double> heldSources_;
    Jobs later_;
};

}  // namespace sonark
