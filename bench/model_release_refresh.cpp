// What the release refresh at load adds to every reload that rebuilds the
// release side, on the release benchmarks' label catalog (10,000 tracks in
// 1,500 folders) stored in a real library: the naming upgrade's check, the
// once-per-library pass's check and the folder rule finding nothing new. Its
// facts are made before, as the reload makes them for the plan anyway.
// Target: under 10 ms (a guess: a tenth of the 100 ms slow-regroup mark).
#include "ReleaseCatalog.h"
#include "core/FamilyKey.h"
#include "index/Index.h"
#include "index/IndexReleases.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "releases/AutoRelease.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

namespace {

struct RefreshBenchLibrary {
    QTemporaryDir dir;
    std::shared_ptr<sonark::Index> index;
    QList<sonark::ReleaseFacts> facts;
    sonark::ReleaseState state;
};

// The catalog stored as an import stores it, every step of the refresh run
// once (the upgrade and the pass marked done, the folder releases filed), so
// that what is measured is a reload with nothing to do.
RefreshBenchLibrary& refreshBenchLibrary() {
    static RefreshBenchLibrary* made = [] {
        static RefreshBenchLibrary lib;
        // The journal out of the user's data folder; the library beside it, as a
        // data folder that holds the real store is refused.
        qputenv("XDG_DATA_HOME", (lib.dir.path() + QStringLiteral("/xdg")).toUtf8());
        const sonark::bench::Catalog catalog = sonark::bench::makeCatalog(10'000, 1'500);
        sonark::Index::Options options;
        options.build = QStringLiteral("bench");
        QDir().mkpath(lib.dir.filePath(QStringLiteral("library")));
        lib.index = sonark::Index::open(lib.dir.filePath(QStringLiteral("library/index.sqlite")), options);
        sonark::SQLiteDB& db = lib.index->db();
        lib.index->transaction([&] {
            for (auto it = catalog.sources.cbegin(); it != catalog.sources.cend(); ++it)
                db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES(?,'tracks',?,?,1,1)",
                       {it.key(), it->name, it->path});
            for (const sonark::TrackRow& t : catalog.tracks)
                db.run("INSERT INTO tracks(id, title, artist, family_key, source_path, file_name, duration, signature, "
                       "added_at, folder_id, content_key, epoch) VALUES(?,?,?,?,?,?,?,x'00',1,?,?,1)",
                       {t.id, t.title, t.artist, sonark::makeFamilyKey(t.title), t.sourcePath, t.fileName, t.duration,
                        t.folderID, t.contentKey});
        });
        sonark::ReleaseState state = lib.index->releases().releaseState();
        lib.facts = sonark::AppModel::freshFacts(*lib.index, state.tags);
        lib.state = sonark::AppModel::applyFolderReleases(*lib.index, lib.facts, state);
        return &lib;
    }();
    return *made;
}

void BM_ApplyFolderReleasesNothingToDo(benchmark::State& st) {
    RefreshBenchLibrary& lib = refreshBenchLibrary();
    std::size_t releases = 0;
    for (auto _ : st) {
        sonark::AppModel::FolderRefresh refresh;
        sonark::ReleaseState out = sonark::AppModel::applyFolderReleases(*lib.index, lib.facts, lib.state, &refresh);
        releases = out.rows.size();
        benchmark::DoNotOptimize(out);
    }
    st.counters["tracks"] = double(lib.facts.size());
    st.counters["folder_releases"] = double(releases);
    st.SetLabel("target < 10 ms");
}
BENCHMARK(BM_ApplyFolderReleasesNothingToDo)->Unit(benchmark::kMillisecond);

// Its share that is the folder rule over every folder, without the library.
void BM_FolderRuleNothingToDo(benchmark::State& st) {
    RefreshBenchLibrary& lib = refreshBenchLibrary();
    for (auto _ : st) benchmark::DoNotOptimize(sonark::AutoRelease::make(lib.facts, lib.state, 1'700'000'000));
}
BENCHMARK(BM_FolderRuleNothingToDo)->Unit(benchmark::kMillisecond);

}  // namespace
