// How long one still picture takes from a freshly opened movie, for four
// kinds of footage, through the media layer (VideoFrames, one decoder thread,
// an exact grab fitted into 360 x 360 grey) and through the ffmpeg command
// asked for the same picture (`ffmpeg -threads 1 -ss T -i F -frames:v 1`,
// scaled the same way); how long a movie's facts take and how many bytes
// they read; and the peaks of a 120 s window of sound.
// The ffmpeg command (Debian package "ffmpeg") is only needed for its own
// figures; without it those benchmarks report an error and the others run.
#include "media/VideoFacts.h"
#include "media/VideoFrames.h"
#include "media/Waveform.h"
#include "media/testing/MediaFixtures.h"
#include "../FfmpegCommand.h"
#include "../MovieShelf.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using sonark::test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;

struct Kind {
    const char* name;
    Layout layout;
    double at;  // a time late in a run of frames: the grab decodes most of it
};

Layout layout(int w, int h, int fps, int gop, double seconds, Layout::Codec codec = Layout::Codec::h264) {
    return sonark::bench::noisyMovie(w, h, fps, gop, seconds, "mp4", codec);
}

// 848x480 at 30 fps with a keyframe every 250 frames (8.3 s); 1080p with one
// a second; 4K 10-bit HEVC as phones record it, a keyframe a second; 1080p60
// with one every 600 frames (10 s).
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"480p_gop250", layout(848, 480, 30, 250, 12), 8.0},
        {"1080p_gop30", layout(1920, 1080, 30, 30, 4), 2.9},
        {"4k_hevc10_gop30", layout(3840, 2160, 30, 30, 2, Layout::Codec::hevc10), 0.9},
        {"1080p60_gop600", layout(1920, 1080, 60, 600, 11), 9.9},
    };
    return all;
}

// The movies, made once per run in a private temporary folder removed at exit.
class Shelf {
public:
    const std::string& movie(const Kind& k) {
        auto it = made_.find(k.name);
        if (it != made_.end()) return it->second;
        const std::string path = scratch_.path() + "/" + k.name + ".mp4";
        MediaFixtures::writeVideo(path, k.layout);
        return made_[k.name] = path;
    }
    const std::string& sound() {
        if (sound_.empty()) {
            sound_ = scratch_.path() + "/sound.m4a";
            auto s = MediaFixtures::chord({220, 277.2, 329.6}, 130, 44100, 2, 0.4f);
            const auto hiss = MediaFixtures::noise(130, 44100, 2, 0.05f);
            for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] += hiss.samples[i];
            MediaFixtures::writeAudio(sound_, s, MediaFixtures::Kind::m4a);
        }
        return sound_;
    }

private:
    sonark::bench::ScratchFolder scratch_;
    std::map<std::string, std::string> made_;
    std::string sound_;
};

Shelf& shelf() {
    static Shelf s;
    return s;
}

// Bytes this process has read through system calls so far.
std::int64_t bytesRead() { return MediaFixtures::processBytesRead(); }

void BM_Grab(benchmark::State& state) {
    const Kind& k = kinds()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(k.name);
    const std::string& path = shelf().movie(k);
    double decoded = 0;
    for (auto _ : state) {
        sonark::VideoFrames frames(path, {}, 1);
        sonark::VideoFrames::Grab g;
        g.at = k.at;
        auto p = frames.grab(g);
        if (!p) {
            state.SkipWithError("no picture");
            return;
        }
        decoded += p->framesDecoded;
        benchmark::DoNotOptimize(p->data.data());
    }
    state.counters["frames_decoded"] = decoded / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Grab)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ffmpeg -threads 1 -ss T -i F -frames:v 1 -vf scale=...:flags=area -pix_fmt gray -f rawvideo -y /dev/null
void BM_FfmpegGrab(benchmark::State& state) {
    const Kind& k = kinds()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(k.name);
    const std::string& path = shelf().movie(k);
    const std::string at = std::to_string(k.at);
    sonark::bench::timeFfmpeg(state, {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-ss", at, "-i", path,
                                      "-frames:v", "1", "-vf",
                                      "scale=360:360:force_original_aspect_ratio=decrease:flags=area", "-pix_fmt",
                                      "gray", "-f", "rawvideo", "-y", "/dev/null"});
}
BENCHMARK(BM_FfmpegGrab)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Facts(benchmark::State& state) {
    const Kind& k = kinds()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(k.name);
    const std::string& path = shelf().movie(k);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::int64_t before = bytesRead();
        auto f = sonark::VideoFacts::read(path);
        bytes += bytesRead() - before;
        benchmark::DoNotOptimize(f.width);
    }
    state.counters["bytes_read"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["file_bytes"] = static_cast<double>(MediaFixtures::fileSize(path));
}
BENCHMARK(BM_Facts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Peaks120s(benchmark::State& state) {
    const std::string& path = shelf().sound();
    for (auto _ : state) {
        auto p = sonark::Waveform::peaks(path, 240, 5, 125);
        if (!p) {
            state.SkipWithError("no peaks");
            return;
        }
        benchmark::DoNotOptimize(p->peaks.data());
    }
}
BENCHMARK(BM_Peaks120s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
