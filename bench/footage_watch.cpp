// How long the folder watcher takes from start until every folder of a large
// footage tree is watched.
#include "footage/FolderWatcher.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

using namespace sonark;

namespace {

// 100 shoots of 99 folders each: 10,000 folders below the root, one small
// clip in each of the deepest ones.
constexpr int shoots = 100;
constexpr int perShoot = 99;
constexpr int folders = shoots + shoots * perShoot;

// The tree is made once and kept (SONARK_BENCH_WATCH_TREE, else a folder in
// the temporary folder): removing 20,000 items again costs far more than the
// measurement on a disk that discards freed blocks.
QString tree() {
    const QString given = qEnvironmentVariable("SONARK_BENCH_WATCH_TREE");
    const QString root = given.isEmpty() ? QDir::tempPath() + QStringLiteral("/sonark-bench-footage-watch") : given;
    const QString done = root + QStringLiteral("/.made");
    if (QFile::exists(done)) return root;
    for (int s = 0; s < shoots; ++s) {
        const QString shoot = root + QStringLiteral("/Shoot %1").arg(s);
        for (int d = 0; d < perShoot; ++d) {
            const QString folder = shoot + QStringLiteral("/Card %1").arg(d);
            QDir().mkpath(folder);
            QFile clip(folder + QStringLiteral("/clip.mov"));
            if (clip.open(QIODevice::WriteOnly)) clip.write("data");
        }
    }
    QFile(done).open(QIODevice::WriteOnly);
    return root;
}

void BM_WatchTenThousandFolders(benchmark::State& state) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());  // keep the journal out of the user's data folder
    const QString root = tree();
    std::size_t watched = 0;
    for (auto _ : state) {
        FolderWatcher watcher({{root, QStringLiteral("source")}}, 3.0, {});
        const auto start = std::chrono::steady_clock::now();
        watcher.start();
        watcher.sync();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        watched = watcher.watched();
        if (watched != std::size_t(folders + 1)) {
            state.SkipWithError("not every folder was watched (the per-user watch limit?)");
            break;
        }
    }
    state.counters["folders_watched"] = double(watched);
}
BENCHMARK(BM_WatchTenThousandFolders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
