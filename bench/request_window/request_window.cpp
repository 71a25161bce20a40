// What the request window costs its callers when Dropbox answers at once.
//
// BM_AcquireAndFinish: acquire-and-finish pairs per second through one window
// from 8, 32 and 96 threads. The window runs on a clock a million times faster
// than real time, so that its token bucket (4 × w tokens per second of its
// clock) and its epochs never hold the pairs back and w sits at its ceiling
// of 96: what is measured is the lock, the line of waiters and their wakes,
// and the governor's bookkeeping at every finish.
//
// BM_GovernorStep: the governor's step after a finish (the 90th percentile of
// the last 5 s and of the epoch) with a minute of answers kept, at 100 and 500
// answers per second: its statistics are linear scans and a sort.

#include "dropbox/RequestWindow.h"

#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/SettingsStore.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace sonark;
using namespace sonark::dropbox;

namespace {

// Budget notes go to a data folder of this run, never the user's.
struct BenchFolder {
    BenchFolder() { AppPaths::declareProcess(AppPaths::Mode::tests); }
    ~BenchFolder() {
        journalFlush();
        QDir(MacPaths::base()).removeRecursively();
    }
};

class RacingClock final : public Clock {
public:
    static constexpr double speed = 1e6;

    double awake() const override {
        return speed * std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    double wall() const override { return awake(); }
    double slept() const override { return 0; }
    bool sleep(double seconds, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        if (seconds <= 0) return true;
        std::mutex lock;
        std::condition_variable_any woken;
        std::unique_lock guard(lock);
        woken.wait_for(guard, stop, std::chrono::duration<double>(seconds / speed), [] { return false; });
        return !stop.stop_requested();
    }
};

RequestWindow& sharedWindow() {
    static BenchFolder folder;
    static auto* window =
        new RequestWindow({std::make_shared<RacingClock>(), std::make_shared<MemorySettingsStore>(), std::nullopt});
    return *window;
}

void BM_AcquireAndFinish(benchmark::State& state) {
    RequestWindow& window = sharedWindow();
    // A quarter of the callers plan, the others fetch.
    const auto kind = state.thread_index() % 4 == 0 ? RequestWindow::Kind::plan : RequestWindow::Kind::fetch;
    for (auto _ : state) {
        window.acquire(kind);
        window.finish(kind, 80.0);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) state.counters["w"] = window.window();
}
BENCHMARK(BM_AcquireAndFinish)->Threads(8)->Threads(32)->Threads(96)->UseRealTime();

void BM_GovernorStep(benchmark::State& state) {
    const int perSecond = int(state.range(0));
    Governor gov(0);
    double now = 0;
    for (; now < 60; now += 1.0 / perSecond) gov.noteAnswer(80 + double(int(now * 1000) % 400), now);
    for (auto _ : state) {
        gov.saturated = true;
        benchmark::DoNotOptimize(gov.step(now));
        gov.epochStart = now - 2;  // every step ends an epoch of 2 s
        gov.w = 24;
    }
    state.counters["answers"] = double(gov.answers.size());
}
BENCHMARK(BM_GovernorStep)->Arg(100)->Arg(500);

}  // namespace
