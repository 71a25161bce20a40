#pragma once

#include "foundation/concurrency/Clock.h"

#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>

namespace sonark::dropbox {

// How often Dropbox refused requests (HTTP 429) in the last minute, and a
// pacer that spaces new requests while refusals are frequent: from 2 refusals
// at most one request every 0.15 s, from 5 one every 0.6 s. Times are awake
// seconds of the kit's clock, so a change of the calendar clock can neither
// stretch nor end the pacing. Any thread may call.
class DropboxBusy {
public:
    enum class Level { calm = 0, slow = 1, slowest = 2 };

    static constexpr double window = 60.0;
    static constexpr int slowFrom = 2;
    static constexpr int slowestFrom = 5;
    static constexpr double slowSpacing = 0.15;
    static constexpr double slowestSpacing = 0.6;

    // Without a clock, each call takes the kit's clock of the moment.
    explicit DropboxBusy(std::shared_ptr<Clock> clock = nullptr);
    static DropboxBusy& shared();

    // One refusal, at `now` (awake seconds); drops the hits a minute old.
    void noteRefusal(double now);
    void noteRefusal();
    // Returns once the caller may send: at once while calm, else after its
    // own slot, reserved before it sleeps. False when `stop` ended the sleep
    // (the slot is not given back).
    bool waitForSlot(std::stop_token stop = {});

    // Refusals h with h <= now and now − h < 60 s: 5 or more slowest, 2 or
    // more slow, else calm.
    Level level(double now) const;
    // Reserves the next slot at `now` and returns the seconds until it (0 while
    // calm, leaving the slot where it was).
    double reserveSlot(double now);

private:
    Level levelLocked(double now) const;
    std::shared_ptr<Clock> clock() const;

    std::shared_ptr<Clock> clock_;
    // Guards hits_ and nextSlot_; a leaf lock, never held across a sleep.
    mutable std::mutex lock_;
    std::deque<double> hits_;  // oldest first
    double nextSlot_ = -1e300;
};

}  // namespace sonark::dropbox
