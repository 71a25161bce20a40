// Time of the per-video work of a read beside the decoding itself: cutting and
// signing the windows of 5 minutes of sound fed in decoder-sized blocks, and
// the musicness score of the first 90 s (2,808 frames at 16 kHz).

#include "core/AnalysisRate.h"
#include "media/testing/MusicSynth.h"
#include "recognition/Musicness.h"
#include "recognition/WindowCutter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace sonark;

constexpr double kRate = analysisRate;

// A song of the shared synthesiser: enough peaks in every window that the
// engine does its full work. Made from a fixed seed.
std::vector<float> music(double seconds) { return test::render(test::makeSong(2024, seconds)); }

void BM_CutFiveMinutes(benchmark::State& state) {
    static const std::vector<float> sound = music(300);
    const std::size_t block = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        WindowCutter cutter(300);
        for (std::size_t at = 0; at < sound.size(); at += block)
            cutter.append(std::span<const float>(sound).subspan(at, std::min(block, sound.size() - at)));
        benchmark::DoNotOptimize(cutter.finish(300));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sound.size()));
}
BENCHMARK(BM_CutFiveMinutes)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_MusicnessNinetySeconds(benchmark::State& state) {
    static const std::vector<float> sound = music(90);
    for (auto _ : state)
        benchmark::DoNotOptimize(musicnessScore(sound.data(), static_cast<std::int64_t>(sound.size()), kRate));
}
BENCHMARK(BM_MusicnessNinetySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
