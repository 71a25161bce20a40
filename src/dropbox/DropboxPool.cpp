/*
 * Shares a limited number of links and bytes among concurrent reads, and keeps the traffic figures
 * for them. A read calls acquire, which grants at once or queues a waiter, and later release,
 * which returns the share and runs pump over the queue. Separately, note adds samples that rates
 * averages, and closes a minute of totals into a journal line when one is due. Grants, queue and
 * totals sit behind one mutex; waking waiters and journaling happen after it is released.
 */
#include "dropbox/DropboxPool.h"

#include "dropbox/WaitLine.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"

#include <QVariantMap>

#include <algorithm>

namespace sonark::dropbox {

namespace {

// Acquire and release both clamp through here, so they stay balanced when given the same raw
// amount. A read of 600,000,000 bytes is booked, and later returned, as 536,870,912.
qint64 poolBytes(qint64 bytes) { return std::clamp<qint64>(bytes, 0, DropboxPool::byteCap); }

}  // namespace

DropboxPool::DropboxPool() : DropboxPool(Parts{}) {}

DropboxPool::DropboxPool(Parts parts) : parts_(std::move(parts)) {
    lastMinuteLine_ = clock()->awake();
    // The hold journals the links held and the waiters when it starts; it
    // calls this with its own lock released.
    traffic().setPoolCounts([this] {
        std::lock_guard lock(lock_);
        return std::pair<int, int>{heldLinks_, int(waiters_.size())};
    });
}

// The installed callback captures this pool, so it is taken out before the members it reads are
// gone.
DropboxPool::~DropboxPool() { traffic().setPoolCounts({}); }

DropboxPool& DropboxPool::shared() {
    // Never destroyed: reads on other threads may still give links back while
    // the process ends.
    static DropboxPool* pool = new DropboxPool();
    return *pool;
}

std::shared_ptr<Clock> DropboxPool::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }
RequestWindow& DropboxPool::window() const { return parts_.window ? *parts_.window : RequestWindow::shared(); }
Traffic& DropboxPool::traffic() const { return parts_.traffic ? *parts_.traffic : Traffic::shared(); }

// --- inner steps, lock_ held ---------------------------------------------------

int DropboxPool::linkLimitLocked() const {
    return parts_.sizeOverride ? *parts_.sizeOverride : window().linkSize();
}

bool DropboxPool::canGrantLocked(qint64 bytes, int limit, bool held) const {
    if (held) return false;
    if (heldLinks_ >= limit) return false;
    // A read larger than the cap goes alone.
    if (heldBytes_ == 0) return true;
    // With 400,000,000 bytes held, a request for 136,870,912 just reaches the cap and fits; one
    // byte more has to wait.
    return heldBytes_ + bytes <= byteCap;
}

void DropboxPool::grantLocked(qint64 bytes) {
    ++heldLinks_;
    heldBytes_ += bytes;
    ++grants_;
}

// Divides by the time since the oldest sample in range, not by the full period, so a short history
// is not diluted. For 10 seconds, with samples of 20 requests each at 4 and 6 and the time now 8,
// the span is 4 and the rate 10 per second. The one-second floor keeps a single fresh sample from
// giving a huge rate or a division by zero.
DropboxPool::Rates DropboxPool::ratesLocked(double seconds, double now) const {
    std::optional<double> first;
    qint64 requests = 0;
    qint64 bytes = 0;
    for (const Sample& s : samples_) {
        if (now - s.time > seconds) continue;
        if (!first || s.time < *first) first = s.time;
        requests += s.requests;
        bytes += s.bytes;
    }
    if (!first) return {};
    const double span = std::max(std::min(now - *first, seconds), 1.0);
    return {double(requests) / span, double(bytes) / span};
}

// --- links ---------------------------------------------------------------------

void DropboxPool::acquire(qint64 bytes, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    bytes = poolBytes(bytes);
    const std::shared_ptr<Clock> clock = this->clock();
    auto me = std::make_shared<Waiter>();
    me->bytes = bytes;
    {
        std::lock_guard lock(lock_);
        if (stop.stop_requested()) throw CancellationError();
        // A newcomer takes the direct grant only when nobody is queued; otherwise it would
        // overtake waiters that pump might serve first. The check and the push happen under one
        // lock, so a release cannot slip between them unseen by both sides.
        if (waiters_.empty() && canGrantLocked(bytes, linkLimitLocked(), traffic().active())) {
            grantLocked(bytes);
            return;
        }
        waiters_.push_back(me);
    }
    waitInLine(lock_, waiters_, me, *clock, stop, wakeSeconds, [this] { pump(); }, [] { return wakeSeconds; });
}

// One pass over the queue with the limit and hold read once. With 500,000,000 bytes held and links
// to spare, a waiter for 100,000,000 is passed over and the next, for 10,000,000, is granted.
// After an erase the index stays put, because the next waiter has moved into that slot.
void DropboxPool::pump() {
    std::vector<std::shared_ptr<Waiter>> granted;
    {
        std::lock_guard lock(lock_);
        if (!waiters_.empty()) {
            const int limit = linkLimitLocked();
            const bool held = traffic().active();
            std::size_t i = 0;
            while (i < waiters_.size()) {
                if (heldLinks_ >= limit || held) break;
                const std::shared_ptr<Waiter> waiter = waiters_[i];
                if (canGrantLocked(waiter->bytes, limit, held)) {
                    waiters_.erase(waiters_.begin() + std::ptrdiff_t(i));
                    grantLocked(waiter->bytes);
                    waiter->granted = true;
                    granted.push_back(waiter);
                } else {
                    // Too large for now: it keeps its place, smaller ones behind it may go.
                    ++i;
                }
            }
        }
    }
    // request_stop runs registered callbacks on this thread, so it is called with the lock
    // released; a callback that needed the lock would otherwise block. The shared pointers keep
    // the waiters alive until then.
    for (const auto& waiter : granted) waiter->wake.request_stop();
}

void DropboxPool::release(qint64 bytes) {
    {
        std::lock_guard lock(lock_);
        heldLinks_ = std::max(heldLinks_ - 1, 0);
        heldBytes_ = std::max<qint64>(heldBytes_ - poolBytes(bytes), 0);
    }
    // pump locks the same non-recursive mutex, so it has to run after the block above has ended.
    pump();
}

// --- traffic -------------------------------------------------------------------

void DropboxPool::note(qint64 requests, qint64 bytes) {
    std::optional<QVariantMap> line;
    {
        std::lock_guard lock(lock_);
        const double now = clock()->awake();
        // Samples are appended in time order, so the front is the oldest. Thinning only now and
        // then spares a full sweep on each call; after one, rates over more than a minute see just
        // the last minute.
        const bool thin = samples_.size() >= thinAtSamples || (!samples_.empty() && now - samples_.front().time > thinAfter);
        samples_.push_back({now, requests, bytes});
        if (thin)
            samples_.erase(std::remove_if(samples_.begin(), samples_.end(),
                                          [now](const Sample& s) { return now - s.time > minuteSeconds; }),
                           samples_.end());
        minuteRequests_ += requests;
        minuteBytes_ += bytes;
        if (now - lastMinuteLine_ >= minuteSeconds) {
            // The line is written only when a sample arrives, so the period may be longer than a
            // minute and the real elapsed time is the divisor: 180 requests over 90 seconds give 2
            // per second.
            const double e = std::max(now - lastMinuteLine_, 1.0);
            const int size = parts_.sizeOverride ? *parts_.sizeOverride : RequestWindow::linkSizeFor(window().window());
            line = QVariantMap{
                {QStringLiteral("links"), heldLinks_},
                {QStringLiteral("size"), size},
                {QStringLiteral("reqPerSec"), double(minuteRequests_) / e},
                {QStringLiteral("kbPerSec"), double(minuteBytes_) / e / 1000},
                {QStringLiteral("rxKbPerSec"), double(minuteReceived_) / e / 1000},
                {QStringLiteral("conns"), int(minutePorts_.size())},
                {QStringLiteral("hosts"), int(minuteHosts_.size())},
                {QStringLiteral("addrs"), int(minuteAddresses_.size())},
                {QStringLiteral("waiting"), int(waiters_.size())},
                {QStringLiteral("held"), traffic().active()},
            };
            // Totals are cleared under the same lock that copied them into the line, so traffic
            // noted by other threads lands in one period or the next, not in both or neither.
            minuteRequests_ = 0;
            minuteBytes_ = 0;
            minuteReceived_ = 0;
            minutePorts_.clear();
            minuteHosts_.clear();
            minuteAddresses_.clear();
            lastMinuteLine_ = now;
        }
    }
    if (!line) return;
    // The window's own minute fields, read with the pool's lock released; its
    // value wins where both name a key.
    const QVariantMap windowFields = window().minuteFields();
    for (auto it = windowFields.cbegin(); it != windowFields.cend(); ++it) line->insert(it.key(), it.value());
    journal(QStringLiteral("dropbox.turns"), *line);
}

void DropboxPool::noteConnection(int port, const std::optional<QString>& host, const std::optional<QString>& address) {
    std::lock_guard lock(lock_);
    // These are sets, so a connection that answers many requests counts once per period.
    minutePorts_.insert(port);
    if (host) minuteHosts_.insert(*host);
    if (address) minuteAddresses_.insert(*address);
}

void DropboxPool::noteReceived(qint64 bytes) {
    if (bytes <= 0) return;
    std::lock_guard lock(lock_);
    minuteReceived_ += bytes;
}

DropboxPool::Rates DropboxPool::rates(double seconds) const {
    std::lock_guard lock(lock_);
    return ratesLocked(seconds, clock()->awake());
}

void DropboxPool::updatePerLink(qint64 requests, double seconds) {
    // Written as a negated comparison so that a NaN duration is refused too.
    if (requests <= 19 || !(seconds > 0.5)) return;
    const double x = double(requests) / seconds;
    std::lock_guard lock(lock_);
    // Zero stands for no reading yet. A first fetch of 40 requests in 2 seconds sets 20; a
    // following one at 30 per second moves it to 0.2 * 30 + 0.8 * 20 = 22.
    perLink_ = perLink_ == 0 ? x : 0.2 * x + 0.8 * perLink_;
}

// --- readings ------------------------------------------------------------------

int DropboxPool::heldLinks() const {
    std::lock_guard lock(lock_);
    return heldLinks_;
}

qint64 DropboxPool::heldBytes() const {
    std::lock_guard lock(lock_);
    return heldBytes_;
}

int DropboxPool::waiting() const {
    std::lock_guard lock(lock_);
    return int(waiters_.size());
}

double DropboxPool::perLink() const {
    std::lock_guard lock(lock_);
    return perLink_;
}

int DropboxPool::linkLimit() const {
    std::lock_guard lock(lock_);
    return linkLimitLocked();
}

}  // namespace sonark::dropbox
