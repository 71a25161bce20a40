// The Different Track sheet over a catalog of 10,000 songs. Timed: opening
// (the sheet built and shown, the candidates built off the main thread and
// the list drawn) and one keystroke in the search (the rows rebuilt and the
// list drawn), whose median is reported. Targets: open 50 ms, keystroke
// median 8 ms.
#include "UiBench.h"
#include "ModelBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/review/RetrackCalls.h"
#include "screens/finds/DifferentTrackSheet.h"
#include "screens/finds/logic/DifferentTrackState.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace sonark;

// Three turns in a row without work end the loop, and a turn that handled something sets the count
// back to 0: worked, idle, worked, idle, idle, idle ends after six turns. AllEvents carries no
// wait flag, so a turn with nothing pending returns at once, even while a worker is still running.
void drainSheet() {
    for (int idle = 0; idle < 3;) {
        QCoreApplication::sendPostedEvents();
        idle = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
    }
}

// The sheet's surroundings: a model with `songs` tracks, one find on the first of them, and the
// request the sheet is opened with. Each benchmark makes its own, so what one does to the model
// does not reach the next.
struct SheetBench {
    explicit SheetBench(int songs) {
        bench::uiApplication();
        model = std::make_unique<AppModel>(bench::benchModelServices());
        static const char* const words[] = {"Night", "Drive", "Harbour", "Lights", "Paper", "Moon", "Glass", "Tide",
                                            "Summer", "Rain", "Echo", "Velvet", "Static", "Bloom", "River", "Ash"};
        QList<TrackRow> tracks;
        for (int i = 0; i < songs; ++i) {
            TrackRow t;
            t.id = QStringLiteral("t%1").arg(i);
            t.artist = QStringLiteral("Artist %1").arg(i % 900);
            // The second word moves on once every 16 songs, so all 256 pairs come up, and the
            // number keeps each title distinct: song 18 takes words[2] and words[1] and becomes
            // "Harbour Drive 18".
            t.title = QStringLiteral("%1 %2 %3").arg(words[i % 16], words[(i / 16) % 16]).arg(i);
            t.fileName = t.title + QStringLiteral(".wav");
            tracks << t;
            model->trackIndex.insert(t.id, t);
        }
        writeField(model->tracks).set(tracks);
        // Made from the same list as the published tracks, so both know the same ids, t0 of the
        // find below among them.
        model->catalog = Grouping::Catalog(tracks, {}, {}, {});
        Clip find;
        find.videoID = QStringLiteral("v1");
        find.trackID = QStringLiteral("t0");
        find.fileName = QStringLiteral("IMG_0001.MOV");
        find.sourceKind = SourceRow::Kind::photos;
        writeField(model->clips).set(FindList({find}));
        // The request carries the very find the model holds, so the two agree on its video and its
        // track.
        request.clips = {find};
    }
    // Returns a sheet that is loaded and drawn, so a timer around this call covers the whole
    // opening. The candidates arrive from another thread, and one drain can run dry before they
    // do; hence the drain is repeated until loaded() says yes.
    std::unique_ptr<DifferentTrackSheet> open() {
        auto sheet = std::make_unique<DifferentTrackSheet>(*model, request, nullptr);
        sheet->show();
        while (!sheet->loaded()) drainSheet();
        // repaint() paints before it returns, where update() would leave the painting to a later
        // turn of the event loop, outside the caller's time.
        sheet->list()->viewport()->repaint();
        return sheet;
    }
    std::unique_ptr<AppModel> model;
    RetrackRequest request;
};

// Opens the sheet again and again over an unchanged model: publishedBuild stays as it is here,
// unlike in the benchmark after this one.
void BM_DifferentTrackOpen(benchmark::State& state) {
    SheetBench bench(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto sheet = bench.open();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The iteration's time is already set, so closing is not counted. The drain after it
        // clears what the closed sheet left in the event queue, which would otherwise be handled,
        // and timed, in the next opening.
        state.PauseTiming();
        sheet.reset();
        drainSheet();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DifferentTrackOpen)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// The first opening after a publish: the songs are built again.
void BM_DifferentTrackFirstOpen(benchmark::State& state) {
    SheetBench bench(int(state.range(0)));
    for (auto _ : state) {
        // A new build number makes the next opening build its songs again, though the catalog
        // itself is the same. It is raised before the timer starts.
        ++bench.model->publishedBuild;
        QElapsedTimer timer;
        timer.start();
        auto sheet = bench.open();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        sheet.reset();
        drainSheet();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DifferentTrackFirstOpen)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_DifferentTrackKeystroke(benchmark::State& state) {
    SheetBench bench(int(state.range(0)));
    // Declared after the bench, so it is destroyed first, while the model it was given still
    // exists.
    auto sheet = bench.open();
    // Typing, narrowing, deleting and clearing, 17 texts in all, so the 51 iterations make three
    // full rounds. Neighbours differ, also from the last text back to the first; a repeated text
    // would make setText() change nothing and the turn would time little more than a paint.
    static const char* const typed[] = {"n", "ni", "nig", "nigh", "night", "night d", "night dr", "", "a", "ar",
                                        "art", "artist 4", "artist 42", "", "moon", "mo", ""};
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // No events are run between this and the repaint, so the time holds what setText() sets
        // off directly, plus the paint.
        sheet->searchField()->setText(QString::fromUtf8(typed[i++ % std::size(typed)]));
        sheet->list()->viewport()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(times.begin(), times.end());
    // The upper middle of the sorted times, in milliseconds: with 51 of them, index 25, which has
    // 25 on either side.
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2] * 1e3;
}
BENCHMARK(BM_DifferentTrackKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(51)->UseManualTime();

}  // namespace

namespace {

// The keystroke's plain share: the rows built for a query, no list, by one
// builder as the sheet keeps it.
void BM_DifferentTrackRowsOnly(benchmark::State& state) {
    SheetBench bench(int(state.range(0)));
    const RetrackCalls::Candidates candidates =
        RetrackCalls::buildCandidates(bench.model->catalog, TrackCandidates::entryFactsOf(*bench.model), {});
    // Made once outside the loop, so its making is not timed and whatever it keeps from one query
    // serves the next.
    DifferentTrack::RowBuilder builder(candidates.entries, {}, candidates.recentIDs);
    static const char* const typed[] = {"n", "night", "", "artist 42", "moon"};
    int i = 0;
    for (auto _ : state) {
        const QList<DifferentTrack::Row> rows = builder.rows(QString::fromUtf8(typed[i++ % std::size(typed)]));
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_DifferentTrackRowsOnly)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The search's ranking alone, without a row builder. Queries and iteration count match the
// benchmark above (five texts, four rounds), so the two figures can be set side by side.
void BM_DifferentTrackRankOnly(benchmark::State& state) {
    SheetBench bench(int(state.range(0)));
    const RetrackCalls::Candidates candidates =
        RetrackCalls::buildCandidates(bench.model->catalog, TrackCandidates::entryFactsOf(*bench.model), {});
    static const char* const typed[] = {"n", "night", "", "artist 42", "moon"};
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TrackSearch::rank(QString::fromUtf8(typed[i++ % std::size(typed)]), *candidates.entries));
}
BENCHMARK(BM_DifferentTrackRankOnly)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

namespace {

// An opening's plain share once the songs are kept: the row builder made
// over them and the empty search's rows.
void BM_DifferentTrackBuilderMade(benchmark::State& state) {
    SheetBench bench(int(state.range(0)));
    const RetrackCalls::Candidates candidates =
        RetrackCalls::buildCandidates(bench.model->catalog, TrackCandidates::entryFactsOf(*bench.model), {});
    for (auto _ : state) {
        // Made inside the loop, so each iteration pays for a fresh builder and for its destruction
        // too.
        DifferentTrack::RowBuilder builder(candidates.entries, {}, candidates.recentIDs);
        benchmark::DoNotOptimize(builder.rows(QString()).size());
    }
}
BENCHMARK(BM_DifferentTrackBuilderMade)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The songs built for a publish, off the main thread in the sheet.
void BM_DifferentTrackSongsBuilt(benchmark::State& state) {
    // The entry facts are gathered from the model within each iteration, so they are part of the
    // figure, as they are in the unsorted one below.
    SheetBench bench(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RetrackCalls::buildCandidates(bench.model->catalog, TrackCandidates::entryFactsOf(*bench.model), {}));
}
BENCHMARK(BM_DifferentTrackSongsBuilt)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Their share before the sort by name.
void BM_DifferentTrackSongsUnsorted(benchmark::State& state) {
    SheetBench bench(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TrackCandidates::searchEntries(bench.model->catalog, {}, TrackCandidates::entryFactsOf(*bench.model)));
}
BENCHMARK(BM_DifferentTrackSongsUnsorted)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
