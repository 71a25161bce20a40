/*
 * Waits on awake time in slices of at most one second; sleepAwake() turns the false of a stopped
 * wait into CancellationError.
 */
#include "foundation/concurrency/SleepAwake.h"

#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"
#include "foundation/concurrency/MainThreadCheck.h"

#include <algorithm>

namespace sonark {

bool waitAwake(double seconds, std::stop_token stop, Clock& clock) {
    expectOffMainThread("sleepAwake");
    double start = clock.awake();
    double lastSlept = clock.slept();
    for (;;) {
        const double remaining = start + seconds - clock.awake();
        if (!(remaining > 0))
            return true;
        if (!clock.sleep(std::min(1.0, remaining), stop))
            return false;
        const double slept = clock.slept();
        // In a 10 s wait, a long enough machine sleep noticed after 4 s moves the start to now, so
        // a full 10 s remain. lastSlept advances every turn, so one jump restarts the count once.
        if (slept - lastSlept > Clock::sleepJump)
            start = clock.awake();
        lastSlept = slept;
    }
}

void sleepAwake(double seconds, std::stop_token stop) {
    const auto clock = Clock::shared();
    if (!waitAwake(seconds, std::move(stop), *clock))
        throw CancellationError();
}

void sleepAwake(double seconds) { sleepAwake(seconds, currentStop()); }

}  // namespace sonark
