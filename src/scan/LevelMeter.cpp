#include "scan/LevelMeter.h"

#include <algorithm>
#include <utility>

namespace sonark {

LevelMeter::LevelMeter(bool remote, std::shared_ptr<LiveLevels> levels, std::shared_ptr<Clock> clock)
    : remote_(remote), levels_(std::move(levels)), clock_(std::move(clock)) {}

void LevelMeter::add(float level) {
    levels_->noteLevel(clock_->awake(), level, remote_);
    const double now = clock_->awake();
    std::lock_guard lock(lock_);
    if (now - last_ < stretchSeconds && !values_.isEmpty()) {
        values_.last() = std::max(values_.last(), level);
        return;
    }
    values_.append(level);
    if (values_.size() > keep) values_.remove(0, values_.size() - keep);
    last_ = now;
}

QList<float> LevelMeter::values() const {
    std::lock_guard lock(lock_);
    // A copy of its own, made under the lock. A list sharing the buffer would
    // leave add()'s copy-on-write test (a relaxed read of the share count) on
    // the reader's thread unordered with the snapshot's reads on another.
    return QList<float>(values_.cbegin(), values_.cend());
}

double LevelMeter::last() const {
    std::lock_guard lock(lock_);
    return last_;
}

}  // namespace sonark
