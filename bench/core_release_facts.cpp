// How long the release facts of a whole catalog take: they are made at every
// reload of the library, before the folder rule and the suggester run. The
// song titles come from their process-wide memo, which a running program has
// filled at its first reload, so the memo is warm before timing.
#include "core/ReleaseFacts.h"
#include "core/SongTitle.h"

#include "ReleaseCatalog.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

#include <map>

namespace {

using sonark::TrackRow;
using sonark::bench::Catalog;
using sonark::bench::makeCatalog;
namespace RS = sonark::ReleaseSuggester;

void BM_releaseFacts10000Tracks1500Folders(benchmark::State& state) {
    const Catalog c = makeCatalog(10000, 1500);
    benchmark::DoNotOptimize(RS::facts(c.tracks, c.tags, c.sources));  // fills the song-title memo
    for (auto _ : state) benchmark::DoNotOptimize(RS::facts(c.tracks, c.tags, c.sources));
    state.SetItemsProcessed(state.iterations() * c.tracks.size());
}
BENCHMARK(BM_releaseFacts10000Tracks1500Folders)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The first reload after start: every song title is worked out once.
void BM_songTitles10000Cold(benchmark::State& state) {
    const Catalog c = makeCatalog(10000, 1500);
    for (auto _ : state) {
        sonark::Grouping::Names names;
        for (const TrackRow& t : c.tracks) benchmark::DoNotOptimize(names.songTitle(t.title, t.artist));
    }
    state.SetItemsProcessed(state.iterations() * c.tracks.size());
}
BENCHMARK(BM_songTitles10000Cold)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
