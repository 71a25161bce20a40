/*
 * Adds up requests and bytes per link in memory, moves them to the index in batches and compares a
 * day's total with its ceiling. count() fills the pending table and keeps at most one flush
 * waiting; flush() swaps the table out and writes it; read() joins the stored and the pending
 * counts for today() and atCeiling(). Shared state is copied or swapped under the lock, and the
 * slow or foreign calls follow once it is released.
 */
#include "links/LinkTraffic.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/Threads.h"
#include "index/Index.h"
#include "index/IndexFailures.h"
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "index/RemoteKeys.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace sonark::links {

namespace traffic_detail {

// A sum that stops at the largest 64-bit value instead of overflowing: a count
// is never negative here, so only the top can be passed.
qint64 addClamped(qint64 a, qint64 b) {
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // Compares by subtraction, since a + b itself could overflow. With a at most - 5 and b at 10,
    // a is above most - 10 and the result is most.
    return a > most - b ? most : a + b;
}

LinkTraffic::Count plus(LinkTraffic::Count a, LinkTraffic::Count b) {
    // Only the first operand is raised to 0, as it may come from a stored row; the second must not
    // be negative, which count() ensures for what it adds.
    return {addClamped(std::max<qint64>(0, a.requests), b.requests), addClamped(std::max<qint64>(0, a.bytes), b.bytes)};
}

}  // namespace traffic_detail

using traffic_detail::plus;

LinkTraffic::LinkTraffic(Parts parts)
    : clock_(parts.clock ? std::move(parts.clock) : Clock::shared()),
      journal_(parts.journal ? std::move(parts.journal) : JournalFunction([](const QString& event, const QVariantMap& fields) {
                   sonark::journal(event, fields);
               })) {}

// Nothing is written here: counts still pending are lost unless flush() was called before.
LinkTraffic::~LinkTraffic() { stop_.request_stop(); }

void LinkTraffic::setIndex(const std::shared_ptr<Index>& index) {
    std::lock_guard guard(lock_);
    index_ = index;
}

void LinkTraffic::setChanged(std::function<void()> changed) {
    std::lock_guard guard(lock_);
    changed_ = std::move(changed);
}

void LinkTraffic::count(const QString& linkSourceID, qint64 requests, qint64 bytes) {
    requests = std::max<qint64>(0, requests);
    bytes = std::max<qint64>(0, bytes);
    if (requests < 1 && bytes < 1) return;
    const double awake = clock_->awake();
    std::function<void()> call;
    bool schedule = false;
    {
        std::lock_guard guard(lock_);
        Count& entry = pending_[linkSourceID];
        entry = plus(entry, Count{requests, bytes});
        // The first count calls back at once. After a callback at 10.0 s, counts at 10.4 and 11.0
        // stay quiet and one at 11.1 calls back again.
        if (!posted_ || awake - *posted_ > changeEvery) {
            posted_ = awake;
            call = changed_;
        }
        // Without a library the flag stays false, so that a later count can still schedule the
        // flush.
        if (!flushing_ && !index_.expired()) {
            flushing_ = true;
            schedule = true;
        }
    }
    if (call) call();
    if (schedule) scheduleFlush();
}

void LinkTraffic::scheduleFlush() {
    // The task owns its clock and stop token, so it can wait without keeping the traffic alive,
    // and takes hold of the object only after the wait.
    TaskThreads::shared().enqueue([weak = weak_from_this(), clock = clock_, stop = stop_.get_token()] {
        if (!clock->sleep(flushDelay, stop)) return;
        const std::shared_ptr<LinkTraffic> self = weak.lock();
        if (!self) return;
        try {
            self->flush();
        } catch (...) {
            // Only a change callback could throw here: the batch is written.
        }
    });
}

void LinkTraffic::flush() {
    std::shared_ptr<Index> index;
    QHash<QString, Count> taken;
    {
        std::lock_guard guard(lock_);
        index = index_.lock();
        taken.swap(pending_);
        // Cleared together with the swap: a count that arrives during the writes below goes into
        // the new table and schedules a flush of its own.
        flushing_ = false;
    }
    if (!index || taken.isEmpty()) return;
    std::optional<qint64> failedCode;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        // The batch counts for the day on which it is written.
        const QString day = dayKey(clock_->wall());
        try {
            index->links().addTraffic(it.key(), it->requests, it->bytes, day);
        } catch (const std::exception& e) {
            // Keeps the first failure only, so a batch with many failing links gives one journal
            // line.
            if (!failedCode) failedCode = detail::failureCode(e);
        }
    }
    if (failedCode)
        journal_(QStringLiteral("index.writeFailed"),
                 {{QStringLiteral("what"), QStringLiteral("linkTraffic")}, {QStringLiteral("code"), *failedCode}});
    std::function<void()> call;
    {
        std::lock_guard guard(lock_);
        call = changed_;
    }
    if (call) call();
}

LinkTraffic::Reading LinkTraffic::read(const QString& linkSourceID, double now) {
    Count pending;
    std::shared_ptr<Index> index;
    {
        std::lock_guard guard(lock_);
        pending = pending_.value(linkSourceID);
        index = index_.lock();
    }
    // The answer when there is no library, row or link: pending counts alone, the normal ceiling
    // and an empty hash.
    Reading reading{{pending, dailyCeiling, false}, {}};
    if (!index) return reading;
    const std::optional<SourceRow> row = index->sources().source(linkSourceID);
    if (!row || !row->link) return reading;
    const SourceRow::Link& link = *row->link;
    const QString day = dayKey(now);
    // Counts stored on an earlier day no longer count.
    if (link.day == day) reading.today.counts = plus(Count{link.dayRequests, link.dayBytes}, pending);
    // The raise is tied to its day, so it lapses the next day without anything being written.
    if (!link.raisedDay.isEmpty() && link.raisedDay == day) {
        reading.today.ceiling = raisedCeiling;
        reading.today.raised = true;
    }
    reading.hash = link.hash;
    return reading;
}

LinkTraffic::Today LinkTraffic::today(const QString& linkSourceID, double now) { return read(linkSourceID, now).today; }

bool LinkTraffic::atCeiling(const QString& linkSourceID, double now) {
    const Reading reading = read(linkSourceID, now);
    const Today& today = reading.today;
    // Either count is enough: 30,000 requests with hardly any bytes reach the normal ceiling, and
    // so do 10 requests with 6,000,000,000 bytes.
    if (today.counts.requests < today.ceiling.requests && today.counts.bytes < today.ceiling.bytes) return false;
    const QString day = dayKey(now);
    bool say = false;
    {
        std::lock_guard guard(lock_);
        // Compared and set under one lock, so two threads that reach the ceiling together journal
        // it once.
        QString& said = said_[linkSourceID];
        if (said != day) {
            said = day;
            say = true;
        }
    }
    if (say)
        journal_(QStringLiteral("link.paused"), {{QStringLiteral("link"), reading.hash},
                                                 {QStringLiteral("requests"), today.counts.requests},
                                                 {QStringLiteral("mb"), today.counts.bytes / 1'000'000},
                                                 {QStringLiteral("raised"), today.raised}});
    return true;
}

void LinkTraffic::forget(const QString& linkSourceID) {
    std::lock_guard guard(lock_);
    // A batch that flush() has already taken is not affected and is still written.
    pending_.remove(linkSourceID);
    said_.remove(linkSourceID);
}

void LinkTraffic::forgetSaid(const QString& linkSourceID) {
    std::lock_guard guard(lock_);
    said_.remove(linkSourceID);
}

LinkTraffic::Count LinkTraffic::pending(const QString& linkSourceID) const {
    std::lock_guard guard(lock_);
    return pending_.value(linkSourceID);
}

}  // namespace sonark::links
