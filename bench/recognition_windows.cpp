// Time of the per-video work of a read beside the decoding itself: cutting and
// signing the windows of 5 minutes of sound fed in decoder-sized blocks, and
// the musicness score of the first 90 s (2,808 frames at 16 kHz).

#include "recognition/Musicness.h"
#include "recognition/WindowCutter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace sonark;

constexpr double kRate = 16000;

// Chords with a beat and some noise: enough peaks in every window that the
// engine does its full work. Made from a fixed seed.
std::vector<float> music(double seconds) {
    std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
    std::uint32_t seed = 2024;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double beat = std::exp(-8.0 * std::fmod(t, 0.5));
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.1;
        s[i] = float(0.2 * std::sin(2 * M_PI * 110 * t) * beat + 0.15 * std::sin(2 * M_PI * 440 * t) +
                     0.1 * std::sin(2 * M_PI * 660 * t + std::sin(t)) + noise);
    }
    return s;
}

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
