// The movie index reader on long tables. `sampleRanges` of a 4-second window
// near the end of a 2-hour movie with one sample per chunk (30 frames a second
// with a sync sample every 30, and 48 kHz AAC: 553,500 chunks), per sample as
// a moment cut asks and per chunk run as a playback update asks (up to six
// such calls each), and `keyframe` there; then `chunkTimes` of a moov of
// 12,000,000 chunks (the 48 MiB limit of an index at 4 bytes a chunk), of one
// track and of two interleaved tracks. Each run reports the time and the peak
// resident memory the call added (VmHWM after resetting it, less the resident
// memory before).
#include "media/movie/MovieIndex.h"
#include "media/testing/IndexMoov.h"

#include "../PeakMemory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

namespace MI = sonark::MovieIndex;
using sonark::test::IndexMovie;
using sonark::test::IndexTrak;
using Moov = std::vector<std::uint8_t>;

constexpr std::uint32_t kFrames = 2 * 3600 * 30;              // 216,000
constexpr std::uint32_t kSoundFrames = 2 * 3600 * 48'000 / 1024;  // 337,500
constexpr std::uint32_t kBigChunks = 12'000'000;

using sonark::bench::resetPeakKb;
using sonark::bench::statusKb;

struct TwoHours {
    Moov moov;
    std::int64_t length = 0;
};

// Pictures of 20-60 kB and sound frames of 250-400 bytes, each a chunk of its
// own, interleaved in the file as a camera writes them.
const TwoHours& twoHours() {
    static const TwoHours movie = [] {
        IndexTrak video;
        video.scale = 30'000;
        video.stts = {{kFrames, 1000}};
        video.stss.emplace();
        for (std::uint32_t n = 1; n <= kFrames; n += 30) video.stss->push_back(n);
        video.ctts = std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kFrames, 2000}};
        video.edits = {{7'200'000, 2000}};
        video.sizes.resize(kFrames);
        for (std::uint32_t i = 0; i < kFrames; ++i)
            video.sizes[i] = i % 30 == 0 ? 60'000 : 20'000 + (i * 2654435761u >> 20) % 10'000;
        IndexTrak sound;
        sound.handler = "soun";
        sound.scale = 48'000;
        sound.stts = {{kSoundFrames, 1024}};
        sound.edits = {{7'200'000, 1024}};
        sound.sizes.resize(kSoundFrames);
        for (std::uint32_t i = 0; i < kSoundFrames; ++i) sound.sizes[i] = 250 + (i * 2654435761u >> 24) % 150;
        const std::uint64_t at = sonark::test::interleaveChunks(video, sound, 48);
        IndexMovie m;
        m.scale = 1000;
        m.duration = 7'200'000;
        m.traks = {video, sound};
        return TwoHours{sonark::test::indexMoov(m), static_cast<std::int64_t>(at)};
    }();
    return movie;
}

// 12,000,000 one-sample chunks: of one track, or split between two tracks
// whose chunks alternate in the file.
const Moov& bigMoov(bool interleaved) {
    static const auto make = [](bool two) {
        const std::uint32_t perTrack = two ? kBigChunks / 2 : kBigChunks;
        IndexMovie m;
        for (int t = 0; t < (two ? 2 : 1); ++t) {
            IndexTrak trak;
            trak.handler = t == 0 ? "vide" : "soun";
            trak.stts = {{perTrack, 20}};
            trak.sampleSize = 300;
            trak.sampleCount = perTrack;
            trak.stco.emplace(perTrack);
            for (std::uint32_t i = 0; i < perTrack; ++i)
                (*trak.stco)[i] = two ? 48 + (std::uint64_t{i} * 2 + t) * 300 : 48 + std::uint64_t{i} * 300;
            m.traks.push_back(std::move(trak));
        }
        return sonark::test::indexMoov(m);
    };
    static const Moov one = make(false);
    static const Moov two = make(true);
    return interleaved ? two : one;
}

template <typename Call>
void measure(benchmark::State& state, Call&& call) {
    std::int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = resetPeakKb();
        state.ResumeTiming();
        call();
        state.PauseTiming();
        peak = std::max(peak, statusKb("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peak_added_MB"] = static_cast<double>(peak) / 1024.0;
}

void rangesNearTheEnd(benchmark::State& state, bool wholeChunks) {
    const TwoHours& movie = twoHours();
    std::size_t ranges = 0;
    measure(state, [&] {
        const auto r = MI::sampleRanges(movie.moov, 8, movie.length, wholeChunks, 7180, 7184);
        ranges = r.size();
        benchmark::DoNotOptimize(r.data());
    });
    state.counters["ranges"] = static_cast<double>(ranges);
    state.counters["moov_MB"] = static_cast<double>(movie.moov.size()) / 1e6;
}

void BM_rangesPerSampleNearEnd2h(benchmark::State& state) { rangesNearTheEnd(state, false); }
void BM_rangesPerChunkNearEnd2h(benchmark::State& state) { rangesNearTheEnd(state, true); }

void BM_keyframeNearEnd2h(benchmark::State& state) {
    const TwoHours& movie = twoHours();
    measure(state, [&] { benchmark::DoNotOptimize(MI::keyframe(movie.moov, 8, movie.length, 7183.5)); });
}

void chunkTimesOf(benchmark::State& state, bool interleaved) {
    const Moov& moov = bigMoov(interleaved);
    std::size_t chunks = 0;
    measure(state, [&] {
        const MI::ChunkTimes times = MI::chunkTimes(moov, 8);
        chunks = times.offsets.size();
        benchmark::DoNotOptimize(times.seconds.data());
    });
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["moov_MB"] = static_cast<double>(moov.size()) / 1e6;
}

void BM_chunkTimes12M(benchmark::State& state) { chunkTimesOf(state, false); }
void BM_chunkTimes12MInterleaved(benchmark::State& state) { chunkTimesOf(state, true); }

BENCHMARK(BM_rangesPerSampleNearEnd2h)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_rangesPerChunkNearEnd2h)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_keyframeNearEnd2h)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_chunkTimes12M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_chunkTimes12MInterleaved)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
