#pragma once

#include <signal.h>

namespace sonark {

// SIGINT and SIGTERM, the signals that ask the program to stop: blocked in
// every thread and taken by one reader (a signalfd or sigtimedwait), so that
// no worker thread dies of Ctrl-C.
inline sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace sonark
