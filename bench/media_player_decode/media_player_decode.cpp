// How fast the player's engine turns 4K H.264 into pictures for a 960x540
// view: decoding on 2 or 4 frame threads, then libswscale to BGRA. The movie
// (2 s at 30 fps, x264 ultrafast, a noisy half so the stream is as heavy as
// real footage) is written at start into a temporary folder.

#include "media/PlayerEngine.h"
#include "media/testing/ManualSteadyClock.h"
#include "media/testing/MediaFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr double movieSeconds = 2;
constexpr int movieFrames = 60;

// The temporary folder, removed at exit (a plain array: it outlives the
// static strings that exit handlers may run after).
char movieFolder[] = "/tmp/sonark-player-bench-XXXXXX";

const std::string& folder() {
    static const std::string made = [] {
        if (!mkdtemp(movieFolder)) std::abort();
        std::atexit([] { std::filesystem::remove_all(movieFolder); });
        return std::string(movieFolder);
    }();
    return made;
}

// `noisy`: the bottom half is noise, as heavy as grainy footage; else grey
// (as light as a still scene).
std::string movie4k(bool noisy) {
    const std::string p = folder() + (noisy ? "/uhd-noise.mov" : "/uhd-grey.mov");
    if (std::filesystem::exists(p)) return p;
    sonark::test::MediaFixtures::MovieLayout layout;
    layout.width = 3840;
    layout.height = 2160;
    layout.seconds = movieSeconds;
    layout.noise = noisy;
    sonark::test::MediaFixtures::writeVideo(p, layout);
    return p;
}

void BM_DecodeAndConvert4k(benchmark::State& state) {
    const std::string path = movie4k(state.range(1) != 0);
    for (auto _ : state) {
        sonark::PlayerEngine::Options options;
        options.clock = std::make_shared<sonark::test::ManualSteadyClock>();
        options.frameThreads = static_cast<int>(state.range(0));
        options.viewWidth = 960;
        options.viewHeight = 540;
        options.readAhead = 10 * movieSeconds;  // the whole movie, as fast as it decodes
        sonark::PlayerEngine engine(std::make_shared<sonark::FileByteInput>(path), options);
        while (engine.bufferedUntil() < engine.duration())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        engine.close();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(movieFrames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndConvert4k)->ArgsProduct({{2, 4}, {0, 1}})->ArgNames({"threads", "noise"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
