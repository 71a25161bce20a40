#pragma once

#include "foundation/concurrency/Clock.h"

#include <stop_token>

namespace sonark {

// Blocks until `seconds` of awake time have passed since the call. The wait
// looks at the clock at least once a second; when the machine slept more than
// Clock::sleepJump seconds in between, the count starts again, in full, from
// the waking. 0 or a negative number returns at once.
//
// Throws CancellationError, within the current step, when `stop` is requested
// (by default the stop token of the work this thread runs for, see
// currentStop()). Must not be called on the Qt main thread.
void sleepAwake(double seconds, std::stop_token stop);
void sleepAwake(double seconds);

// The same wait on a given clock, answering instead of throwing: true when the
// time has passed, false when `stop` was requested.
bool waitAwake(double seconds, std::stop_token stop, Clock& clock);

}  // namespace sonark
