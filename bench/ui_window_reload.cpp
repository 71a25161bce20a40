// What the main window adds to a reload on the main thread: the window is
// shown on the scan screen while a scan runs, and the model publishes the
// grouping benchmarks' library (100,000 finds of 10,000 tracks). The model's
// own share is timed in bench_model_reload; here each turn of the event loop
// that follows (the sidebar's rows and counts, the toolbar, the status card,
// their repaint) is timed, and the longest turn is what the user feels as a
// stall. Target: no turn over 100 ms.
#include "UiBench.h"
#include "ModelBench.h"
#include "ReloadSnapshot.h"
#include "app/MainWindow.h"
#include "model/FieldWrites.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using namespace sonark;

const AppModel::Snapshot& windowBenchSnapshot() {
    static const AppModel::Snapshot made = bench::reloadSnapshot(1);
    return made;
}

struct WindowTurns {
    double longestMs = 0;
    double totalMs = 0;
    int turns = 0;
};

// Runs the event loop turn by turn until a few turns in a row find nothing
// to do, timing each.
WindowTurns drainTimed() {
    WindowTurns turns;
    int idle = 0;
    while (idle < 3) {
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendPostedEvents();
        const bool worked = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        turns.longestMs = std::max(turns.longestMs, ms);
        turns.totalMs += ms;
        ++turns.turns;
        idle = worked ? 0 : idle + 1;
    }
    return turns;
}

void scanning(AppModel& model, int done) {
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    progress.done = done;
    progress.total = 60'000;
    progress.etaSeconds = 600;
    model.setScanProgress(progress);
    model.setScanPhase(ScanProgress::Phase::scanning);
}

// `first`: the reload into a model that showed nothing yet, where every list
// changes; otherwise the same library published again, as each reload of a
// running scan does, with the scan one video further.
void windowReload(benchmark::State& state, bool first) {
    bench::uiApplication();
    double longest = 0;
    double reloadMs = 0;
    int done = 0;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    auto openWindow = [&] {
        window.reset();
        model = std::make_unique<AppModel>(bench::benchModelServices());
        model->clipsEpoch = 1;
        if (!first) model->applyReload(windowBenchSnapshot(), 0);
        model->setScreen(Screen(Screen::Kind::scan));
        scanning(*model, done);
        window = std::make_unique<MainWindow>(*model);
        window->resize(MainWindow::defaultSize);
        window->show();
        drainTimed();
    };
    if (!first) openWindow();
    for (auto _ : state) {
        state.PauseTiming();
        if (first) openWindow();
        AppModel::Snapshot copy = windowBenchSnapshot();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        scanning(*model, ++done);
        model->applyReload(std::move(copy), 0);
        const double applied = double(timer.nsecsElapsed()) / 1e6;
        const WindowTurns turns = drainTimed();
        reloadMs += applied;
        longest = std::max({longest, applied, turns.longestMs});
    }
    window.reset();
    model.reset();
    state.counters["longestTurnMs"] = longest;
    state.counters["applyReloadMs"] = reloadMs / double(state.iterations());
}

void BM_WindowFirstReload(benchmark::State& state) { windowReload(state, true); }
BENCHMARK(BM_WindowFirstReload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_WindowReloadDuringScan(benchmark::State& state) { windowReload(state, false); }
BENCHMARK(BM_WindowReloadDuringScan)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
