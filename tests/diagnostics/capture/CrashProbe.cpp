// A small program that installs the crash capture into a given folder and
// then dies the way it is told, so the tests can watch a real death:
//   sonark_crash_probe FOLDER null|abort|throw|fpe|thread-null
//   sonark_crash_probe FOLDER hang BLOCK_MS THRESHOLD_S
// The hang mode runs the hang watchdog instead: the main thread beats every
// 50 ms, blocks for BLOCK_MS, beats for another second and exits with 0.
// Run it with the sanitizers' own handlers for these signals off (the tests
// set ASAN_OPTIONS), so that the capture's handler is the one that runs.

#include "platform/CrashCapture.h"
#include "platform/HangWatchdog.h"

#include <pthread.h>
#include <time.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <chrono>
#include <thread>

namespace {

volatile int* volatile nowhere = nullptr;

// The store through null the tests expect to find as the faulting function.
__attribute__((noinline, no_sanitize("undefined", "address"))) void probeWriteThroughNull() {
    *nowhere = 42;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void probeThrowUncaught() {
    throw std::runtime_error("/home/someone/Private/secret.txt could not be read");
}

__attribute__((noinline)) void probeAbort() {
    std::abort();
}

__attribute__((noinline)) void probeRaiseFpe() {
    ::raise(SIGFPE);
    asm volatile("" ::: "memory");
}

// The function the hang tests expect to find in the samples.
__attribute__((noinline)) void probeBlockMainThread(long milliseconds) {
    struct timespec until {};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += (milliseconds % 1000) * 1'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        ++until.tv_sec;
        until.tv_nsec -= 1'000'000'000;
    }
    // The samples interrupt the sleep; it goes on to the same end.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    asm volatile("" ::: "memory");
}

int probeHang(const char* folder, long blockMs, double threshold) {
    sonark::HangWatchdog watchdog(QString::fromLocal8Bit(folder), {"1.2.3", "45", "Debian GNU/Linux 12 (6.1.0)", 0},
                                  threshold);
    if (!watchdog.start()) return 3;
    auto beatFor = [&](int milliseconds) {
        for (int i = 0; i < milliseconds / 50; ++i) {
            watchdog.beat();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        watchdog.beat();
    };
    beatFor(400);
    probeBlockMainThread(blockMs);
    beatFor(1000);
    watchdog.stop();
    return 0;
}

void probeFaultOnThread() {
    std::thread worker([] {
        ::pthread_setname_np(::pthread_self(), "probe-worker");
        probeWriteThroughNull();
    });
    worker.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sonark_crash_probe FOLDER MODE\n");
        return 2;
    }
    ::pthread_setname_np(::pthread_self(), "probe-main");
    if (std::strcmp(argv[2], "hang") == 0 && argc == 5) return probeHang(argv[1], std::atol(argv[3]), std::atof(argv[4]));
    sonark::CrashCapture::Header header;
    header.launched = 1765000000;
    header.version = "1.2.3";
    header.build = "45";
    header.system = "Debian GNU/Linux 12 (6.1.0)";
    header.mode = "tests";
    if (!sonark::CrashCapture::install(QString::fromLocal8Bit(argv[1]), header)) return 3;

    const char* mode = argv[2];
    if (std::strcmp(mode, "null") == 0) probeWriteThroughNull();
    else if (std::strcmp(mode, "abort") == 0) probeAbort();
    else if (std::strcmp(mode, "throw") == 0) probeThrowUncaught();
    else if (std::strcmp(mode, "fpe") == 0) probeRaiseFpe();
    else if (std::strcmp(mode, "thread-null") == 0) probeFaultOnThread();
    else return 2;
    return 0;
}
