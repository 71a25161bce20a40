// Time of the per-video work of a read beside the decoding itself: cutting and
// signing the windows of 5 minutes of sound fed in decoder-sized blocks, and
// the musicness score of the first 90 s (2,808 frames at 16 kHz). Beside the
// cutter, which signs its windows in one pass, the same windows each signed
// alone. With SONARK_BENCH_SOUND naming a file of 16 kHz mono 32-bit floats
// (ffmpeg -ac 1 -ar 16000 -f f32le), both run on that sound as well.

#include "core/AnalysisRate.h"
#include "media/testing/MusicSynth.h"
#include "recognition/Musicness.h"
#include "recognition/WindowCutter.h"

#include <benchmark/benchmark.h>

#include "signature/SignatureGenerator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

// The windows the cutter makes, each signed alone, as the cutter did before it
// signed in one pass: the musicness score is left out.
void signEachAlone(const std::vector<float>& sound) {
    const auto total = static_cast<std::int64_t>(sound.size());
    for (std::int64_t start = 0; start < total; start += WindowCutter::hop) {
        const std::int64_t length = std::min(total - start, WindowCutter::win);
        if (length < WindowCutter::minLen) break;
        benchmark::DoNotOptimize(SignatureGenerator::sign(std::span<const float>(sound).subspan(
            static_cast<std::size_t>(start), static_cast<std::size_t>(length))));
    }
}

void BM_SignEachWindowAloneFiveMinutes(benchmark::State& state) {
    static const std::vector<float> sound = music(300);
    for (auto _ : state) signEachAlone(sound);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sound.size()));
}
BENCHMARK(BM_SignEachWindowAloneFiveMinutes)->Unit(benchmark::kMillisecond);

// Real recorded sound, when given.
const std::vector<float>& given() {
    static const std::vector<float> sound = [] {
        std::vector<float> out;
        const char* path = std::getenv("SONARK_BENCH_SOUND");
        if (!path) return out;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return out;
        out.resize(static_cast<std::size_t>(in.tellg()) / sizeof(float));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
        return out;
    }();
    return sound;
}

void BM_CutGivenSound(benchmark::State& state) {
    const std::vector<float>& sound = given();
    if (sound.empty()) {
        state.SkipWithError("SONARK_BENCH_SOUND names no sound");
        return;
    }
    for (auto _ : state) {
        WindowCutter cutter(static_cast<double>(sound.size()) / kRate);
        for (std::size_t at = 0; at < sound.size(); at += 4096)
            cutter.append(std::span<const float>(sound).subspan(at, std::min<std::size_t>(4096, sound.size() - at)));
        benchmark::DoNotOptimize(cutter.finish(0));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sound.size()));
}
BENCHMARK(BM_CutGivenSound)->Unit(benchmark::kMillisecond);

void BM_SignEachWindowAloneGivenSound(benchmark::State& state) {
    const std::vector<float>& sound = given();
    if (sound.empty()) {
        state.SkipWithError("SONARK_BENCH_SOUND names no sound");
        return;
    }
    for (auto _ : state) signEachAlone(sound);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sound.size()));
}
BENCHMARK(BM_SignEachWindowAloneGivenSound)->Unit(benchmark::kMillisecond);

void BM_MusicnessNinetySeconds(benchmark::State& state) {
    static const std::vector<float> sound = music(90);
    for (auto _ : state)
        benchmark::DoNotOptimize(musicnessScore(sound.data(), static_cast<std::int64_t>(sound.size()), kRate));
}
BENCHMARK(BM_MusicnessNinetySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
