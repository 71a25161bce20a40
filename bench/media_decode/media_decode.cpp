// How fast a 10-minute movie's AAC sound (48 kHz stereo) becomes 16 kHz mono
// float: through the media layer (Audio::decode, what the reference side and
// the window reader do per file) and through the ffmpeg command asked for the
// same output. Reports seconds of audio decoded per second of wall time.
// The ffmpeg command (Debian package "ffmpeg") is only needed for the second
// figure; without it that benchmark reports an error and the first still runs.
#include "media/Audio.h"
#include "media/testing/MediaFixtures.h"
#include "../MovieShelf.h"
#include "../FfmpegCommand.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using sonark::test::MediaFixtures;

constexpr double kMovieSeconds = 600;  // the 10-minute movie of the acceptance list

// The movie, made once per run in a private temporary folder and removed at exit.
class Movie {
public:
    Movie() {
        path_ = scratch_.path() + "/movie.mp4";
        // A chord with a little noise: the AAC encoder has real work, as with music.
        auto sound = MediaFixtures::chord({220, 277.2, 329.6, 440}, kMovieSeconds, 48000, 2, 0.5f);
        const auto hiss = MediaFixtures::noise(kMovieSeconds, 48000, 2, 0.05f);
        for (std::size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] += hiss.samples[i];
        MediaFixtures::writeMovie(path_, kMovieSeconds, {sound});
    }
    const std::string& path() const { return path_; }

private:
    sonark::bench::ScratchFolder scratch_;
    std::string path_;
};

const Movie& movie() {
    static const Movie m;
    return m;
}

void report(benchmark::State& state) {
    state.counters["audio_s_per_s"] =
        benchmark::Counter(kMovieSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SonarkDecode16kMono(benchmark::State& state) {
    const std::string& path = movie().path();
    for (auto _ : state) {
        auto samples = sonark::Audio::decode(path, std::nullopt);
        if (!samples) {
            state.SkipWithError("no sound decoded");
            return;
        }
        benchmark::DoNotOptimize(samples->data());
    }
    report(state);
}
BENCHMARK(BM_SonarkDecode16kMono)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ffmpeg -i movie.mp4 -map 0:a:0 -ac 1 -ar 16000 -f f32le -c:a pcm_f32le /dev/null
void BM_FfmpegCommand16kMono(benchmark::State& state) {
    const std::string& path = movie().path();
    sonark::bench::timeFfmpeg(state, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-map", "0:a:0", "-ac", "1",
                                      "-ar", "16000", "-c:a", "pcm_f32le", "-f", "f32le", "/dev/null"});
    report(state);
}
BENCHMARK(BM_FfmpegCommand16kMono)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
