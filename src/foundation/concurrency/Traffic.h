#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace sonark {

// The playback hold: while a clip plays from Dropbox, its reads come before
// the scan's Dropbox fetches, the sound backfill and Dropbox thumbnails. The
// hold is one moment, holdUntil, on the kit's steady clock (Clock::awake), so
// a calendar clock set back or forward neither stretches nor ends it. It is
// active while now is earlier; no timer ends it.
class Traffic {
public:
    // A hold lasts this long after its last start, and lingers this long after
    // an end.
    static constexpr double holdSeconds = 600;
    static constexpr double lingerSeconds = 3;

    // Connections the Dropbox fetch pool holds for scan fetches, and fetches
    // waiting for one; read under the pool's own lock, never under ours.
    using PoolCounts = std::function<std::pair<int, int>()>;

    static Traffic& shared();

    // Starts or renews the hold for holdSeconds; only a start from no active
    // hold journals "dropbox.playHold" on=yes with the pool's counts.
    void startPlayHold();
    // An active hold ends lingerSeconds from now, journaled "dropbox.playHold"
    // on=no; without an active hold nothing happens.
    void endPlayHold();

    // Whether the hold is active now.
    bool active() const;
    // Seconds of the steady clock (Clock::awake) until which it holds; -inf
    // when no hold was ever set.
    double holdUntil() const;
    // Seconds left of the hold now; 0 when it is not active.
    double remaining() const;

    // The fetch pool installs its counts (none: 0 and 0).
    void setPoolCounts(PoolCounts counts);

    // Tests: forget every hold.
    void reset();

private:
    mutable std::mutex lock_;
    double holdUntil_;
    PoolCounts poolCounts_;

public:
    Traffic();
};

}  // namespace sonark
