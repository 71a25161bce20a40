// What the Home screen costs the main thread while a scan runs: Home shown
// over the grouping benchmarks' library (100,000 finds of 10,000 tracks, the
// 12 newest in the strip, about 300 sources). A progress tick is published
// every 0.25 s, so its turn of the event loop (the scanning card alone) must
// stay small; a reload's refresh redraws every card. Guess: a tick under 3 ms.
#include "UiBench.h"
#include "ModelBench.h"
#include "ReloadSnapshot.h"
#include "screens/home/HomeView.h"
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

const AppModel::Snapshot& homeBenchSnapshot() {
    static const AppModel::Snapshot made = bench::reloadSnapshot(1);
    return made;
}

// Runs the event loop until a few turns in a row find nothing to do; the
// time of all its turns.
double homeBenchDrain() {
    double total = 0;
    int idle = 0;
    while (idle < 3) {
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendPostedEvents();
        const bool worked = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
        total += double(timer.nsecsElapsed()) / 1e6;
        idle = worked ? 0 : idle + 1;
    }
    return total;
}

void homeBenchTick(AppModel& model, int done) {
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    progress.done = done;
    progress.total = 60'000;
    progress.local.total = 60'000;
    progress.local.done = done;
    progress.local.progress = done / 60'000.0;
    for (int i = 0; i < 4; ++i) {
        ScanProgress::Item item;
        item.id = QStringLiteral("v%1").arg(done + i);
        item.name = QStringLiteral("clip %1.mov").arg(done + i);
        item.fraction = 0.25 * i;
        progress.items << item;
    }
    model.setScanProgress(progress);
}

struct HomeBench {
    std::unique_ptr<AppModel> model;
    std::unique_ptr<HomeView> view;
    HomeBench() {
        bench::uiApplication();
        model = std::make_unique<AppModel>(bench::benchModelServices());
        model->clipsEpoch = 1;
        model->applyReload(homeBenchSnapshot(), 0);
        homeBenchTick(*model, 1);
        view = std::make_unique<HomeView>(*model, [](const Clip&) {
            auto state = std::make_shared<PictureTicket::State>();
            return PictureTicket(state);
        });
        view->resize(1380, 860);
        view->show();
        homeBenchDrain();
    }
};

void BM_HomeProgressTick(benchmark::State& state) {
    HomeBench bench;
    int done = 1;
    for (auto _ : state) {
        homeBenchTick(*bench.model, ++done);
        homeBenchDrain();
    }
}
BENCHMARK(BM_HomeProgressTick)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_HomeReloadRefresh(benchmark::State& state) {
    HomeBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        AppModel::Snapshot copy = homeBenchSnapshot();
        state.ResumeTiming();
        bench.model->applyReload(std::move(copy), 0);
        homeBenchDrain();
    }
}
BENCHMARK(BM_HomeReloadRefresh)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
