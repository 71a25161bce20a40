// The release editor with a big catalog: 10,000 tracks, 1,500 releases of 4
// tracks and 4,000 unfiled. Offscreen, with one pass through the event loop
// after each step, so layout and painting are in the figures.
// - a keystroke in the add pane's search: the filter over the 10,000
//   candidates, the list's reset and its paint. Target ≤ 16 ms.
// - the main thread's share of building the candidates after a publish (the
//   build itself runs on the task pool). Target ≤ 5 ms.
// - the Merge with… menu of 1,499 other releases opening, in one scrolling
//   column. Target ≤ 100 ms.
#include "ModelBench.h"
#include "UiBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/releases/EditorCalls.h"
#include "screens/releases/ReleaseEditSheet.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;

void drainEditor() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// 1,500 releases of 4 tracks, then 4,000 unfiled tracks.
void fillCatalog(AppModel& model) {
    QList<TrackRow> tracks;
    QList<ReleaseGroup> releases;
    for (int r = 0; r < 1500; ++r) {
        ReleaseGroup release;
        release.id = QStringLiteral("r%1").arg(r);
        release.name = QStringLiteral("Artist %1 - Release number %2").arg(r % 97).arg(r);
        if (r % 3) release.catNo = QStringLiteral("CAT-%1").arg(r, 4, 10, QLatin1Char('0'));
        releases << release;
    }
    for (int i = 0; i < 10000; ++i) {
        TrackRow t;
        t.id = QStringLiteral("t%1").arg(i);
        t.title = QStringLiteral("Song %1 (Extended Mix)").arg(i);
        t.artist = QStringLiteral("Artist %1").arg(i % 97);
        t.fileName = QStringLiteral("%1 - Song %2.wav").arg(i % 12 + 1, 2, 10, QLatin1Char('0')).arg(i);
        t.duration = 200;
        tracks << t;
        if (i < 6000) {
            ReleaseGroup& release = releases[i / 4];
            release.trackIDs << t.id;
            model.releaseOfTrack.insert(t.id, release.id);
        }
        model.trackIndex.insert(t.id, t);
    }
    writeField(model.tracks).set(tracks);
    writeField(model.releases).set(releases);
    ++model.publishedBuild;
}

void waitForCandidates(AppModel& model) {
    const TaskHandle task = EditorCalls::loadAddCandidates(model);
    QElapsedTimer limit;
    limit.start();
    while (!task.isFinished() && limit.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct EditorBench {
    EditorBench() : model(bench::benchModelServices()) {
        bench::uiApplication();
        fillCatalog(model);
        parent.resize(1100, 800);
        parent.show();
        model.releaseReview.edit.open(QStringLiteral("r0"));
        sheet = std::make_unique<ReleaseEditSheet>(model, QStringLiteral("r0"), &parent);
        sheet->show();
        drainEditor();
    }
    AppModel model;
    QWidget parent;
    std::unique_ptr<ReleaseEditSheet> sheet;
};

void BM_EditorSearchKeystroke(benchmark::State& state) {
    bench::uiApplication();
    EditorBench bench;
    EditorCalls::showAdding(bench.model, true);
    drainEditor();
    waitForCandidates(bench.model);
    drainEditor();
    const QStringList typed = {QStringLiteral("s"), QStringLiteral("so"), QStringLiteral("son"), QStringLiteral("so"),
                               QStringLiteral("s"), QString()};
    int step = 0;
    for (auto _ : state) {
        bench.sheet->searchField()->setText(typed[step++ % typed.size()]);
        bench.sheet->repaint();
        drainEditor();
    }
}
BENCHMARK(BM_EditorSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_CandidatesMainThreadShare(benchmark::State& state) {
    bench::uiApplication();
    AppModel model(bench::benchModelServices());
    fillCatalog(model);
    for (auto _ : state) {
        // The call on the main thread: the inputs copied, the build handed on.
        const TaskHandle task = EditorCalls::loadAddCandidates(model);
        state.PauseTiming();
        QElapsedTimer limit;
        limit.start();
        while (!task.isFinished() && limit.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ++model.publishedBuild;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CandidatesMainThreadShare)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_MergeMenuOpens(benchmark::State& state) {
    bench::uiApplication();
    EditorBench bench;
    QMenu* menu = bench.sheet->mergeMenuButton()->menu();
    for (auto _ : state) {
        menu->popup(bench.sheet->mergeMenuButton()->mapToGlobal(QPoint(0, 0)));
        drainEditor();
        state.PauseTiming();
        if (menu->actions().size() != 1499) state.SkipWithError("the menu lists every other release");
        menu->hide();
        drainEditor();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeMenuOpens)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
