// How long the release suggester takes at every reload of the library: the
// release facts of the whole catalog and the plan over them, on the
// generated catalog of the release-facts benchmark with 300 of its folders
// already filed on releases. The song-title memo is warm, as after the first
// reload.
#include "releases/ReleaseSuggester.h"

#include "ReleaseCatalog.h"

#include <benchmark/benchmark.h>

namespace {

using sonark::ReleaseDecision;
using sonark::ReleaseFacts;
using sonark::ReleaseHow;
using sonark::ReleaseRow;
using sonark::ReleaseState;
namespace RS = sonark::ReleaseSuggester;

struct Library {
    sonark::bench::Catalog catalog = sonark::bench::makeCatalog(10000, 1500);
    ReleaseState state;

    // 300 folders filed on one release each (every fifth folder), some of
    // their tracks only, so that their folders still have pending tracks;
    // a few copies of one recording by ISRC across folders.
    Library() {
        state.tags = catalog.tags;
        const QList<ReleaseFacts> facts = RS::facts(catalog.tracks, state.tags, catalog.sources);
        for (qsizetype i = 0; i < facts.size(); ++i) {
            const int folder = int(i % 1500);
            if (folder % 5 != 0 || (i / 1500) % 3 == 2) continue;
            ReleaseRow row;
            row.id = QStringLiteral("r-%1").arg(folder);
            row.name = facts[i].folderName;
            row.artist = facts[i].artist;
            row.folder = folder % 10 == 0 ? facts[i].folderKey : QString();
            state.rows.insert({row.id, row});
            state.decisions.insert({facts[i].key, ReleaseDecision{row.id, ReleaseHow::user, 1}});
        }
        for (qsizetype i = 0; i < catalog.tracks.size(); i += 97)
            state.tags[catalog.tracks[i].id].isrc = QStringLiteral("GBABC24%1").arg(i % 500, 5, 10, QChar(u'0'));
    }
};

void BM_releasePlan10000Tracks1500Folders(benchmark::State& s) {
    const Library library;
    const auto& c = library.catalog;
    benchmark::DoNotOptimize(RS::facts(c.tracks, library.state.tags, c.sources));  // fills the song-title memo
    qsizetype suggestions = 0;
    for (auto _ : s) {
        const sonark::ReleasePlan plan =
            RS::plan(RS::facts(c.tracks, library.state.tags, c.sources), library.state);
        suggestions = plan.suggestions.size();
        benchmark::DoNotOptimize(plan);
    }
    s.counters["suggestions"] = double(suggestions);
    s.counters["releases"] = double(library.state.rows.size());
    s.SetItemsProcessed(s.iterations() * c.tracks.size());
}
BENCHMARK(BM_releasePlan10000Tracks1500Folders)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The plan alone, over facts made beforehand.
void BM_planOnly10000Tracks(benchmark::State& s) {
    const Library library;
    const auto& c = library.catalog;
    const QList<ReleaseFacts> facts = RS::facts(c.tracks, library.state.tags, c.sources);
    for (auto _ : s) benchmark::DoNotOptimize(RS::plan(facts, library.state));
    s.SetItemsProcessed(s.iterations() * facts.size());
}
BENCHMARK(BM_planOnly10000Tracks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
