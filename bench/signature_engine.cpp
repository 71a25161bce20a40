// Speed, size, recall and false matches of the signature engine on sound made
// from seeds (src/media/testing/MusicSynth.h), at the scale the program runs:
// a catalog of 3,000 references of 4-minute tracks, 12 s windows as queries.
// See bench/README.md.

#include "media/Audio.h"
#include "media/M4aWriter.h"
#include "signature/BassBand.h"
#include "signature/CustomCatalog.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"

#include "SignatureVariants.h"
#include "UnrelatedSound.h"

#include "media/testing/MusicSynth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <time.h>
#include <unistd.h>

namespace {

using namespace sonark;
using namespace sonark::test;
using Clock = std::chrono::steady_clock;

constexpr int poolSongs = 100;
constexpr double songSeconds = 240;
constexpr int references = 3000;
constexpr int threads = 4;
// Every reference is a pool song with its peaks moved in frequency and time
// (bench::variant): two references from one song are as unrelated to each
// other as two songs to the engine.

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::max(0, std::atoi(v)) : fallback;
}

void parallelFor(int n, const std::function<void(int, int)>& body) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = next++; i < n; i = next++)
                body(i, t);
        });
    for (auto& th : pool)
        th.join();
}

struct World {
    std::vector<Score> scores;
    std::vector<Signature> pool;
    std::unique_ptr<CustomCatalog> catalog;
    double poolSeconds = 0, poolBytes = 0;
};

std::unique_ptr<CustomCatalog> buildCatalog(const World& w) {
    auto catalog = std::make_unique<CustomCatalog>();
    for (int r = 0; r < references; ++r) {
        MediaItem item;
        item.set("ref", std::int64_t(r));
        catalog->addReference(bench::variant(w.pool[r % poolSongs], r / poolSongs), std::move(item));
    }
    catalog->freeze();
    return catalog;
}

World& world() {
    static World w = [] {
        World w;
        for (int i = 0; i < poolSongs; ++i)
            w.scores.push_back(makeSong(5000 + i, songSeconds));
        w.pool.resize(poolSongs);
        parallelFor(poolSongs, [&](int i, int) { w.pool[i] = SignatureGenerator::sign(render(w.scores[i])); });
        for (const auto& s : w.pool) {
            w.poolSeconds += s.duration();
            w.poolBytes += double(s.dataRepresentation().size());
        }
        w.catalog = buildCatalog(w);
        return w;
    }();
    return w;
}

// ---- Signing ------------------------------------------------------------

void BM_SignWindow12s(benchmark::State& state) {
    const auto sound = renderRange(makeSong(42, 40), 1, 1, 10, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(SignatureGenerator::signQuery(sound));
    state.counters["audio_x_realtime"] =
        benchmark::Counter(12.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SignWindow12s)->Unit(benchmark::kMillisecond);

// The bass band's share of signing a window: its peaks alone.
void BM_BassPeaks12s(benchmark::State& state) {
    const auto sound = renderRange(makeSong(42, 40), 1, 1, 10, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(bassband::peaksOf(sound));
}
BENCHMARK(BM_BassPeaks12s)->Unit(benchmark::kMicrosecond);

void BM_SignTrack240s(benchmark::State& state) {
    const auto sound = render(makeSong(43, 240));
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = SignatureGenerator::sign(sound).dataRepresentation().size();
    state.counters["bytes_per_second"] = double(bytes) / 240.0;
}
BENCHMARK(BM_SignTrack240s)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Catalog ------------------------------------------------------------

void BM_BuildCatalog3000x4min(benchmark::State& state) {
    const World& w = world();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = buildCatalog(w)->memoryBytes();
    state.counters["catalog_MB"] = double(bytes) / (1 << 20);
    state.counters["signature_bytes_per_second"] = w.poolBytes / w.poolSeconds;
}
BENCHMARK(BM_BuildCatalog3000x4min)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- Matching -----------------------------------------------------------

void BM_Match12sAgainst3000(benchmark::State& state) {
    const World& w = world();
    std::vector<Signature> queries;
    for (int i = 0; i < 50; ++i)
        queries.push_back(
            SignatureGenerator::signQuery(renderRange(w.scores[i % poolSongs], 1, 1, 7.0 + (i * 37) % 200, 12)));
    for (int i = 0; i < 50; ++i)  // queries that match nothing cost the same lookups
        queries.push_back(SignatureGenerator::signQuery(renderRange(makeSong(90000 + i, 60), 1, 1, 20, 12)));
    Session session(*w.catalog);
    // Thread CPU time beside wall time: on a shared machine the wall clock
    // also counts the time other programs held the core.
    auto cpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    std::vector<double> wall, cpu;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        benchmark::DoNotOptimize(session.result(queries[i++ % queries.size()]));
        cpu.push_back(cpuMs() - c0);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_ms"] = wall[wall.size() / 2];
    state.counters["median_cpu_ms"] = cpu[cpu.size() / 2];
    state.counters["p90_ms"] = wall[wall.size() * 9 / 10];
}
BENCHMARK(BM_Match12sAgainst3000)->Unit(benchmark::kMillisecond);

// ---- Recall and false matches ------------------------------------------

struct Tally {
    std::atomic<int> tried{0}, found{0};
    double rate() const { return tried ? double(found) / tried : 0; }
};

// The sound after an AAC round trip at 96 kbit/s, as a video's sound track
// would carry it.
std::vector<float> throughAac(const std::vector<float>& sound, const std::string& path) {
    {
        M4aWriter writer(path, 16000, 1, 96000);
        writer.write(sound);
        writer.finish();
    }
    auto out = Audio::decode(path, std::nullopt);
    std::filesystem::remove(path);
    if (!out)
        throw std::runtime_error("the AAC round trip gave no sound: " + path);
    return std::move(*out);
}

bool matches(const std::vector<MatchedMediaItem>& items, int ref, double offset, double skew, double offsetError,
             double skewError) {
    for (const auto& m : items)
        if (m.properties.integer("ref") == ref && std::abs(m.predictedCurrentMatchOffset - offset) <= offsetError &&
            std::abs(m.frequencySkew - skew) <= skewError)
            return true;
    return false;
}

void BM_RecallAndFalseMatches(benchmark::State& state) {
    const World& w = world();
    Tally clean, slice, box, speech, speechAac;
    const auto aacFolder = std::filesystem::temp_directory_path() / ("sonark-bench-aac-" + std::to_string(getpid()));
    std::filesystem::create_directories(aacFolder);
    std::atomic<int> unrelatedTried{0}, falseMatches{0}, wrongInRecall{0};
    const int unrelated = envInt("SONARK_BENCH_UNRELATED", 10000);
    std::atomic<int> variedTried{0}, variedFalse{0};
    const int varied = envInt("SONARK_BENCH_UNRELATED_VARIED", 10000);
    for (auto _ : state) {
        // Clean windows, their 5 s slices, and the same under speech at 0 dB.
        parallelFor(poolSongs * 4, [&](int i, int) {
            thread_local std::unique_ptr<Session> session;
            if (!session)
                session = std::make_unique<Session>(*w.catalog);
            const int song = i / 4;
            const double from = 5.0 + (i % 4) * 53.0 + song % 7;
            const auto sound = renderRange(w.scores[song], 1, 1, from, 12);
            const Signature sig = SignatureGenerator::signQuery(sound);
            const auto r = session->result(sig);
            ++clean.tried;
            clean.found += matches(r, song, from, 0, 0.1, 0.002);
            for (const auto& m : r)
                if (m.properties.integer("ref") != song)
                    ++wrongInRecall;
            const auto slices = sig.slices(0, 5, 3);
            for (int k = 0; k < 2; ++k) {
                ++slice.tried;
                slice.found += matches(session->result(slices[k]), song, from + 3 * k, 0, 0.1, 0.002);
            }
            const auto noisy = mixAt(sound, speechLike(7000 + i, 12), 0.0);
            ++speech.tried;
            speech.found += matches(session->result(SignatureGenerator::signQuery(noisy)), song, from, 0, 0.3, 0.005);
            const auto coded = throughAac(noisy, (aacFolder / (std::to_string(i) + ".m4a")).string());
            ++speechAac.tried;
            speechAac.found += matches(session->result(SignatureGenerator::signQuery(coded)), song, from, 0, 0.3, 0.005);
        });
        // Inside the +-4.5 % box: speed, stretch, pitch and both.
        struct Change {
            double speed, tempo, pitch;
        };
        const Change changes[] = {{0.955, 1, 1},     {1.045, 1, 1},     {1, 0.955, 1},     {1, 1.045, 1},
                                  {1, 1, 0.955},     {1, 1, 1.045},     {1, 1.045, 0.955}, {1, 0.955, 1.045}};
        parallelFor(poolSongs * 8, [&](int i, int) {
            thread_local std::unique_ptr<Session> session;
            if (!session)
                session = std::make_unique<Session>(*w.catalog);
            const int song = i / 8;
            const Change c = changes[i % 8];
            const double from = 20.0 + (i % 8) * 23.0;  // seconds of the altered sound
            std::vector<float> sound;
            if (c.speed != 1)
                sound = varispeed(renderRange(w.scores[song], 1, 1, from * c.speed, 12 * c.speed + 0.1), c.speed);
            else
                sound = renderRange(w.scores[song], c.tempo, c.pitch, from, 12);
            sound.resize(std::min<std::size_t>(sound.size(), 192000));
            ++box.tried;
            box.found += matches(session->result(SignatureGenerator::signQuery(sound)), song, from * c.speed * c.tempo,
                                 c.speed * c.pitch - 1, 0.3, 0.005);
        });
        // Unrelated sound: other music, noise, speech, silence and hum.
        parallelFor(unrelated, [&](int i, int) {
            thread_local std::unique_ptr<Session> session;
            if (!session)
                session = std::make_unique<Session>(*w.catalog);
            const std::vector<float> sound = bench::unrelatedSound(i, 200000);
            ++unrelatedTried;
            if (!session->result(SignatureGenerator::signQuery(sound)).empty())
                ++falseMatches;
        });
        // Other songs again, now each at its own tempo and tuning (off the
        // shared 440 Hz grid by up to a semitone either way), half of them
        // under speech at equal loudness or under a buzzy voice: the set above
        // shares tempo range, tuning and drum sounds with the catalog, this one
        // checks that what keeps it clean is not that sameness.
        parallelFor(varied, [&](int i, int) {
            thread_local std::unique_ptr<Session> session;
            if (!session)
                session = std::make_unique<Session>(*w.catalog);
            Rng rng(600000 + std::uint64_t(i));
            const double tempo = rng.between(0.8, 1.25), pitch = std::exp2(rng.between(-1.0, 1.0) / 12);
            auto sound = renderRange(makeSong(400000 + std::uint64_t(i), 60), tempo, pitch, rng.between(3, 30), 12);
            switch (i % 4) {
            case 1:
                sound = mixAt(sound, speechLike(500000 + std::uint64_t(i), 12), 0.0);
                break;
            case 3:
                sound = mixAt(sound, speechLike(500000 + std::uint64_t(i), 12, Voice::buzzy()), 0.0);
                break;
            default:
                break;
            }
            ++variedTried;
            if (!session->result(SignatureGenerator::signQuery(sound)).empty())
                ++variedFalse;
        });
    }
    state.counters["recall_clean12"] = clean.rate();
    state.counters["recall_slice5"] = slice.rate();
    state.counters["recall_box4.5"] = box.rate();
    std::filesystem::remove_all(aacFolder);
    state.counters["recall_speech0dB"] = speech.rate();
    state.counters["recall_speech0dB_aac96"] = speechAac.rate();
    state.counters["other_refs_in_recall"] = double(wrongInRecall.load());
    state.counters["unrelated_queries"] = double(unrelatedTried.load());
    state.counters["false_matches"] = double(falseMatches.load());
    state.counters["unrelated_varied_queries"] = double(variedTried.load());
    state.counters["false_matches_varied"] = double(variedFalse.load());
}
BENCHMARK(BM_RecallAndFalseMatches)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

// ---- Signing windows as the scan does ---------------------------------------

#include "signature/WindowSigner.h"

namespace {

// The cost of signing per 12 s window as the scan signs a video: 90 s of a
// song under a talking voice at equal loudness (denser than the song alone,
// as real recordings are), cut every 6 s and signed in one pass, each frame
// analysed once. `per_window` is the CPU per window.
void BM_SignWindowsOnePass(benchmark::State& state) {
    using namespace sonark;
    using namespace sonark::test;
    const auto sound = mixAt(render(makeSong(44, 90)), speechLike(45, 90), 0.0);
    std::vector<SoundWindow> windows;
    for (std::uint64_t start = 0; start + 192000 <= sound.size(); start += 96000)
        windows.push_back({start, 192000});
    for (auto _ : state)
        benchmark::DoNotOptimize(WindowSigner::sign(sound, windows));
    state.counters["per_window"] = benchmark::Counter(double(windows.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SignWindowsOnePass)->Unit(benchmark::kMillisecond);

}  // namespace
