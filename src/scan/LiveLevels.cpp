/*
 * Collects levels and piece counts into timed columns under one mutex. The two writers first roll
 * the open column through closeIfDue and then change it, so what they note goes into the column
 * open at their own `now`. Readers get copies made under the same lock.
 */
#include "scan/LiveLevels.h"

#include <algorithm>

namespace sonark {

const std::shared_ptr<LiveLevels>& LiveLevels::shared() {
    static const std::shared_ptr<LiveLevels> levels = std::make_shared<LiveLevels>();
    return levels;
}

void LiveLevels::reset() {
    std::lock_guard lock(lock_);
    ring_.clear();
    current_ = Column{};
}

void LiveLevels::countPiece(double now) {
    std::lock_guard lock(lock_);
    closeIfDue(now);
    current_.pieces += 1;
}

void LiveLevels::noteLevel(double now, float level, bool remote) {
    std::lock_guard lock(lock_);
    closeIfDue(now);
    float& channel = remote ? current_.remote : current_.local;
    channel = std::max(channel, level);
}

QList<LiveLevels::Column> LiveLevels::ring() const {
    std::lock_guard lock(lock_);
    return ring_;
}

LiveLevels::Column LiveLevels::current() const {
    std::lock_guard lock(lock_);
    return current_;
}

QList<LiveLevels::Column> LiveLevels::snapshot() const {
    QList<Column> copy;
    // Room for a full ring plus the open column, reserved before locking so that this allocation
    // doesn't hold up the writers.
    copy.reserve(ringSize + 1);
    std::lock_guard lock(lock_);
    // Element by element: a copy sharing the ring's buffer would leave the
    // writers' copy-on-write checks racing with this thread's reads.
    for (const Column& column : ring_) copy.append(column);
    copy.append(current_);
    return copy;
}

void LiveLevels::closeIfDue(double now) {
    // With a column opened at 10.00, a call at 10.03 leaves it open; one at 12.00 closes it and
    // opens the next at 12.00.
    if (now - current_.at < columnSeconds) return;
    if (current_.at > 0) {
        ring_.append(current_);
        if (ring_.size() > ringSize) ring_.remove(0, ring_.size() - ringSize);
    }
    current_ = Column{0, 0, now, 0};
}

}  // namespace sonark
