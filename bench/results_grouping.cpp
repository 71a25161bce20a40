// What one regrouping of the finds screens costs. It runs at every reload (on
// the background task) and again on the main thread after every answer, so it
// must stay well under the 100 ms at which the model journals a slow regroup.
// The generated library: 10,000 tracks by 2,000 artists, 1,500 releases, a
// third of the tracks on no release; and 100,000 finds of those tracks in
// 60,000 videos of 200 footage folders, a tenth of the videos sharing their
// recording with another, 5 % of the finds answered. Song titles come from their process-wide
// memo, which a running program fills at its first reload: the warm figures
// run after one untimed pass; BM_ReleaseGroupsAndCatalogCold, run alone in a
// fresh process (--benchmark_filter=Cold), is the first regrouping.
#include "GroupingLibrary.h"
#include "results/ArtistGroups.h"
#include "results/ClipKeys.h"
#include "results/GroupingCatalog.h"
#include "results/ReleaseGroups.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QList>
#include <QString>

namespace {

using namespace sonark;
using namespace sonark::bench::grouping;

void BM_ReleaseGroupsAndCatalog(benchmark::State& state) {
    const Library& lib = library();
    benchmark::DoNotOptimize(regroup(lib));  // fills the song-title memo
    for (auto _ : state) benchmark::DoNotOptimize(regroup(lib));
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_ReleaseGroupsAndCatalog)->Unit(benchmark::kMillisecond);

void BM_ReleaseGroupsOnly(benchmark::State& state) {
    const Library& lib = library();
    benchmark::DoNotOptimize(regroup(lib));
    for (auto _ : state) benchmark::DoNotOptimize(releaseGroups(lib.tracks, lib.state, lib.facts, lib.aliases));
}
BENCHMARK(BM_ReleaseGroupsOnly)->Unit(benchmark::kMillisecond);

void BM_CatalogOnly(benchmark::State& state) {
    const Library& lib = library();
    const Regrouped done = regroup(lib);
    QList<TrackRow> tracks = lib.tracks;
    for (TrackRow& t : tracks) t.release = done.releases.releaseName.value(t.id);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Grouping::Catalog(tracks, lib.sources, done.releases.creditOfTrack, done.catalog.aliasOf));
}
BENCHMARK(BM_CatalogOnly)->Unit(benchmark::kMillisecond);

void BM_ReleaseGroupsAndCatalogCold(benchmark::State& state) {
    const Library& lib = library();
    for (auto _ : state) benchmark::DoNotOptimize(regroup(lib));
}
BENCHMARK(BM_ReleaseGroupsAndCatalogCold)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Finds {
    Regrouped groups;
    FindList clips;
    Grouping::ClipKeys keys;
};

const Finds& finds() {
    static const Finds f = [] {
        Finds made;
        made.groups = regroup(library());
        made.clips = makeFinds(library(), made.groups.releases);
        made.keys = Grouping::clipKeys(made.clips, made.groups.catalog, made.groups.releases.releaseOfTrack);
        return made;
    }();
    return f;
}

// A reload's regrouping: release groups, catalog, clip keys and the summary.
Grouping::Summary regroupFinds(const Library& lib, const FindList& clips) {
    const Regrouped groups = regroup(lib);
    const Grouping::ClipKeys keys = Grouping::clipKeys(clips, groups.catalog, groups.releases.releaseOfTrack);
    return Grouping::summary(clips, groups.catalog, keys, 12);
}

void BM_Regroup100kFinds(benchmark::State& state) {
    const Finds& f = finds();
    benchmark::DoNotOptimize(regroupFinds(library(), f.clips));
    for (auto _ : state) benchmark::DoNotOptimize(regroupFinds(library(), f.clips));
    state.counters["finds"] = kFinds;
}
BENCHMARK(BM_Regroup100kFinds)->Unit(benchmark::kMillisecond);

void BM_Regroup100kFindsCold(benchmark::State& state) {
    const Library& lib = library();
    const FindList clips = makeFinds(lib, releaseGroups(lib.tracks, lib.state, lib.facts, lib.aliases));
    for (auto _ : state) benchmark::DoNotOptimize(regroupFinds(lib, clips));
}
BENCHMARK(BM_Regroup100kFindsCold)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ClipKeys100k(benchmark::State& state) {
    const Finds& f = finds();
    for (auto _ : state)
        benchmark::DoNotOptimize(Grouping::clipKeys(f.clips, f.groups.catalog, f.groups.releases.releaseOfTrack));
}
BENCHMARK(BM_ClipKeys100k)->Unit(benchmark::kMillisecond);

// After an answer the model regroups on the main thread with the keys it has.
void BM_SummaryKeysReused(benchmark::State& state) {
    const Finds& f = finds();
    benchmark::DoNotOptimize(Grouping::summary(f.clips, f.groups.catalog, f.keys, 12));
    for (auto _ : state) benchmark::DoNotOptimize(Grouping::summary(f.clips, f.groups.catalog, f.keys, 12));
}
BENCHMARK(BM_SummaryKeysReused)->Unit(benchmark::kMillisecond);

// The same after an answer to one find, made on the groups before it: the
// rows of the answer's song and the songs of its artist made again, the rest
// reused (an answer's copy of the finds, with the keys kept).
void BM_SummaryAfterAnswer(benchmark::State& state) {
    const Finds& f = finds();
    const Grouping::RowView view = Grouping::rowView(f.clips, f.keys);
    const Grouping::KeptGrouping kept = Grouping::keptGrouping(f.clips, f.groups.catalog, ClipFilter(), f.keys, view);
    qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FindList answered = f.clips;
        const qsizetype at = (next++ * 7919) % answered.size();
        answered.modify(at, [](Clip& c) {
            c.state = c.state == ClipState::confirmed ? ClipState::open : ClipState::confirmed;
        });
        state.ResumeTiming();
        const QList<qint32> songs = Grouping::songsOf(f.keys, *Grouping::changedFinds(f.clips, answered));
        const Grouping::RowView again = Grouping::rowView(view, answered, f.keys, songs);
        const Grouping::KeptGrouping list = Grouping::keptGrouping(kept, answered, f.groups.catalog, f.keys, again, songs);
        benchmark::DoNotOptimize(Grouping::summary(list, answered, f.keys, again, 12));
        state.PauseTiming();
        answered = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SummaryAfterAnswer)->Unit(benchmark::kMillisecond);

// The list of one release, as the model warms it for every release.
void BM_OneReleaseList(benchmark::State& state) {
    const Finds& f = finds();
    const QString id = f.groups.releases.groups[f.groups.releases.groups.size() / 2].id;
    for (auto _ : state) {
        const Grouping::RowView view = Grouping::rowView(f.clips, f.keys, f.keys.clipsOfRelease(id));
        benchmark::DoNotOptimize(Grouping::artistGroups(f.clips, f.groups.catalog, ClipFilter(), f.keys, view));
    }
    state.counters["finds"] = f.keys.clipsOfRelease(id).size();
}
BENCHMARK(BM_OneReleaseList)->Unit(benchmark::kMicrosecond);

// One copy of each find: what a list of all finds cost when its songs copied
// their finds (they now share the list of finds and keep positions).
void BM_CopyEveryFind(benchmark::State& state) {
    const Finds& f = finds();
    for (auto _ : state) {
        QList<Clip> copies;
        copies.reserve(f.clips.size());
        for (const Clip& c : f.clips) copies.append(c);
        benchmark::DoNotOptimize(copies);
    }
}
BENCHMARK(BM_CopyEveryFind)->Unit(benchmark::kMillisecond);

// The model's list cache: a second call with an equal scope and filter.
struct ListKey {
    QString scope;
    ClipFilter filter;
    bool operator==(const ListKey&) const = default;
};
size_t qHash(const ListKey& key, size_t seed = 0) noexcept { return qHashMulti(seed, key.scope, key.filter); }

void BM_CachedList(benchmark::State& state) {
    const Finds& f = finds();
    QHash<ListKey, QList<ArtistGroup>> lists;
    const Grouping::Summary s = Grouping::summary(f.clips, f.groups.catalog, f.keys, 12);
    ClipFilter filter;
    filter.search = "song 12";
    filter.minRank = 1;
    lists.insert({QStringLiteral("all"), filter}, s.sidebar);
    for (int i = 0; i < 50; ++i) lists.insert({QStringLiteral("release:%1").arg(i), ClipFilter()}, {});
    const ListKey asked{QStringLiteral("all"), filter};
    for (auto _ : state) {
        QList<ArtistGroup> list = lists.value(asked);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_CachedList)->Unit(benchmark::kNanosecond);

}  // namespace
