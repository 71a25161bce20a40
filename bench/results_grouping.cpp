// What one regrouping of the finds screens costs. It runs at every reload (on
// the background task) and again on the main thread after every answer, so it
// must stay well under the 100 ms at which the model journals a slow regroup.
// The generated library: 10,000 tracks by 2,000 artists, 1,500 releases, a
// third of the tracks on no release. Song titles come from their process-wide
// memo, which a running program fills at its first reload: the warm figures
// run after one untimed pass; BM_ReleaseGroupsAndCatalogCold, run alone in a
// fresh process (--benchmark_filter=Cold), is the first regrouping.
#include "core/FamilyKey.h"
#include "core/ReleaseFacts.h"
#include "results/GroupingCatalog.h"
#include "results/ReleaseGroups.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QList>
#include <QString>

namespace {

using namespace sonark;

struct Library {
    QList<TrackRow> tracks;
    ReleaseState state;
    QList<ReleaseFacts> facts;
    TrackAliases aliases;
    Grouping::SourcePlaces sources;
};

constexpr int kTracks = 10'000;
constexpr int kArtists = 2'000;
constexpr int kReleases = 1'500;

Library makeLibrary() {
    static const char* const versions[] = {"", " (Extended Mix)", " - Radio Edit", " (Club Mix)", " (Instrumental)"};
    Library lib;
    for (int s = 0; s < 3; ++s)
        lib.sources.insert(QStringLiteral("src%1").arg(s),
                           {QStringLiteral("/media/label/Tracks %1").arg(s), QStringLiteral("Tracks %1").arg(s)});
    for (int r = 0; r < kReleases; ++r) {
        ReleaseRow row;
        row.id = QStringLiteral("rel%1").arg(r);
        row.name = QStringLiteral("Release %1").arg(r);
        // Mostly an artist, some various artists, some without an artist.
        row.artist = r % 10 == 0 ? QStringLiteral("VA") : r % 10 == 1 ? QString() : QStringLiteral("Artist %1").arg(r % kArtists);
        if (r % 3 != 0) row.catNo = QStringLiteral("%1").arg(r, 3, 10, QChar(u'0'));
        if (r % 2 == 0) row.date = 1.6e9 + r * 86400.0;
        lib.state.rows[row.id] = row;
    }
    for (int i = 0; i < kTracks; ++i) {
        TrackRow t;
        t.seq = i + 1;
        t.id = QStringLiteral("track-%1").arg(i);
        t.artist = QStringLiteral("Artist %1").arg(i % kArtists);
        t.title = QStringLiteral("Song %1").arg(i / 2) + QString::fromUtf8(versions[i % 5]);
        // Imported tracks store their family key; one in a hundred (typed in
        // by hand, say) has none and the catalog makes it.
        if (i % 100 != 0) t.familyKey = makeFamilyKey(t.title);
        const int source = i % 3;
        t.folderID = QStringLiteral("src%1").arg(source);
        const bool filed = i % 3 != 0;
        const int release = (i / 3) % kReleases;
        t.sourcePath = QStringLiteral("/media/label/Tracks %1/%2/%3 %4.wav")
                           .arg(source)
                           .arg(filed ? QStringLiteral("%1 - Release %2").arg(t.artist).arg(release)
                                      : QStringLiteral("Loose %1").arg(i % 400))
                           .arg(i % 20 + 1, 2, 10, QChar(u'0'))
                           .arg(t.title);
        t.fileName = t.sourcePath.mid(t.sourcePath.lastIndexOf(u'/') + 1);
        t.contentKey = QStringLiteral("content-%1").arg(i);
        if (filed) lib.state.decisions[t.contentKey].releaseID = QStringLiteral("rel%1").arg(release);
        lib.tracks.append(t);
    }
    // One track in fifty is filed as the same recording as its neighbour.
    for (int i = 50; i < kTracks; i += 50)
        lib.aliases[QStringLiteral("track-%1").arg(i - 1)].append(QStringLiteral("track-%1").arg(i));
    QHash<QString, ReleaseSuggester::FolderRoot> roots;
    for (auto it = lib.sources.cbegin(); it != lib.sources.cend(); ++it) roots.insert(it.key(), it.value());
    lib.facts = ReleaseSuggester::facts(lib.tracks, {}, roots);
    return lib;
}

const Library& library() {
    static const Library lib = makeLibrary();
    return lib;
}

struct Regrouped {
    ReleaseGroups releases;
    Grouping::Catalog catalog;
};

// What the app model does with a reload's snapshot: release groups, then the
// catalog from the tracks renamed by their release and the aliases turned
// around.
Regrouped regroup(const Library& lib) {
    Regrouped out;
    out.releases = releaseGroups(lib.tracks, lib.state, lib.facts, lib.aliases);
    QList<TrackRow> tracks = lib.tracks;
    for (TrackRow& t : tracks) t.release = out.releases.releaseName.value(t.id);
    QHash<QString, QString> aliasOf;
    for (const auto& [canonical, ids] : lib.aliases)
        for (const QString& id : ids) aliasOf.insert(id, canonical);
    out.catalog = Grouping::Catalog(tracks, lib.sources, out.releases.creditOfTrack, aliasOf);
    return out;
}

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

}  // namespace
