/*
 * Waits for SIGTERM on a detached thread and runs a callback each time one is read. The first one
 * also starts a second detached thread that sleeps for the grace period and then ends the process.
 */
#include "platform/TermSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sonark::termSignal {

namespace termsignal {

std::atomic<bool> listening{false};

void sleepFor(double seconds) {
    // Splits the seconds for nanosleep: 2.5 becomes 2 s and 500000000 ns. An interrupted sleep
    // writes the rest back into `left`, so the loop continues instead of starting over.
    timespec left{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace termsignal

bool listen(std::function<void()> onTerm, double graceSeconds) {
    // The exchange tests and claims in one step, so two threads calling at once cannot both start
    // a reader.
    if (termsignal::listening.exchange(true)) return false;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // A signalfd delivers only blocked signals; unblocked, SIGTERM would take its default action
    // and end the process. Threads started from here inherit the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (fd < 0) {
        // Gives the claim back, so a later call can try again.
        termsignal::listening = false;
        return false;
    }
    // Never joined: it must outlive main's return, so that a quit stuck in
    // the destructors still ends at the deadline.
    std::thread([fd, onTerm = std::move(onTerm), graceSeconds] {
        ::prctl(PR_SET_NAME, "sonark-term");
        bool deadlineSet = false;
        while (true) {
            signalfd_siginfo info{};
            const ssize_t n = ::read(fd, &info, sizeof info);
            if (n != ssize_t(sizeof info)) {
                if (n < 0 && errno == EINTR) continue;
                return;
            }
            if (onTerm) onTerm();
            if (deadlineSet) continue;
            deadlineSet = true;
            // Sleeping on its own thread leaves the reader free for further signals.
            std::thread([graceSeconds] {
                termsignal::sleepFor(graceSeconds);
                ::_exit(exitStatus);
            }).detach();
        }
    }).detach();
    return true;
}

}  // namespace sonark::termSignal
