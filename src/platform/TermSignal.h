#pragma once

// SIGTERM read on a thread of its own (a signalfd), so that the request to end
// is heard even while the main thread is stuck. The signal must already be
// blocked in every thread (blocked first thing in main, before any thread
// starts); the reader then takes the process's SIGTERM and nothing else.
//
// On the first SIGTERM the callback runs on the reader thread, and the
// process ends with _exit(143) `grace` seconds later unless it ended by then.
// _exit, not exit: destructors run under a main thread that is still busy
// could crash and leave a false crash report behind. Later signals run the
// callback again but do not move the deadline.

#include <functional>

namespace sonark::termSignal {

inline constexpr double grace = 5.0;
inline constexpr int exitStatus = 143;  // 128 + SIGTERM, as the shell reports a run it ended

// Starts the reader once per process; it lives until the process ends. False
// when it runs already or the descriptor could not be made.
bool listen(std::function<void()> onTerm, double graceSeconds = grace);

}  // namespace sonark::termSignal
