// The scan screen's two costs on the main thread while a scan runs:
// - one frame of the live strip at 1000 x 96 on a 2x screen with a full ring
//   (240 columns, both channels and pieces): the bars alone, and the whole
//   paint (card, bars, key chips). It redraws every display frame, so the
//   target is at most 2 ms a frame.
// - a new progress snapshot reaching the screen: 36 videos in hand (12 in
//   each lane, meters moving), the view's refresh and repaint, timed turn by
//   turn of the event loop; median and worst.
#include "UiBench.h"
#include "ModelBench.h"
#include "model/AppModel.h"
#include "scan/LiveLevels.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"
#include "screens/scan/ScanParts.h"
#include "screens/scan/ScanView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace sonark;

constexpr double scanBenchNow = 10'000;

std::shared_ptr<LiveLevels> fullRing() {
    auto levels = std::make_shared<LiveLevels>();
    for (int i = 0; i <= 241; ++i) {
        const double t = scanBenchNow - 12 + i * 0.05;
        levels->noteLevel(t, float(0.05 + 0.9 * ((i * 37) % 100) / 100.0), false);
        levels->noteLevel(t, float(0.02 + 0.5 * ((i * 53) % 100) / 100.0), true);
        levels->countPiece(t);
        if (i % 2) levels->countPiece(t);
    }
    return levels;
}

void BM_StripBars(benchmark::State& state) {
    bench::uiApplication();
    LiveStrip strip(fullRing(), [] { return scanBenchNow; });
    QImage image(2000, 192, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        QPainter painter(&image);
        strip.drawFrame(painter, QRectF(0, 0, 1000, 96), scanBenchNow);
    }
}
BENCHMARK(BM_StripBars)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StripWholePaint(benchmark::State& state) {
    bench::uiApplication();
    LiveStrip strip(fullRing(), [] { return scanBenchNow; });
    strip.resize(1000, LiveStrip::height);
    QImage image(2000, 192, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) strip.render(&image);
}
BENCHMARK(BM_StripWholePaint)->Unit(benchmark::kMillisecond)->UseRealTime();

ScanProgress::Item benchItem(int i) {
    ScanProgress::Item item;
    item.id = QStringLiteral("video %1").arg(i);
    item.name = QStringLiteral("Night %1 - camera B.mov").arg(i);
    item.stage = QStringLiteral("Listening");
    switch (i % 3) {
    case 0:
        for (int k = 0; k < 32; ++k) item.meter << float(((i + k) * 17) % 100) / 100;
        break;
    case 1:
        item.remote = true;
        item.place = ScanProgress::Item::Place::dropbox;
        item.piecesPlanned = 120;
        item.piecesDone = i;
        item.fraction = i / 120.0;
        break;
    default:
        item.place = ScanProgress::Item::Place::cloud;
        item.stage = QStringLiteral("Waiting");
        item.fraction = 0.4;
        item.bytes = 900'000'000;
        break;
    }
    return item;
}

// Runs the event loop until a few turns in a row find nothing to do; the
// time of all turns.
double drainScanTurns() {
    QElapsedTimer timer;
    timer.start();
    int idle = 0;
    while (idle < 3) {
        QCoreApplication::sendPostedEvents();
        const bool worked = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
        idle = worked ? 0 : idle + 1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_SnapshotToScreen(benchmark::State& state) {
    bench::uiApplication();
    AppModel model(bench::benchModelServices());
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    progress.total = 60'000;
    progress.local = {20'000, 10, 12, 0, 600.0, 30.0, 0.0005};
    progress.remote = {20'000, 10, 12, 0, 900.0, 20.0, 0.0005};
    progress.cloud = {20'000, 10, 12, 0, 900.0, 20.0, 0.0005};
    for (int i = 0; i < 36; ++i) progress.items << benchItem(i);
    model.setScanProgress(progress);
    model.setScanPhase(ScanProgress::Phase::scanning);
    ScanViewOptions options;
    options.levels = fullRing();
    options.awakeNow = [] { return scanBenchNow; };
    ScanView view(model, options);
    view.resize(1100, 1000);
    view.show();
    drainScanTurns();
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        ++step;
        progress.done += 1;
        for (ScanProgress::Item& item : progress.items) {
            if (!item.meter.isEmpty()) {
                item.meter.removeFirst();
                item.meter << float((step * 29) % 100) / 100;
            }
            if (item.remote) item.piecesDone = (item.piecesDone + 1) % 120;
        }
        QElapsedTimer timer;
        timer.start();
        model.setScanProgress(progress);
        drainScanTurns();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["medianMs"] = times[times.size() / 2];
    state.counters["worstMs"] = times.back();
}
BENCHMARK(BM_SnapshotToScreen)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

}  // namespace
