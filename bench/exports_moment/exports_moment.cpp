// The moment movie of an export: [10, 40) of a long 1080p camera movie (its
// header after its media data, as cameras write it) copied as it is, through
// ClipExporter::exportMovie into a private export folder; and 5 s of the same
// movie encoded again on four threads. Reported: time, the bytes of the
// source read, the bytes of the movie made and of the source's header.
//
// SONARK_BENCH_MOMENT_SECONDS sets the source's length (default 90 s of
// noisy 1080p at 30 fps: about 2 GB); the source is made once per run in a
// private temporary folder removed at exit.
#include "exports/ClipMovie.h"
#include "exports/ExportTemp.h"
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "media/MovieCut.h"
#include "media/testing/MediaFixtures.h"
#include "../MovieShelf.h"

#include <QDir>
#include <QString>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using sonark::test::MediaFixtures;

// CPU seconds of every thread of this process so far.
double processCpuSeconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

using sonark::bench::boxSize;

class Shelf {
public:
    Shelf() {
        // The export journals: into a data folder of this run, never the user's.
        sonark::AppPaths::declareProcess(sonark::AppPaths::Mode::tests);
    }
    ~Shelf() {
        sonark::journalFlush();
        QDir(sonark::MacPaths::base()).removeRecursively();
    }
    const std::string& dir() const { return scratch_.path(); }
    const std::string& source() {
        if (!source_.empty()) return source_;
        const char* env = std::getenv("SONARK_BENCH_MOMENT_SECONDS");
        MediaFixtures::MovieLayout m;
        m.width = 1920;
        m.height = 1080;
        m.gop = 30;
        m.seconds = env ? std::atof(env) : 90;
        m.noise = true;
        m.sound = MediaFixtures::tone(440, m.seconds, 48000, 2);
        source_ = scratch_.path() + "/camera.mov";
        const auto began = std::chrono::steady_clock::now();
        MediaFixtures::writeVideo(source_, m);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::fprintf(stderr, "source: %.0f s, %.2f GB, made in %.0f s\n", m.seconds,
                     static_cast<double>(std::filesystem::file_size(source_)) / 1e9, took);
        return source_;
    }

private:
    sonark::bench::ScratchFolder scratch_;
    std::string source_;
};

Shelf& shelf() {
    static Shelf s;
    return s;
}

void BM_MomentCopy(benchmark::State& state) {
    const std::string& source = shelf().source();
    sonark::ExportTemp temp(QString::fromStdString(shelf().dir() + "/Export"));
    sonark::MovieCut::Written written;
    std::int64_t made = 0;
    for (auto _ : state) {
        const QString path = sonark::ClipExporter::exportMovie(
            temp, QString::fromStdString(source), {10, 40}, QStringLiteral("moment.mov"), 1714771800, false,
            sonark::ClipExporter::standardPresets, {},
            [&](const sonark::MovieCut::Request& r, std::stop_token stop) { return written = sonark::MovieCut::cut(r, stop); });
        state.PauseTiming();
        made = static_cast<std::int64_t>(std::filesystem::file_size(path.toStdString()));
        std::filesystem::remove(path.toStdString());
        state.ResumeTiming();
    }
    const std::int64_t header = boxSize(source, "moov");
    state.counters["bytes_read_MB"] = static_cast<double>(written.bytesRead) / 1e6;
    state.counters["made_MB"] = static_cast<double>(made) / 1e6;
    state.counters["source_header_KB"] = static_cast<double>(header) / 1e3;
    // How far the bytes read exceed the movie made plus the source's header.
    state.counters["over_MB"] = static_cast<double>(written.bytesRead - made - header) / 1e6;
    state.counters["source_GB"] = static_cast<double>(std::filesystem::file_size(source)) / 1e9;
}
BENCHMARK(BM_MomentCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MomentReencode5s(benchmark::State& state) {
    const std::string& source = shelf().source();
    const std::string out = shelf().dir() + "/reencoded.mov";
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        sonark::MovieCut::Request r;
        r.input = source;
        r.start = 10;
        r.end = 15;
        r.output = out;
        r.way = sonark::MovieCut::Way::reencode;
        r.threads = static_cast<int>(state.range(0));
        sonark::MovieCut::cut(r);
    }
    // Seconds of movie a second of wall time: above 1, faster than real time.
    state.counters["x_realtime"] = benchmark::Counter(5.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // CPU seconds of all threads (decoder, encoder, muxer) a cut: on a machine
    // with four free cores the cut takes about a quarter of it.
    state.counters["cpu_s_per_cut"] = (processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MomentReencode5s)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
