// What one time-limited call costs when nothing goes wrong: the overhead the
// kit adds to every guarded file-system check, sound read and fetch.

#include "foundation/concurrency/Probe.h"
#include "foundation/concurrency/Slots.h"
#include "foundation/concurrency/CancelHub.h"
#include "foundation/concurrency/WithTimeout.h"

#include <benchmark/benchmark.h>

using namespace sonark;

static void BM_WithTimeoutOnTheReadExecutor(benchmark::State& state) {
    auto hub = std::make_shared<CancelHub>();
    for (auto _ : state)
        benchmark::DoNotOptimize(withTimeout(30, {.on = Threads::read, .cancel = hub}, [] { return 1; }));
}
BENCHMARK(BM_WithTimeoutOnTheReadExecutor)->UseRealTime();

static void BM_RunWithAKey(benchmark::State& state) {
    const QString key = QStringLiteral("root:/mnt/bench");
    for (auto _ : state)
        benchmark::DoNotOptimize(run(4, key, [] { return true; }));
}
BENCHMARK(BM_RunWithAKey)->UseRealTime();

static void BM_RunRefusedKey(benchmark::State& state) {
    // A stuck key costs a lock and a look-up, nothing more.
    const QString key = QStringLiteral("root:/mnt/bench-stuck");
    {
        std::lock_guard guard(Probe::lock());
        Probe::Call stuck;
        stuck.markTimedOut(key);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(run(4, key, [] { return true; }));
}
BENCHMARK(BM_RunRefusedKey);

static void BM_SlotAcquireAndRelease(benchmark::State& state) {
    auto gate = Slots::make(4);
    auto hub = std::make_shared<CancelHub>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gate->acquire(hub, false));
        gate->release();
    }
}
BENCHMARK(BM_SlotAcquireAndRelease)->Threads(1)->Threads(8)->UseRealTime();
