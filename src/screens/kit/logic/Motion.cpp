/*
 * Keeps one process-wide switch, on until setEnabled changes it, which duration reads afresh at
 * each call.
 */
#include "screens/kit/logic/Motion.h"

#include <atomic>

namespace sonark::kit::motion {

namespace {
std::atomic<bool> motionOn{true};
}

bool enabled() {
    return motionOn.load(std::memory_order_relaxed);
}

void setEnabled(bool on) {
    motionOn.store(on, std::memory_order_relaxed);
}

int duration(int ms) {
    return enabled() ? ms : 0;
}

}  // namespace sonark::kit::motion
