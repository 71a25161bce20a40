// Time of the reference side of one track, as the import makes it: the
// whole-track fingerprint, the six probes, and the six speed, stretch and
// pitch copies (each rendered, then signed), for a track of 4 minutes made
// from a seed (src/media/testing/MusicSynth.h). Copies dominate: four of the six
// go through the time-pitch renderer.

#include "recognition/FingerprintReference.h"
#include "recognition/ProbeMaker.h"
#include "recognition/VariantMaker.h"

#include "media/testing/MusicSynth.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace sonark;

// A typical catalog track lasts 3 to 5 minutes.
constexpr double kTrackSeconds = 240;

const std::vector<float>& track() {
    static const std::vector<float> sound = test::render(test::makeSong(2024, kTrackSeconds));
    return sound;
}

void BM_ReferenceFingerprint(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Fingerprint::referenceFromBuffer(track()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceFingerprint)->Unit(benchmark::kMillisecond);

void BM_Probes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Probes::make(track()));
}
BENCHMARK(BM_Probes)->Unit(benchmark::kMillisecond);

// One copy of each effect kind: resampling, then the time-pitch renderer.
void BM_RenderCopy(benchmark::State& state) {
    const Variants::Row& row = Variants::rows()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(Variants::render(track(), row.family, row.rate, row.pitch));
}
BENCHMARK(BM_RenderCopy)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_AllSixCopies(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Variants::make(track()));
}
BENCHMARK(BM_AllSixCopies)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
