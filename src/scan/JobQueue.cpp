/*
 * Keeps waiting jobs in three places: the main list items_, read from head_ on, the fallback list
 * later_, and delayed_ with due times. A lane calls next(), which runs pass() under the lock to
 * pick a job or work out a sleep, and calls done() once it has finished the job. Calls that may
 * let a waiting lane go on raise the wake generation through wakeAllLocked(). The family ends when
 * nothing waits and both holds_ and inHand_ are 0, or at once on stop().
 */
#include "scan/JobQueue.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonark {

namespace {
// A lane with only delayed or held work looks again at least this often, and
// never spins faster than the shortest sleep.
constexpr double longestQueueSleep = 0.5;
constexpr double shortestQueueSleep = 0.02;
}  // namespace

JobQueue::JobQueue(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

JobQueue::Jobs JobQueue::add(const Jobs& jobs) {
    std::lock_guard lock(lock_);
    Jobs added;
    for (const ScanJob& job : jobs) {
        // The id is recorded as the job is accepted, so this one test also catches a video listed
        // twice in the same call.
        if (ids_.contains(job.videoID)) continue;
        ids_.insert(job.videoID);
        items_.push_back(job);
        added.push_back(job);
    }
    if (!added.empty()) wakeAllLocked();
    return added;
}

void JobQueue::addLater(const ScanJob& job) {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    ids_.insert(job.videoID);
    later_.push_back(job);
    wakeAllLocked();
}

void JobQueue::delay(const ScanJob& job, double seconds) {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    ids_.insert(job.videoID);
    delayed_.push_back({job, clock_->wall() + seconds});
    wakeAllLocked();
}

// The caller holds lock_. Without `everywhere` just the main list is searched and the ids stay
// known; with it all three lists are searched and the ids of the removed jobs are forgotten. The
// kept jobs are collected in copies, so when nothing matches the queue is left untouched.
template <class Match>
JobQueue::Jobs JobQueue::removeWaiting(const Match& match, bool everywhere) {
    Jobs removed;
    Jobs keptItems;
    for (std::size_t i = head_; i < items_.size(); ++i)
        (match(items_[i]) ? removed : keptItems).push_back(items_[i]);
    if (!everywhere) {
        if (!removed.empty()) {
            // The kept list starts at the first waiting job, without the slots already handed out,
            // so head_ has to go back to 0 with it.
            items_ = std::move(keptItems);
            head_ = 0;
        }
        return removed;
    }
    Jobs keptLater;
    for (const ScanJob& job : later_) (match(job) ? removed : keptLater).push_back(job);
    std::vector<Delayed> keptDelayed;
    for (const Delayed& entry : delayed_) {
        if (match(entry.job))
            removed.push_back(entry.job);
        else
            keptDelayed.push_back(entry);
    }
    if (removed.empty()) return removed;
    items_ = std::move(keptItems);
    head_ = 0;
    later_ = std::move(keptLater);
    delayed_ = std::move(keptDelayed);
    for (const ScanJob& job : removed) ids_.remove(job.videoID);
    return removed;
}

JobQueue::Jobs JobQueue::removeQueued(const QSet<QString>& videoIDs) {
    std::lock_guard lock(lock_);
    return removeWaiting([&](const ScanJob& job) { return videoIDs.contains(job.videoID); }, false);
}

JobQueue::Jobs JobQueue::removeSource(const QString& sourceID) {
    std::lock_guard lock(lock_);
    return removeWaiting([&](const ScanJob& job) { return job.sourceID == sourceID; }, true);
}

JobQueue::Jobs JobQueue::removeVideos(const QSet<QString>& videoIDs) {
    std::lock_guard lock(lock_);
    return removeWaiting([&](const ScanJob& job) { return videoIDs.contains(job.videoID); }, true);
}

JobQueue::Jobs JobQueue::drain() {
    std::lock_guard lock(lock_);
    // Slots before head_ belong to jobs already handed out and are not waiting any more.
    Jobs all(items_.begin() + std::ptrdiff_t(head_), items_.end());
    all.insert(all.end(), later_.begin(), later_.end());
    for (const Delayed& entry : delayed_) all.push_back(entry.job);
    items_.clear();
    head_ = 0;
    later_.clear();
    delayed_.clear();
    return all;
}

std::optional<ScanJob> JobQueue::next() {
    std::unique_lock lock(lock_);
    for (;;) {
        // Stop is tested before pause, so a paused lane that stop() wakes leaves instead of
        // waiting again.
        if (stopped_) return std::nullopt;
        if (paused_) {
            waitForWake(lock);
            continue;
        }
        std::optional<double> sleep;
        if (auto job = pass(clock_->wall(), sleep)) return job;
        if (sleep) {
            // Not on the waiters: a wake-up does not shorten the sleep, and the
            // sleep cannot be cut short either, so a lane never spins.
            lock.unlock();
            // The lock is released for the sleep so that other lanes and callers can use the
            // queue. The state may have changed by the time it is taken again, hence a whole new
            // pass.
            clock_->sleep(*sleep, std::stop_token());
            lock.lock();
            continue;
        }
        // No job waits at this point, but a holder may still add some and a job in hand may come
        // back through delay() or addLater(). The family is finished just when neither is left.
        if (holds_ + inHand_ == 0) return std::nullopt;
        waitForWake(lock);
    }
}

// Called with the lock held. It moves due jobs and drops expired holds first, then looks for a job
// that can go out, and computes a sleep if there is none. An empty result with `sleep` unset means
// that no job waits in any list.
std::optional<ScanJob> JobQueue::pass(double now, std::optional<double>& sleep) {
    // Due delayed jobs join the end of the main list in the order they were
    // delayed, behind every job waiting there now.
    if (std::any_of(delayed_.begin(), delayed_.end(), [&](const Delayed& d) { return d.at <= now; })) {
        std::vector<Delayed> stay;
        Jobs due;
        for (Delayed& entry : delayed_) {
            if (entry.at <= now)
                due.push_back(std::move(entry.job));
            else
                stay.push_back(std::move(entry));
        }
        delayed_ = std::move(stay);
        // Drops the slots already handed out before the list grows, so they don't pile up over a
        // long run with retries.
        if (head_ > 0) {
            items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
        for (ScanJob& job : due) items_.push_back(std::move(job));
    }
    for (auto it = heldSources_.begin(); it != heldSources_.end();) {
        if (it.value() <= now)
            it = heldSources_.erase(it);
        else
            ++it;
    }

    for (std::size_t i = head_; i < items_.size(); ++i) {
        if (heldSources_.contains(items_[i].sourceID)) continue;
        // Counted under the same lock that takes the job out, so no other lane can see the queue
        // empty and nothing in hand while this job is on its way.
        ++inHand_;
        // The usual case moves head_ on without shifting the list. A job behind held ones is
        // erased from the middle instead: with A, B, C waiting and A's source held, B goes out, A
        // and C stay in order and head_ still points at A.
        if (i == head_) {
            ++head_;
            return items_[i];
        }
        ScanJob job = std::move(items_[i]);
        items_.erase(items_.begin() + std::ptrdiff_t(i));
        return job;
    }
    for (auto it = later_.begin(); it != later_.end(); ++it) {
        if (heldSources_.contains(it->sourceID)) continue;
        ++inHand_;
        ScanJob job = std::move(*it);
        later_.erase(it);
        return job;
    }

    // Finds the earliest time at which something can change. Due jobs and expired holds are gone
    // by now, so each time considered lies after `now`. Holds count only for sources with a job in
    // items_ or later_; a delayed job counts by its due time, and its source's hold is checked
    // once it has joined the main list.
    std::optional<double> wake;
    const auto consider = [&](double at) {
        if (!wake || at < *wake) wake = at;
    };
    for (const Delayed& entry : delayed_) consider(entry.at);
    const auto consideredHold = [&](const ScanJob& job) {
        const auto held = heldSources_.constFind(job.sourceID);
        if (held != heldSources_.cend()) consider(held.value());
    };
    for (std::size_t i = head_; i < items_.size(); ++i) consideredHold(items_[i]);
    for (const ScanJob& job : later_) consideredHold(job);
    if (wake) {
        const double d = *wake - now;
        // A wake time 0.3 s away sleeps 0.3 s, one 7 s away sleeps 0.5 s and looks again, and one
        // 0.004 s away sleeps 0.02 s.
        const double seconds = d >= shortestQueueSleep ? std::min(d, longestQueueSleep) : shortestQueueSleep;
        sleep = double(std::llround(std::floor(seconds * 1e9))) / 1e9;
    }
    return std::nullopt;
}

qint64 JobQueue::waitingCount(const QString& sourceID) const {
    std::lock_guard lock(lock_);
    qint64 n = 0;
    for (std::size_t i = head_; i < items_.size(); ++i) n += items_[i].sourceID == sourceID;
    for (const ScanJob& job : later_) n += job.sourceID == sourceID;
    for (const Delayed& entry : delayed_) n += entry.job.sourceID == sourceID;
    return n;
}

qint64 JobQueue::waitingTotal() const {
    std::lock_guard lock(lock_);
    // With 5 slots, head_ at 2, one job in later_ and one delayed, the total is 3 + 1 + 1 = 5.
    return qint64(items_.size() - head_ + later_.size() + delayed_.size());
}

bool JobQueue::isStopped() const {
    std::lock_guard lock(lock_);
    return stopped_;
}

QSet<QString> JobQueue::ids() const {
    std::lock_guard lock(lock_);
    return ids_;
}

void JobQueue::wakeAllLocked() {
    ++wakes_;
    woken_.notify_all();
}

void JobQueue::waitForWake(std::unique_lock<std::mutex>& lock) {
    // Read while the lock is still held, so a wake-up cannot slip in between this read and the
    // wait. Comparing generations also sends a spurious wake-up back to waiting.
    const std::uint64_t seen = wakes_;
    ++waiting_;
    woken_.wait(lock, [&] { return wakes_ != seen; });
    --waiting_;
}

void JobQueue::wakeAll() {
    std::lock_guard lock(lock_);
    wakeAllLocked();
}

// Wakes nobody, since a pause lets no job out. Lanes see the flag at their next turn of the loop,
// and jobs already in hand go on.
void JobQueue::pause() {
    std::lock_guard lock(lock_);
    paused_ = true;
}

void JobQueue::resume() {
    std::lock_guard lock(lock_);
    paused_ = false;
    wakeAllLocked();
}

void JobQueue::stop() {
    std::lock_guard lock(lock_);
    stopped_ = true;
    wakeAllLocked();
}

void JobQueue::hold(qint64 n) {
    std::lock_guard lock(lock_);
    holds_ += n;
}

void JobQueue::releaseHold() {
    std::lock_guard lock(lock_);
    holds_ = std::max<qint64>(0, holds_ - 1);
    if (holds_ == 0) wakeAllLocked();
}

// A job to be retried must be queued again before this call. In the other order another lane could
// find nothing waiting and nothing in hand, and end while the retry was still to come.
void JobQueue::done() {
    std::lock_guard lock(lock_);
    inHand_ = std::max<qint64>(0, inHand_ - 1);
    if (inHand_ == 0) wakeAllLocked();
}

void JobQueue::holdSource(const QString& sourceID, std::optional<double> until) {
    std::lock_guard lock(lock_);
    if (until)
        heldSources_.insert(sourceID, *until);
    else
        heldSources_.remove(sourceID);
    // Wakes lanes when a hold is set as well as when it is lifted; a woken lane just makes a new
    // pass with the current holds.
    wakeAllLocked();
}

// Leaves the lists as they are, so the videos should no longer be waiting here: add() would accept
// a second job for one that still is.
void JobQueue::forgetIDs(const QSet<QString>& videoIDs) {
    std::lock_guard lock(lock_);
    for (const QString& id : videoIDs) ids_.remove(id);
}

qint64 JobQueue::holds() const {
    std::lock_guard lock(lock_);
    return holds_;
}

qint64 JobQueue::inHand() const {
    std::lock_guard lock(lock_);
    return inHand_;
}

bool JobQueue::isPaused() const {
    std::lock_guard lock(lock_);
    return paused_;
}

qint64 JobQueue::head() const {
    std::lock_guard lock(lock_);
    return qint64(head_);
}

qint64 JobQueue::waiterCount() const {
    std::lock_guard lock(lock_);
    return waiting_;
}

}  // namespace sonark
