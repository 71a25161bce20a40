// The export sheet over 100,000 finds: after one change of the model's finds
// (one find answered), the sheet works out its option labels, counts, title
// and notes again and draws; the model's regrouping that its scopes ask for
// is in the figure. On the clips side and on the markers side. Offscreen,
// one pass through the event loop, so layout and painting are in the figure.
// Target (a guess): ≤ 16 ms.
#include "ModelBench.h"
#include "UiBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "screens/exports/ExportSheet.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;

void drainExportBench() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// 100,000 finds of 2,000 tracks by 200 artists, one in five answered Yes.
QList<Clip> manyFinds(int count) {
    QList<Clip> finds;
    finds.reserve(count);
    for (int i = 0; i < count; ++i) {
        Clip c;
        c.videoID = QStringLiteral("v%1").arg(i);
        c.trackID = QStringLiteral("t%1").arg(i % 2000);
        c.artist = QStringLiteral("Artist %1").arg(i % 200);
        c.title = QStringLiteral("Track %1").arg(i % 2000);
        c.fileName = c.videoID + QStringLiteral(".mov");
        c.windows = 4;
        c.filmed = 1'700'000'000 + i;
        c.state = i % 5 == 0 ? ClipState::confirmed : ClipState::open;
        finds << c;
    }
    return finds;
}

// The sheet on clips (range 1 == 0) or markers (range 1 == 1).
void BM_ExportSheetAfterOneChange(benchmark::State& state) {
    bench::uiApplication();
    AppModel model(bench::benchModelServices());
    QList<Clip> finds = manyFinds(int(state.range(0)));
    writeField(model.clips).set(finds);
    model.setScreen(Screen::found());
    model.selectSong(model.songs().isEmpty() ? std::nullopt : std::optional<QString>(model.songs().front().id));
    if (state.range(1) == 1) model.askExportKind(ExportKind::markers);
    model.openExport(ExportScope{ExportScope::Everything{}});
    QWidget parent;
    parent.resize(1100, 800);
    parent.show();
    ExportSheet sheet(model, {}, &parent);
    sheet.show();
    drainExportBench();
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        finds[1].state = (++flip % 2) ? ClipState::confirmed : ClipState::open;
        FindList changed(finds);  // the model's own list is made outside the figure
        state.ResumeTiming();
        writeField(model.clips).set(std::move(changed));
        drainExportBench();
        benchmark::DoNotOptimize(sheet.optionLabels());
    }
}
BENCHMARK(BM_ExportSheetAfterOneChange)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
