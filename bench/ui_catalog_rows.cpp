// The Tracks table and the Not Read list at catalog sizes a label reaches:
// building and sorting the catalog's rows (the filing rule, the bars and the
// sort keys made once), one scroll step of the table repainted, and the Not
// Read screen's refresh over 100,000 videos not read.
#include "ModelBench.h"
#include "core/ReasonTexts.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "screens/kit/ViewBinding.h"
#include "screens/notread/SkippedView.h"
#include "screens/tracks/CatalogTableModel.h"
#include "screens/tracks/CatalogView.h"
#include "screens/tracks/logic/CatalogRows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using namespace sonark;

QApplication& catalogBenchApplication() {
    static int argc = 1;
    static char name[] = "bench_ui_catalog_rows";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A catalog of `count` tracks: 40 artists, a release for every 10 tracks on
// two thirds of them, a suggestion for some of the rest, a 64-point waveform each.
struct CatalogBenchFacts {
    QList<TrackRow> tracks;
    QList<ReleaseGroup> releases;
    ReleasePlan plan;
    QHash<QString, QString> releaseOfTrack;
    std::map<QString, QList<float>> waveforms;

    explicit CatalogBenchFacts(int count) {
        QList<float> levels;
        for (int i = 0; i < 64; ++i) levels << float((i * 37) % 64) / 64.0f;
        for (int i = 0; i < count; ++i) {
            TrackRow track;
            track.id = QStringLiteral("t%1").arg(i);
            track.artist = QStringLiteral("Artist %1").arg(i % 40);
            track.title = QStringLiteral("Caf\u00E9 Song %1 (Mix %2)").arg(count - i).arg(i % 7);
            track.duration = 120 + i % 300;
            track.variantCount = 8;
            tracks << track;
            waveforms[track.id] = levels;
            if (i % 3 != 2) {
                const QString release = QStringLiteral("r%1").arg(i / 10);
                if (i % 10 == 0) {
                    ReleaseGroup group;
                    group.id = release;
                    group.name = QStringLiteral("Release %1").arg(i / 10);
                    releases << group;
                }
                releaseOfTrack.insert(track.id, release);
            } else if (i % 2) {
                plan.suggestionOf[track.id] = QStringLiteral("s%1").arg(i / 50);
            }
        }
        for (int s = 0; s <= count / 50; ++s) {
            ReleaseSuggestion suggestion;
            suggestion.id = QStringLiteral("s%1").arg(s);
            suggestion.name = QStringLiteral("Suggested %1").arg(s);
            suggestion.reasons = {QStringLiteral("Same folder"), QStringLiteral("Same artist")};
            plan.suggestions << suggestion;
        }
    }
};

void buildAndSort(benchmark::State& state) {
    const CatalogBenchFacts facts(int(state.range(0)));
    for (auto _ : state) {
        std::vector<tracks::CatalogRow> rows =
            tracks::CatalogRows::build({facts.tracks, facts.releases, facts.plan, facts.releaseOfTrack, facts.waveforms}, false);
        tracks::CatalogRows::sort(rows, tracks::defaultOrder());
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel(std::to_string(state.range(0)) + " tracks");
}
BENCHMARK(buildAndSort)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void sortByTitle(benchmark::State& state) {
    const CatalogBenchFacts facts(int(state.range(0)));
    const std::vector<tracks::CatalogRow> built =
        tracks::CatalogRows::build({facts.tracks, facts.releases, facts.plan, facts.releaseOfTrack, facts.waveforms}, false);
    for (auto _ : state) {
        std::vector<tracks::CatalogRow> rows = built;
        tracks::CatalogRows::sort(rows, tracks::CatalogRows::clicked(tracks::defaultOrder(), tracks::SortKey::title, true));
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel(std::to_string(state.range(0)) + " tracks, copy included");
}
BENCHMARK(sortByTitle)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Runs the main thread's events until the table holds `count` rows (at most a minute).
void catalogRowsLanded(CatalogView& view, qint64 count) {
    QElapsedTimer waited;
    waited.start();
    while (view.tableModel()->rowCount() != count && waited.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The main thread's part of the Tracks screen's refresh for a new catalog:
// the header's figures and the facts copied for the worker that builds and
// sorts the rows; then, apart, the rows handed over to the table.
void catalogRefresh(benchmark::State& state) {
    catalogBenchApplication();
    const CatalogBenchFacts facts(int(state.range(0)));
    AppModel model(bench::benchModelServices());
    writeField(model.releases).set(facts.releases);
    writeField(model.releasePlan).set(facts.plan);
    model.releaseOfTrack = facts.releaseOfTrack;
    writeField(model.waveforms).set(facts.waveforms);
    writeField(model.tracks).set(facts.tracks);
    CatalogView view(model, nullptr);
    view.resize(1180, 760);
    view.show();
    catalogRowsLanded(view, state.range(0));
    bool landed = false;
    QObject::connect(view.tableModel(), &QAbstractItemModel::dataChanged, [&landed] { landed = true; });
    QObject::connect(view.tableModel(), &QAbstractItemModel::modelReset, [&landed] { landed = true; });
    QList<TrackRow> tracks = facts.tracks;
    for (auto _ : state) {
        // A new list each turn (one track's length moves), as a reload publishes.
        tracks[0].duration += 1;
        writeField(model.tracks).set(tracks);
        landed = false;
        view.binding()->refreshNow();
        state.PauseTiming();
        QElapsedTimer waited;
        waited.start();
        while (!landed && waited.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(state.range(0)) + " tracks");
}
BENCHMARK(catalogRefresh)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One scroll step of the table (three rows down) painted into an image the
// size of the screen's table.
void scrollStep(benchmark::State& state) {
    catalogBenchApplication();
    const CatalogBenchFacts facts(int(state.range(0)));
    AppModel model(bench::benchModelServices());
    writeField(model.releases).set(facts.releases);
    writeField(model.releasePlan).set(facts.plan);
    model.releaseOfTrack = facts.releaseOfTrack;
    writeField(model.waveforms).set(facts.waveforms);
    writeField(model.tracks).set(facts.tracks);
    CatalogView view(model, nullptr);
    view.resize(1180, 760);
    view.show();
    // A catalog this large has its rows built on a worker.
    catalogRowsLanded(view, state.range(0));
    QTableView* table = view.table();
    QImage target(table->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        table->verticalScrollBar()->setValue((++step % 2000) * 3 * 30);
        table->viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(std::to_string(state.range(0)) + " tracks");
}
BENCHMARK(scrollStep)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The Not Read screen's refresh over 100,000 videos not read in four groups.
// The calling thread's processor time, in seconds.
double mainThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The Not Read screen over `count` unread videos of one source in four groups.
QList<VideoRow> notReadVideos(AppModel& model, qsizetype count) {
    SourceRow source;
    source.id = QStringLiteral("s1");
    source.name = QStringLiteral("Shoots");
    source.path = QStringLiteral("/footage");
    writeField(model.sources).set({source});
    QList<VideoRow> videos;
    const QStringView reasons[] = {ReasonText::damaged, ReasonText::stillCopying, ReasonText::noSound, ReasonText::onlineOnly};
    for (qsizetype i = 0; i < count; ++i) {
        VideoRow video;
        video.id = QStringLiteral("v%1").arg(i);
        video.sourceID = source.id;
        video.relPath = QStringLiteral("Day %1/Cam %2/clip%3.mov").arg(i % 200).arg(i % 3).arg(i);
        video.name = QStringLiteral("clip%1.mov").arg(i);
        video.reason = reasons[i % 4].toString();
        video.status = VideoStatus::skipped;
        video.size = 1'000'000 + i;
        videos << video;
    }
    return videos;
}

// The Not Read screen's refresh for a new list: with 0 the main thread's
// share, its processor time from the refresh until the groups are in the tree
// (the header's texts, the copies handed to the worker that builds the
// groups, then the groups set into the tree); with 1 the wall time until then.
void notReadRefresh(benchmark::State& state) {
    catalogBenchApplication();
    AppModel model(bench::benchModelServices());
    QList<VideoRow> videos = notReadVideos(model, state.range(0));
    SkippedView view(model);
    view.resize(1000, 700);
    view.show();
    const bool untilLanded = state.range(1) == 1;
    // Waits without spinning, so the main thread's processor time is its work.
    QTimer wake;
    wake.start(100);
    const auto groupsLanded = [&view](const void* before) {
        QElapsedTimer waited;
        waited.start();
        while (view.tree()->groups().constData() == before && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    int turn = 0;
    for (auto _ : state) {
        // A new list each turn (one video's size moves), as a reload publishes.
        videos[0].size = ++turn;
        writeField(model.skippedVideos).set(videos);
        const void* before = view.tree()->groups().constData();
        QElapsedTimer wall;
        wall.start();
        const double mainBefore = mainThreadSeconds();
        view.binding()->refreshNow();
        groupsLanded(before);
        state.SetIterationTime(untilLanded ? double(wall.nsecsElapsed()) / 1e9 : mainThreadSeconds() - mainBefore);
        benchmark::DoNotOptimize(view.tree()->rowCount());
    }
    state.SetLabel(std::to_string(state.range(0)) + (untilLanded ? " videos, until landed" : " videos, main thread"));
}
BENCHMARK(notReadRefresh)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
