/*
 * Turns a process signal into a cooperative stop: the calling thread polls for signals while a
 * worker runs, and only the first one counts.
 */
#include "tool/commands/StoppableRun.h"

#include "foundation/concurrency/CurrentStop.h"
#include "platform/StopSignals.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <exception>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace sonark::tool {

int runStoppably(const std::function<void(std::stop_token)>& work) {
    const sigset_t stops = stopSignals();
    sigset_t before;
    // Blocked before the worker starts, so only this thread takes them.
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    std::stop_source stop;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            const CurrentStopBinding bound(stop.get_token());
            work(stop.get_token());
        } catch (...) {
            // An exception leaving the thread function would end the process; join makes this
            // write visible to the caller.
            failure = std::current_exception();
        }
        finished = true;
    });
    int signal = 0;
    // Each wait ends after 50 ms at the latest, so finished is looked at again without any signal.
    while (!finished) {
        const timespec tick{0, 50'000'000};
        const int got = sigtimedwait(&stops, nullptr, &tick);
        if (got > 0 && signal == 0) {
            signal = got;
            stop.request_stop();
        }
    }
    worker.join();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // A signal outranks a failure, which the stop itself may have caused.
    if (signal != 0) return signal;
    if (failure) std::rethrow_exception(failure);
    return 0;
}

}  // namespace sonark::tool
