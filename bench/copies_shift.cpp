// How well and how fast the pair comparison lines up a copy with its original
// by their stored windows alone (NearCopies::soundShift): a copy that lost its
// first 2.4 s, as a trimmed share does, as it is and after AAC at 48 kbit/s
// (a messenger's re-encode), and an unrelated pair that must give no shift.
// On the shared synthesiser's songs, and on real music: the files of the
// folder SONARK_BENCH_MUSIC names (default: the singularity-music package's
// folder, as the development corpus uses), the first 12 that decode, 90 s of
// each. Signing is done once, outside the timing; a call's time is the
// catalog of the original's windows plus up to 12 probe queries.
#include "CopiesSound.h"
#include "copies/SoundShift.h"
#include "media/EncodedWriter.h"
#include "media/testing/MusicSynth.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace sonark;

constexpr double trim = 2.4;
constexpr double copySeconds = 90;

std::vector<float> throughAac(const std::vector<float>& sound) {
    std::string templ = (std::filesystem::temp_directory_path() / "sonark-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    const std::string path = templ + "/copy.m4a";
    {
        EncodedWriter::Layout layout;
        layout.container = "ipod";
        layout.audio = {{"aac", int(test::kRate), 1, 48000}};
        EncodedWriter writer(path, layout);
        writer.writeAudio(0, sound);
        writer.finish();
    }
    std::vector<float> out = bench::decodeSound(path, 1e9);
    std::error_code ec;
    std::filesystem::remove_all(templ, ec);
    return out;
}

// One original (copySeconds + trim) and its copies, signed.
struct Pair {
    QList<QByteArray> original, copy, aacCopy;
};

Pair pairOf(const std::vector<float>& sound) {
    const std::vector<float> copy = test::excerpt(sound, trim, copySeconds);
    return {bench::signedWindows(sound), bench::signedWindows(copy), bench::signedWindows(throughAac(copy))};
}

std::vector<Pair> syntheticPairs() {
    std::vector<Pair> out;
    for (std::uint64_t seed = 1; seed <= 12; ++seed)
        out.push_back(pairOf(test::render(test::makeSong(seed, copySeconds + trim))));
    return out;
}

std::vector<Pair> realPairs() {
    std::vector<Pair> out;
    for (const std::string& file : bench::realMusicFiles()) {
        if (out.size() == 12) break;
        const std::vector<float> sound = bench::decodeSound(file, copySeconds + trim);
        if (double(sound.size()) < (copySeconds + trim) * test::kRate - 1) continue;
        out.push_back(pairOf(sound));
    }
    return out;
}

void measure(benchmark::State& state, const std::vector<Pair>& pairs) {
    if (pairs.empty()) {
        state.SkipWithError("no music");
        return;
    }
    int found = 0, foundAac = 0, unrelated = 0;
    double worst = 0, sum = 0;
    int calls = 0;
    double seconds = 0;
    // Times one call.
    auto timed = [&](const QList<QByteArray>& probes, const QList<QByteArray>& references) {
        const auto start = std::chrono::steady_clock::now();
        auto shift = NearCopies::soundShift(probes, references, copySeconds);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++calls;
        return shift;
    };
    for (auto _ : state) {
        found = foundAac = unrelated = 0;
        worst = sum = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            for (const bool aac : {false, true}) {
                const auto shift = timed(aac ? p.aacCopy : p.copy, p.original);
                if (!shift) continue;
                ++(aac ? foundAac : found);
                worst = std::max(worst, std::abs(*shift - trim));
                sum += std::abs(*shift - trim);
            }
            // Against the next original: no shift may come out.
            const Pair& other = pairs[(i + 1) % pairs.size()];
            if (pairs.size() > 1 && timed(p.copy, other.original)) ++unrelated;
        }
    }
    state.counters["pairs"] = double(pairs.size());
    state.counters["found"] = found;
    state.counters["found_aac48"] = foundAac;
    state.counters["false_shifts"] = unrelated;
    state.counters["mean_error_ms"] = found + foundAac ? 1000 * sum / (found + foundAac) : 0;
    state.counters["max_error_ms"] = 1000 * worst;
    state.counters["ms_per_call"] = calls ? 1000 * seconds / calls : 0;
}

void BM_ShiftSynthetic(benchmark::State& state) {
    static const std::vector<Pair> pairs = syntheticPairs();
    measure(state, pairs);
}
BENCHMARK(BM_ShiftSynthetic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ShiftRealMusic(benchmark::State& state) {
    static const std::vector<Pair> pairs = realPairs();
    measure(state, pairs);
}
BENCHMARK(BM_ShiftRealMusic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
