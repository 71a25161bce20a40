// What one near-copy pair comparison (NearCopies::comparePair) costs, its two
// steps apart.
//
// Sound: a copy that lost its first 2.4 s against its original, and against
// an unrelated video, for videos of 30 to 1,200 s. The windows are signed
// once and stored in a library, outside the timing; a call is what the pass
// pays: both videos' stored windows read, the shift, the frame times, and a
// frame provider that has no picture (so no frame is decoded). The unrelated
// pair is rejected by the sound alone, which should stay within 50 ms.
// Synthetic songs of the shared synthesiser, and real music: the files of the
// folder SONARK_BENCH_MUSIC names (default: the singularity-music package's
// folder, as the development corpus uses), the first 6 that decode, at most
// 300 s of each.
//
// Frames: the six grabs (each a fresh open of the file, as the default
// provider does) and three picture distances of a copy against its original,
// for 1080p H.264 and 4K 10-bit HEVC movies at 30 frames a second with a
// keyframe every second, as phones write them.
#include "../CopiesSound.h"
#include "copies/PairCompare.h"
#include "core/SignatureBlob.h"
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "media/MediaError.h"
#include "media/testing/DrawnMovies.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sonark;
using NearCopies::PairVerdict;
using NearCopies::Picture;
using NearCopies::Video;
using test::MediaFixtures;

constexpr double trim = 2.4;

std::string tempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "sonark-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    return templ;
}

// A library holding videos with stored windows, made once.
class Library {
public:
    Library() : dir_(tempFolder()) {
        index_ = Index::open(QString::fromStdString(dir_ + "/index.sqlite"));
        index_->db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','F',?,1,1)",
                         {QString::fromStdString(dir_)});
    }
    ~Library() {
        index_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Video add(const QString& id, double seconds, const QList<QByteArray>& sigs) {
        index_->db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, scanned_at, "
                         "sigs) VALUES(?,'s1',?,?,100,1,1,1,1,?)",
                         {id, id, id, encodeSignatures(sigs, 12, 6)});
        Video v;
        v.id = id;
        v.duration = seconds;
        return v;
    }
    Index& index() { return *index_; }

private:
    std::string dir_;
    std::shared_ptr<Index> index_;
};

// An original, its trimmed copy and a stranger of one length, in a library.
struct SoundPair {
    Video original, copy, stranger;
};

SoundPair soundPair(Library& library, const QString& name, const std::vector<float>& original,
                    const std::vector<float>& stranger) {
    const double seconds = double(original.size()) / test::kRate;
    const std::vector<float> copy = test::excerpt(original, trim, seconds - trim);
    return {library.add(name + "-original", seconds, bench::signedWindows(original)),
            library.add(name + "-copy", seconds - trim, bench::signedWindows(copy)),
            library.add(name + "-stranger", double(stranger.size()) / test::kRate, bench::signedWindows(stranger))};
}

Library& library() {
    static Library shared;
    return shared;
}

const SoundPair& syntheticPair(int seconds) {
    static std::map<int, SoundPair> made;
    auto it = made.find(seconds);
    if (it == made.end()) {
        const auto seed = std::uint64_t(seconds);
        it = made.emplace(seconds, soundPair(library(), QStringLiteral("synthetic-%1").arg(seconds),
                                             test::render(test::makeSong(seed, seconds)),
                                             test::render(test::makeSong(seed + 7, seconds))))
                 .first;
    }
    return it->second;
}

const std::vector<SoundPair>& realPairs() {
    static const std::vector<SoundPair> pairs = [] {
        std::vector<std::vector<float>> songs;
        for (const std::string& file : bench::realMusicFiles()) {
            if (songs.size() == 7) break;
            std::vector<float> sound = bench::decodeSound(file, 300);
            if (double(sound.size()) >= 60 * test::kRate) songs.push_back(std::move(sound));
        }
        std::vector<SoundPair> out;
        for (std::size_t i = 0; i + 1 < songs.size(); ++i)
            out.push_back(soundPair(library(), QStringLiteral("real-%1").arg(i), songs[i], songs[i + 1]));
        return out;
    }();
    return pairs;
}

const NearCopies::FrameProvider noPicture = [](const Video&, double, std::stop_token) {
    return std::optional<Picture>();
};

// Times comparePair over the pairs: the copy (no picture, so sound only) and
// the stranger (rejected by the sound).
void measureSound(benchmark::State& state, const std::vector<const SoundPair*>& pairs) {
    if (pairs.empty()) {
        state.SkipWithError("no music");
        return;
    }
    double copySeconds = 0, strangerSeconds = 0, worstStranger = 0;
    int calls = 0, lined = 0, rejected = 0;
    for (auto _ : state) {
        lined = rejected = 0;
        for (const SoundPair* p : pairs) {
            auto start = std::chrono::steady_clock::now();
            // Undecided: the sound lined the two up and the frames were asked for.
            if (NearCopies::comparePair(p->original, p->copy, library().index(), noPicture).verdict ==
                PairVerdict::Case::undecided)
                ++lined;
            copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            start = std::chrono::steady_clock::now();
            if (NearCopies::comparePair(p->copy, p->stranger, library().index(), noPicture).verdict ==
                PairVerdict::Case::notCopies)
                ++rejected;
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            strangerSeconds += took;
            worstStranger = std::max(worstStranger, took);
            ++calls;
        }
    }
    state.counters["pairs"] = double(pairs.size());
    state.counters["copies_lined_up"] = lined;
    state.counters["strangers_rejected"] = rejected;
    state.counters["ms_copy"] = 1000 * copySeconds / calls;
    state.counters["ms_rejected"] = 1000 * strangerSeconds / calls;
    state.counters["ms_rejected_max"] = 1000 * worstStranger;
}

void BM_SoundSynthetic(benchmark::State& state) {
    const SoundPair& pair = syntheticPair(int(state.range(0)));
    measureSound(state, {&pair});
}
BENCHMARK(BM_SoundSynthetic)
    ->Arg(30)
    ->Arg(120)
    ->Arg(600)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_SoundRealMusic(benchmark::State& state) {
    std::vector<const SoundPair*> pairs;
    for (const SoundPair& p : realPairs()) pairs.push_back(&p);
    measureSound(state, pairs);
}
BENCHMARK(BM_SoundRealMusic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Slowly moving shapes (as in the comparison's tests), luma only.
void drawScene(double seconds, std::uint8_t* luma, int stride, int width, int height) {
    std::vector<double> u1(static_cast<std::size_t>(width), 0.0), u2(static_cast<std::size_t>(width), 0.0);
    for (int c = 0; c < width; ++c) {
        const double u = (c + 0.5) / width;
        u1[std::size_t(c)] = std::sin(6.1 * u + 1.3 + 0.11 * seconds);
        u2[std::size_t(c)] = std::sin(9.7 * u + 0.077 * seconds);
    }
    for (int r = 0; r < height; ++r) {
        const double v = (r + 0.5) / height;
        const double v1 = std::cos(4.3 * v - 0.4 - 0.066 * seconds);
        const double v2 = std::sin(5.3 * v + 0.143 * seconds);
        std::uint8_t* line = luma + std::ptrdiff_t(r) * stride;
        for (int c = 0; c < width; ++c)
            line[c] = std::uint8_t(std::clamp(std::lround(126 + 70 * u1[std::size_t(c)] * v1 +
                                                          35 * u2[std::size_t(c)] * v2),
                                              16L, 235L));
    }
}

struct FramePair {
    std::string error;
    Video original, copy;
};

Video localVideo(const std::string& folder, const std::string& name, double seconds) {
    Video v;
    v.id = QString::fromStdString(name);
    v.duration = seconds;
    v.clip.videoID = v.id;
    v.clip.sourceID = QStringLiteral("s1");
    v.clip.sourcePath = QString::fromStdString(folder);
    v.clip.relPath = v.id;
    v.clip.fileName = v.id;
    v.clip.size = MediaFixtures::fileSize(folder + "/" + name);
    return v;
}

// A 20 s original and its copy without the first 2.4 s, of one kind.
FramePair framePair(const std::string& folder, const std::string& name, int width, int height, bool hevc) {
    FramePair out;
    try {
        for (const bool isCopy : {false, true}) {
            MediaFixtures::MovieLayout m;
            m.width = width;
            m.height = height;
            m.rateNum = 30;
            m.gop = 30;
            m.seconds = isCopy ? 20 - trim : 20;
            m.container = "mov";
            const std::string file = name + (isCopy ? "-copy.mov" : "-original.mov");
            if (hevc) {
                // The 10-bit writer draws its own numbered bars.
                m.codec = MediaFixtures::MovieLayout::Codec::hevc10;
                MediaFixtures::writeVideo(folder + "/" + file, m);
            } else {
                const double from = isCopy ? trim : 0;
                const test::DrawLuma draw = [from](int n, std::uint8_t* luma, int stride, int w, int h) {
                    drawScene(from + n / 30.0, luma, stride, w, h);
                };
                test::writeDrawnVideo(folder + "/" + file, m, draw);
            }
            (isCopy ? out.copy : out.original) = localVideo(folder, file, m.seconds);
        }
    } catch (const MediaError& e) {
        out.error = std::string("the movie could not be written (no encoder?): ") + e.what();
    }
    return out;
}

// The movies' folder, removed at the end of the run.
struct Folder {
    std::string path = tempFolder();
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& movieFolder() {
    static const Folder folder;
    return folder.path;
}

void measureFrames(benchmark::State& state, const FramePair& pair) {
    if (!pair.error.empty()) {
        state.SkipWithError(pair.error.c_str());
        return;
    }
    const auto frames = NearCopies::defaultFrameProvider();
    const auto times = NearCopies::frameTimes(pair.copy.duration, pair.original.duration, trim);
    int grabs = 0, missing = 0, pairs = 0;
    double seconds = 0;
    std::vector<NearCopies::FrameDistance> last;
    for (auto _ : state) {
        last.clear();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [inCopy, inOriginal] : times) {
            const auto a = frames(pair.copy, inCopy, {});
            const auto b = frames(pair.original, inOriginal, {});
            grabs += 2;
            missing += !a + !b;
            last.push_back(a && b ? NearCopies::pictureDistance(*a, *b) : NearCopies::FrameDistance{});
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++pairs;
    }
    state.counters["ms_per_pair"] = 1000 * seconds / pairs;
    state.counters["ms_per_grab"] = 1000 * seconds / grabs;
    state.counters["missing_frames"] = missing;
    state.counters["grabs"] = grabs;
    int close = 0;
    for (const auto& d : last) close += d.how != 2 && d.distance <= 12;
    state.counters["close_frames"] = close;
}

void BM_Frames1080pH264(benchmark::State& state) {
    static const FramePair pair = framePair(movieFolder(), "h264-1080p", 1920, 1080, false);
    measureFrames(state, pair);
}
BENCHMARK(BM_Frames1080pH264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Frames4KHevc(benchmark::State& state) {
    static const FramePair pair = framePair(movieFolder(), "hevc-4k", 3840, 2160, true);
    measureFrames(state, pair);
}
BENCHMARK(BM_Frames4KHevc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
