// One headless scan of local footage beside the bare decode of the same sound:
// 40 generated five-minute movies and a catalog of 50 generated tracks. With N
// lanes on an N-core machine, the scan (from run() to its summary, warm-up
// included) is timed against the ffmpeg command decoding every movie's sound to
// 16 kHz mono float in N parallel processes. The decode should dominate: the
// ratio scan / decode is the figure (aim: at most 1.3). Also reports the
// seconds summed per stage of the reads (read, match, store).
//
// Arguments after the Google Benchmark ones are not taken; N is the number of
// online processors (SONARK_BENCH_LANES overrides it).
#include "scan/ScanEngine.h"

#include "Parallel.h"

#include "core/Rows.h"
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "index/IndexWalk.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"
#include "recognition/CatalogSnapshot.h"
#include "signature/SignatureGenerator.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace sonark;
using test::MediaFixtures;

// 40 movies of 300 s make 12,000 s of sound, the amount that both the scan and the decode go
// through.
constexpr int kMovies = 40;
constexpr double kMovieSeconds = 300;
constexpr int kTracks = 50;
// A track is laid over a movie from 60 s on without lengthening it, so this may be at most
// kMovieSeconds - 60, here 240.
constexpr double kTrackSeconds = 30;

// Never below 1: atoi gives 0 for text that is no number, and hardware_concurrency may give 0 when
// the count is unknown.
int lanes() {
    if (const char* n = std::getenv("SONARK_BENCH_LANES")) return std::max(1, std::atoi(n));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// The QByteArray copies the bytes, so the result outlives the local buffer it is made from.
QByteArray signatureOf(std::span<const float> sound) {
    const auto bytes = SignatureGenerator::sign(sound).dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

using bench::inParallel;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The footage folder, the catalog and the library, made once.
struct Setup {
    Setup() {
        // mkdtemp writes the chosen name over the X's in place, so the template is a string of its
        // own and is kept as dir only after the call.
        std::string templ = (std::filesystem::temp_directory_path() / "sonark-bench-scan-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        dir = templ;
        const std::string footage = dir + "/footage";
        std::filesystem::create_directories(footage);

        // The catalog's tracks; every fourth movie plays one of them from 60 s.
        std::vector<test::Score> scores;
        // Fixed seeds, 500 to 549 here and 9000 to 9039 for the movies' own sound, so the tracks
        // and the movies' own songs are made from different seeds, the same in every run.
        for (int i = 0; i < kTracks; ++i) scores.push_back(test::makeSong(500 + std::uint64_t(i), kTrackSeconds));
        // Sized before the parallel loop: each call fills only the entry of its own index, so no
        // lock is needed.
        std::vector<IndexTracks::CatalogEntry> entries(kTracks);
        inParallel(kTracks, lanes(), [&](int i) {
            entries[i].id = QStringLiteral("T%1").arg(i);
            entries[i].title = entries[i].id;
            entries[i].artist = QStringLiteral("Artist %1").arg(i % 7);
            entries[i].signature = signatureOf(test::render(scores[i]));
        });
        catalog = CatalogSnapshot::build(entries, 1, CatalogSnapshot::shardLimit);

        inParallel(kMovies, lanes(), [&](int i) {
            std::vector<float> sound = test::render(test::makeSong(9000 + std::uint64_t(i), kMovieSeconds));
            // True for i = 0, 4, ... 36, so ten movies play a track, and movie i plays track i.
            // The copy replaces the movie's own samples from 60 × 16,000 = 960,000 on; 30 s of
            // track end at 1,440,000 of the movie's 4,800,000.
            if (i % 4 == 0) {
                const auto track = test::render(scores[i % kTracks]);
                std::copy(track.begin(), track.end(), sound.begin() + 60 * 16000);
            }
            MediaFixtures::writeMovie(footage + "/movie" + std::to_string(i) + ".mp4", kMovieSeconds,
                                      {test::Sound{std::move(sound), 16000, 1}});
        });

        Index::Options options;
        options.build = QStringLiteral("bench");
        index = Index::open(QString::fromStdString(dir + "/index.sqlite"), options);
        SourceRow source;
        source.id = QStringLiteral("s1");
        source.kind = SourceRow::Kind::videoFolder;
        source.name = QStringLiteral("footage");
        source.path = QString::fromStdString(footage);
        source.enabled = true;
        index->sources().saveSource(source);
        // The library gets the same ids, titles and signatures as the catalog, so a track id means
        // the same track in both.
        for (int i = 0; i < kTracks; ++i)
            index->db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES(?,?,?,?,?,?)",
                            {entries[i].id, entries[i].title, entries[i].id + QStringLiteral(".wav"), kTrackSeconds,
                             entries[i].signature, 1.0});
        std::vector<IndexWalk::Found> found;
        for (int i = 0; i < kMovies; ++i) {
            const std::string name = "movie" + std::to_string(i) + ".mp4";
            struct stat st {};
            ::stat((footage + "/" + name).c_str(), &st);
            IndexWalk::Found f;
            f.relPath = QString::fromStdString(name);
            // The id carries the source's id before the relative path, as in "f:s1:movie0.mp4";
            // the same "s1" is saved as the source above and named to applyWalk below.
            f.id = QStringLiteral("f:s1:") + f.relPath;
            f.name = f.relPath;
            f.size = st.st_size;
            // Whole seconds plus the nanoseconds as a fraction: 5 s and 250,000,000 ns give 5.25.
            f.mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
            f.path = QString::fromStdString(footage + "/" + name);
            found.push_back(f);
            paths.push_back(footage + "/" + name);
        }
        index->walks().applyWalk(QStringLiteral("s1"), found);
    }
    // The index lets go of its database before the folder that holds it is removed. The error_code
    // form keeps a failed removal from throwing out of the destructor.
    ~Setup() {
        index.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string dir;
    std::vector<std::string> paths;
    CatalogSnapshot catalog;
    std::shared_ptr<Index> index;
};

// Built at the first call, so a run whose filter leaves the scan out makes no movies; destroyed at
// normal exit, which removes the folder.
Setup& setup() {
    static Setup s;
    return s;
}

// ffmpeg -map 0:a:0 -ac 1 -ar 16000 -f f32le over every movie, N processes at a time.
double ffmpegSeconds(const std::vector<std::string>& paths, int n) {
    // The time includes starting a shell and an ffmpeg process for every movie; the decoded
    // samples go to /dev/null, so no disk write is counted.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> failed{false};
    inParallel(int(paths.size()), n, [&](int i) {
        const std::string command = "ffmpeg -nostdin -v error -i '" + paths[i] +
                                    "' -map 0:a:0 -ac 1 -ar 16000 -f f32le - > /dev/null";
        if (std::system(command.c_str()) != 0) failed = true;
    });
    // One failed command spoils the whole figure: -1 stands for failure, and the caller tests for
    // a negative value.
    return failed ? -1 : secondsSince(start);
}

void BM_ScanLocalAgainstFfmpeg(benchmark::State& state) {
    Setup& s = setup();
    const int n = lanes();
    for (auto _ : state) {
        state.PauseTiming();
        // The library outlives a run of the benchmark, so with repetitions the videos would still
        // carry the last scan's results. They are put back to unread before scanJobs draws up the
        // list.
        s.index->db().run("UPDATE videos SET status=0, reason='', attempts=0, retries=0, sigs=NULL, windows=0");
        s.index->db().run("DELETE FROM matches");
        const auto jobs = s.index->queue().scanJobs(s.index->now());
        ScanEngine::Options options;
        options.lanes = n;
        state.ResumeTiming();

        // Taken apart from the benchmark's own timer because the ratio needs the seconds; it
        // starts before the engine is made, so construction counts as scan time.
        const auto start = std::chrono::steady_clock::now();
        ScanEngine engine(s.index, options);
        const ScanSummary summary = engine.run(jobs, s.catalog);
        const double scan = secondsSince(start);

        state.PauseTiming();
        // Runs after the scan has returned, so the two don't compete for the cores, and with the
        // timer paused, so it adds nothing to the reported time.
        const double decode = ffmpegSeconds(s.paths, n);
        const auto totals = engine.tracker()->runTotals();
        // A stage with no entry in the totals counts as 0 s.
        auto stage = [&](ProgressTracker::Stage st) {
            const auto it = totals.stages.find(st);
            return it == totals.stages.end() ? 0.0 : it->second;
        };
        state.counters["lanes"] = n;
        state.counters["read"] = double(summary.read);
        state.counters["found"] = double(summary.found);
        state.counters["scan_s"] = scan;
        state.counters["setup_ms"] = double(summary.setupMs);
        state.counters["ffmpeg_s"] = decode;
        // A scan of 26 s beside a decode of 20 s gives 1.3; -1 marks a decode that failed.
        state.counters["ratio"] = decode > 0 ? scan / decode : -1;
        state.counters["read_stage_s"] = stage(ProgressTracker::Stage::read);
        state.counters["match_stage_s"] = stage(ProgressTracker::Stage::match);
        state.counters["store_stage_s"] = stage(ProgressTracker::Stage::store);
        if (decode < 0) state.SkipWithError("the ffmpeg command failed");
        state.ResumeTiming();
    }
}
// Real time, because the work is done on other threads than the one whose CPU time would be
// measured; one iteration, so the library doesn't repeat a long scan to steady its figure.
BENCHMARK(BM_ScanLocalAgainstFfmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
