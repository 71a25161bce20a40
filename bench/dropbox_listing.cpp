// Saved Dropbox listings at the size of a large Dropbox: saving and loading a
// listing of 100,000 and 300,000 videos (time, file size, the operation's own
// peak memory), and path lookups against unchanged listing files.
#include "dropbox/listing/DropboxListing.h"
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using namespace sonark;
namespace listing = dropbox::DropboxListing;

// The bench writes into a test run's own temporary data folder, never the
// user's, and removes it at the end.
struct BenchDataFolder {
    BenchDataFolder() { AppPaths::declareProcess(AppPaths::Mode::tests); }
    ~BenchDataFolder() { QDir(MacPaths::base()).removeRecursively(); }
} benchDataFolder;

// Resets the process's peak resident size (Linux: "5" to clear_refs), so the
// peak read afterwards is that of the work in between.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A listing shaped like a real one: videos spread over client and day
// folders, every optional field present.
listing::State bigState(int videos) {
    listing::State s;
    s.folder = QString();
    s.cursor = QStringLiteral("AAGx7c1ZKq3Y-cursor-of-a-few-dozen-characters-0123456789");
    s.complete = true;
    s.listedAt = 1.76e9;
    s.markers = QSet<QString>{QStringLiteral("/clients/acme/.sonark-skip")};
    s.videos.reserve(videos);
    for (int i = 0; i < videos; ++i) {
        listing::Video v;
        v.id = QStringLiteral("id:AAAAAAAA%1").arg(i, 8, 10, QLatin1Char('0'));
        v.name = QStringLiteral("C%1 Take %2.MOV").arg(i % 997).arg(i);
        v.display = QStringLiteral("/Clients/Client %1/2024-%2-%3/%4").arg(i % 50).arg(1 + i % 12).arg(1 + i % 28).arg(v.name);
        v.path = v.display.toLower();
        v.size = 100'000'000 + i;
        v.modified = 1.7e9 + i;
        v.serverModified = 1.7e9 + i + 3.5;
        v.rev = QStringLiteral("015f%1").arg(i, 12, 16, QLatin1Char('0'));
        v.contentHash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('a'));
        s.videos.insert(v.id, v);
    }
    return s;
}

QString keyOf(int videos) { return QStringLiteral("bench-%1").arg(videos); }

void BM_save(benchmark::State& state) {
    const int videos = int(state.range(0));
    const listing::State s = bigState(videos);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        listing::save(s, keyOf(videos));
        peak = peakMB();
    }
    state.counters["fileMB"] = double(QFile(listing::folderPath() + u'/' + listing::fileName(keyOf(videos))).size()) / 1e6;
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_save)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_load(benchmark::State& state) {
    const int videos = int(state.range(0));
    listing::save(bigState(videos), keyOf(videos));
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        const std::optional<listing::State> loaded = listing::load(keyOf(videos));
        peak = peakMB();
        if (!loaded || loaded->videos.size() != videos) state.SkipWithError("the listing did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_load)->Arg(100'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 lookups of video paths three folders deep, against a saved listing
// of the whole Dropbox (100,000 videos) that does not change: one file
// status per folder on the walk, no decoding after the first.
void BM_lookups(benchmark::State& state) {
    const listing::State s = bigState(100'000);
    listing::save(s, listing::folderKey(QString()));
    QStringList paths;
    for (const listing::Video& v : s.videos) {
        paths << v.display;
        if (paths.size() == 10'000) break;
    }
    listing::video(paths.first());  // the one decoding
    const std::uint64_t decoded = listing::decodedFiles();
    for (auto _ : state) {
        for (const QString& path : paths) benchmark::DoNotOptimize(listing::video(path));
    }
    if (listing::decodedFiles() != decoded) state.SkipWithError("an unchanged file was decoded again");
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_lookups)->Unit(benchmark::kMillisecond);

}  // namespace
