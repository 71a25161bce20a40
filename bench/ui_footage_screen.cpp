// The Footage screen with 300 sources (250 footage folders, 50 track
// folders): how long its first build takes, and how long a reload that
// changes only counts takes to show, which must keep every card (no card is
// made again) and stay under a frame or two. Target (a guess): the
// counts-only reload under 16 ms.
#include "UiBench.h"
#include "ModelBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "screens/footage/FootageView.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace sonark;

void footageBenchSources(AppModel& model, qint64 round) {
    QList<SourceRow> sources;
    AppModel::ById<SourceCount> counts;
    for (int i = 0; i < 300; ++i) {
        SourceRow source;
        source.id = QStringLiteral("s%1").arg(i);
        source.kind = i < 250 ? SourceRow::Kind::videoFolder : SourceRow::Kind::trackFolder;
        source.name = QStringLiteral("Folder %1").arg(i);
        source.path = QStringLiteral("/home/u/Videos/Folder %1").arg(i);
        source.lastWalkAt = 1.7e9 - 600;
        sources << source;
        counts[source.id] = SourceCount{1000 + round, 900 + round, 100, 0};
    }
    writeField(model.sources).set(sources);
    writeField(model.sourceCounts).set(counts);
}

void drainFootage() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void BM_FootageFirstBuild(benchmark::State& state) {
    bench::uiApplication();
    auto model = std::make_unique<AppModel>(bench::benchModelServices());
    footageBenchSources(*model, 0);
    for (auto _ : state) {
        FootageView view(*model, std::nullopt);
        view.resize(1000, 800);
        view.show();
        drainFootage();
    }
}
BENCHMARK(BM_FootageFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FootageCountsOnlyReload(benchmark::State& state) {
    bench::uiApplication();
    auto model = std::make_unique<AppModel>(bench::benchModelServices());
    footageBenchSources(*model, 0);
    FootageView view(*model, std::nullopt);
    view.resize(1000, 800);
    view.show();
    drainFootage();
    SourceCard* first = view.card(QStringLiteral("s0"));
    qint64 round = 0;
    bool kept = true;
    for (auto _ : state) {
        AppModel::ById<SourceCount> counts = model->sourceCounts();
        ++round;
        for (auto& [id, count] : counts) count.indexed = 900 + round;
        writeField(model->sourceCounts).set(std::move(counts));
        drainFootage();
        kept = kept && view.card(QStringLiteral("s0")) == first;
    }
    state.counters["cardsKept"] = kept ? 1 : 0;
}
BENCHMARK(BM_FootageCountsOnlyReload)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// What a scan usually publishes: the counts of the one folder it reads.
void BM_FootageOneSourceCounts(benchmark::State& state) {
    bench::uiApplication();
    auto model = std::make_unique<AppModel>(bench::benchModelServices());
    footageBenchSources(*model, 0);
    FootageView view(*model, std::nullopt);
    view.resize(1000, 800);
    view.show();
    drainFootage();
    qint64 round = 0;
    for (auto _ : state) {
        AppModel::ById<SourceCount> counts = model->sourceCounts();
        counts[QStringLiteral("s7")].indexed = 900 + ++round;
        writeField(model->sourceCounts).set(std::move(counts));
        drainFootage();
    }
}
BENCHMARK(BM_FootageOneSourceCounts)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace
