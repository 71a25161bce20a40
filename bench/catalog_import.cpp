// Import speed of a tracks folder: 50 generated four-minute tracks (22,050 Hz
// mono WAV, each a different chord progression) planned as a whole folder and
// imported on the machine's performance cores, with reference fingerprints,
// AAC copies, probes and the six speed, stretch and pitch copies.
//
//   build/rel/bench/bench_catalog_import [--benchmark_min_time=1x]
//
// Counters: tracks_per_minute and audio_seconds_per_second (seconds of sound
// imported per second of wall time). SONARK_BENCH_TRACKS and
// SONARK_BENCH_SECONDS change the folder's size.

#include "catalog/import/ImportPlan.h"
#include "catalog/importing/ImportRun.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "media/EncodedWriter.h"
#include "foundation/concurrency/PerformanceCores.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

using namespace sonark;

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

// One track: a chord every two seconds, its notes picked by the track's number
// so no two tracks share their audio.
void writeTrack(const QString& path, int number, double seconds) {
    constexpr int rate = 22050;
    EncodedWriter::Layout layout;
    layout.container = "wav";
    layout.audio = {{"pcm_s16le", rate, 1, 0}};
    EncodedWriter writer(path.toStdString(), layout);
    std::vector<float> block(rate);
    const long total = static_cast<long>(seconds * rate);
    for (long start = 0; start < total; start += rate) {
        const long step = start / (2 * rate);
        // The track's number also detunes it a little: progressions repeat every 24 tracks.
        const double base = 110.0 * std::pow(2.0, ((number * 7 + step * 5) % 24) / 12.0) * (1 + 0.004 * number);
        for (int i = 0; i < rate; ++i) {
            const double t = static_cast<double>(start + i) / rate;
            double v = 0;
            for (double ratio : {1.0, 1.26, 1.5, 2.0}) v += std::sin(2 * std::numbers::pi * base * ratio * t);
            block[i] = static_cast<float>(0.2 * v);
        }
        writer.writeAudio(0, block);
    }
    writer.finish();
}

void BM_ImportFolder(benchmark::State& state) {
    QTemporaryDir temp;
    qputenv("XDG_DATA_HOME", temp.path().toUtf8());  // keep the journal out of the user's data folder
    const int count = envInt("SONARK_BENCH_TRACKS", 50);
    const double seconds = envInt("SONARK_BENCH_SECONDS", 240);
    const QString root = temp.path() + QStringLiteral("/Tracks In");
    QDir().mkpath(root);
    for (int i = 0; i < count; ++i) writeTrack(root + QStringLiteral("/Track %1.wav").arg(i + 1, 2, 10, QChar(u'0')), i, seconds);

    QList<CatalogImporter::WalkedFile> walked;
    QDirIterator it(root, QDir::Files);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        walked.append({info.absoluteFilePath(), info.fileName(), info.size(),
                       static_cast<double>(info.lastModified().toSecsSinceEpoch()), std::nullopt});
    }
    const CatalogImporter::Plan plan = CatalogImporter::plan(walked, root, false, {});

    int run = 0;
    double importedSeconds = 0;
    double wall = 0;
    for (auto _ : state) {
        const QString folder = temp.path() + QStringLiteral("/run%1").arg(run++);
        QDir().mkpath(folder + QStringLiteral("/Tracks"));
        auto index = Index::open(folder + QStringLiteral("/index.sqlite"));
        SourceRow source;
        source.id = QStringLiteral("bench");
        source.kind = SourceRow::Kind::trackFolder;
        source.name = QStringLiteral("Tracks In");
        source.path = root;
        index->sources().saveSource(source);
        const CatalogImporter::Result result =
            CatalogImporter::run(plan, source, *index, performanceCoreCount(), nullptr, {}, folder + QStringLiteral("/Tracks"));
        if (result.added != count) {
            for (const auto& skipped : result.skipped) std::fprintf(stderr, "left out: %s: %s\n", qPrintable(skipped.name), qPrintable(skipped.reason));
            for (const auto& failed : result.failed) std::fprintf(stderr, "failed: %s: %s\n", qPrintable(failed.name), qPrintable(failed.reason));
            state.SkipWithError("not every track was added");
        }
        wall += result.seconds;
        importedSeconds += count * seconds;
    }
    state.counters["tracks_per_minute"] = wall > 0 ? run * count * 60.0 / wall : 0;
    state.counters["audio_seconds_per_second"] = wall > 0 ? importedSeconds / wall : 0;
}
BENCHMARK(BM_ImportFolder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
