#pragma once

#include "foundation/concurrency/Clock.h"
#include "scan/LiveLevels.h"

#include <QList>

#include <memory>
#include <mutex>

namespace sonark {

// The recent sound levels of one video being read: at most 32 entries, one per
// stretch of at least 0.02 s, each the loudest level of its stretch. The window
// reader calls add() for every decoded buffer (wrap it as the reader's Meter);
// the snapshot copies values() for the video's tile.
//
// add() takes the live strip's lock, releases it, then this meter's lock: the
// two are never held together.
class LevelMeter {
public:
    static constexpr int keep = 32;
    static constexpr double stretchSeconds = 0.02;

    explicit LevelMeter(bool remote, std::shared_ptr<LiveLevels> levels = LiveLevels::shared(),
                        std::shared_ptr<Clock> clock = Clock::shared());

    // A level: the root mean square of one decoded buffer. Safe from any thread.
    void add(float level);

    QList<float> values() const;
    // Awake seconds (the steady clock) when the newest entry was begun; 0
    // before any. A calendar clock set back would stall the stretches.
    double last() const;
    bool remote() const { return remote_; }

private:
    const bool remote_;
    const std::shared_ptr<LiveLevels> levels_;
    const std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    QList<float> values_;
    double last_ = 0;
};

}  // namespace sonark
