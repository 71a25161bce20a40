// What a release decision costs the window: accepting 1,000 suggestions of 10
// content keys each is worked out on the main thread (the builder) and written
// off it (one transaction of an index in a temporary folder); the add pane's
// candidates of 10,000 tracks are built once per reload, and each keystroke
// after that only filters them.
#include "index/Index.h"
#include "index/IndexReleases.h"
#include "releases/ReleaseDecisions.h"
#include "releases/ReleaseEditLists.h"

#include "ReleaseCatalog.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace sonark;

// Times four operations on one library built in memory: working out a mass acceptance, writing it
// to an index, and listing add candidates with and without building them first. The benchmarks
// share a single instance, made on first use and before any timed loop, so its construction is not
// measured. After that only the counter for new release ids changes. The write benchmark takes its
// decision from the same builder the first one times.
struct Published {
    QList<TrackRow> tracks;
    QHash<QString, TrackRow> index;
    ReleasePlan plan;
    QList<ReleaseGroup> releases;
    QHash<QString, QString> releaseOf;
    ReleaseState state;
    QList<ReleaseSuggestion> suggestions;
    int made = 0;

    Published() {
        tracks = bench::makeCatalog(10000, 1500).tracks;
        for (const TrackRow& t : tracks) index.insert(t.id, t);
        for (int i = 0; i < 1000; ++i) {
            ReleaseSuggestion s;
            s.id = QStringLiteral("s-%1").arg(i);
            s.name = QStringLiteral("Release %1").arg(i);
            s.artist = QStringLiteral("Artist %1").arg(i % 50);
            for (int k = 0; k < 10; ++k) {
                // Suggestion 2 takes tracks 20 to 29; the remainder wraps the position if the
                // catalog holds fewer than 10,000 tracks.
                s.trackIDs << tracks[(i * 10 + k) % tracks.size()].id;
                s.keys << QStringLiteral("ck-%1-%2").arg(i).arg(k);
            }
            suggestions << s;
        }
        // A third of the tracks filed on 300 releases.
        for (int r = 0; r < 300; ++r) {
            ReleaseGroup g;
            g.id = QStringLiteral("r-%1").arg(r);
            g.name = QStringLiteral("Filed %1").arg(r);
            releases << g;
        }
        // Needs the releases filled above: track 303 goes to release 303 % 300 = 3, and tracks 1
        // and 2 stay unfiled.
        for (qsizetype i = 0; i < tracks.size(); i += 3) releaseOf.insert(tracks[i].id, releases[i % 300].id);
    }
    DecisionInputs in() {
        // The id function captures this object and raises its counter, so new ids keep rising
        // across calls and iterations, and the object must outlive the inputs.
        return DecisionInputs{tracks, index, plan, releases, releaseOf, state, 1'700'000'000,
                              [this] { return QStringLiteral("r-new-%1").arg(++made); }};
    }
};

Published& published() {
    static Published p;
    return p;
}

void BM_AcceptSuggestionsBuilder(benchmark::State& state) {
    Published& p = published();
    for (auto _ : state) benchmark::DoNotOptimize(ReleaseDecisions::acceptSuggestions(p.in(), p.suggestions));
}
BENCHMARK(BM_AcceptSuggestionsBuilder)->Unit(benchmark::kMillisecond);

void BM_AcceptSuggestionsWrite(benchmark::State& state) {
    Published& p = published();
    const Decision decision = *ReleaseDecisions::acceptSuggestions(p.in(), p.suggestions);
    // Declared before the index, so the index handle is released before the folder is deleted.
    QTemporaryDir dir;
    const std::shared_ptr<Index> library = Index::open(dir.filePath(QStringLiteral("index.sqlite")));
    for (auto _ : state) {
        IndexReleases::ReleaseUndo undo;
        library->transaction(
            [&] { library->releases().decideReleases(decision.rows, decision.decisions, decision.dismissed, 1, undo); });
        state.PauseTiming();
        // Takes the decisions back outside the timing, so the next iteration does not write over
        // releases already accepted.
        library->releases().undoReleases(undo);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AcceptSuggestionsWrite)->Unit(benchmark::kMillisecond);

void BM_AddCandidatesFirstCall(benchmark::State& state) {
    Published& p = published();
    for (auto _ : state) {
        // Built inside the loop, so each iteration pays for the construction as well as one
        // unfiltered list.
        const AddCandidates candidates(p.tracks, p.releaseOf, p.releases, p.plan);
        benchmark::DoNotOptimize(candidates.list(QStringLiteral("r-1"), QString()));
    }
}
BENCHMARK(BM_AddCandidatesFirstCall)->Unit(benchmark::kMillisecond);

void BM_AddCandidatesKeystroke(benchmark::State& state) {
    Published& p = published();
    const AddCandidates candidates(p.tracks, p.releaseOf, p.releases, p.plan);
    const QStringList searches{QStringLiteral("a"), QStringLiteral("ar"), QStringLiteral("art 1"), QStringLiteral("unfiled")};
    qsizetype i = 0;
    // Cycles through the four searches, so the reported time averages over them.
    for (auto _ : state) benchmark::DoNotOptimize(candidates.list(QStringLiteral("r-1"), searches[i++ % searches.size()]));
}
BENCHMARK(BM_AddCandidatesKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
