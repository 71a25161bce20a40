#pragma once

// A steady clock that moves only when the test says so, for the player's
// engine: its playhead follows this clock when no sound output pulls.

#include "media/PlayerEngine.h"

#include <atomic>

namespace sonark::test {

class ManualSteadyClock final : public SteadyClock {
public:
    explicit ManualSteadyClock(double start = 100) : now_(start) {}
    double now() const override { return now_.load(); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

private:
    std::atomic<double> now_;
};

}  // namespace sonark::test
