// Review on the finds screen: the main window shown on To Review over the
// grouping benchmarks' library (100,000 finds), the focused find answered
// Yes, and the focus moved on to the next find waiting for an answer. The
// answer's write to the index is left out; what follows it on the main
// thread is done as the model does it: the find laid over the list of finds,
// the songs grouped again, the shown lists refreshed and the next open find
// selected (the model's share, timed apart), then the turns of the event
// loop until the window is idle: the song list, the clip table and the
// moment panel following, and their paint (the screens' share).
// Targets: the whole median at most 100 ms, the screens' at most 16 ms.
#include "UiBench.h"
#include "ModelBench.h"
#include "ReloadSnapshot.h"
#include "app/MainWindow.h"
#include "model/FieldWrites.h"
#include "results/NextOpenFind.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace sonark;

double reviewMedian(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop until a few turns in a row find nothing to do; the
// total and the longest turn.
std::pair<double, double> reviewDrain() {
    double total = 0, longest = 0;
    for (int idle = 0; idle < 3;) {
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendPostedEvents();
        const bool worked = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        total += ms;
        longest = std::max(longest, ms);
        idle = worked ? 0 : idle + 1;
    }
    return {total, longest};
}

QStringList reviewKeys(const SongGroup& song, const ClipSort& sort) {
    QList<Clip> clips = song.clips;
    sort.sort(clips);
    QStringList keys;
    for (const Clip& c : clips) keys << c.id();
    return keys;
}

// The model's part of an answer after its write, as answerFinds does it.
void answerShown(AppModel& model) {
    const std::optional<QString> focused = model.selectedClipID();
    const std::optional<QString> songID = model.selectedSongID();
    if (!focused || !songID) return;
    const std::optional<qsizetype> position = model.selectedSongPosition();
    QStringList songIDs;
    const SongGroup* song = nullptr;
    for (const SongGroup& s : model.songs()) {
        songIDs << s.id;
        if (s.id == *songID) song = &s;
    }
    const QStringList order = song ? reviewKeys(*song, model.clipSort()) : QStringList{*focused};
    QList<qsizetype> at;
    const FindList& finds = model.clips();
    for (qsizetype i = 0; i < finds.size(); ++i)
        if (finds[i].id() == *focused) at << i;
    writeField(model.clips).modify([&](FindList& list) {
        list.modifyAt(at, [](Clip& c) { c.state = ClipState::confirmed; });
    });
    model.regroup();
    model.refreshShown(position);
    if (const std::optional<NextFind> next =
            nextOpenFind(*focused, order, songID, model.songs(), songIDs, model.clipSort()))
        model.select(next->songID, next->findID);
}

void BM_ReviewAnswerMovesOn(benchmark::State& state) {
    bench::uiApplication();
    auto model = std::make_unique<AppModel>(bench::benchModelServices());
    model->clipsEpoch = 1;
    model->applyReload(bench::reloadSnapshot(1), 0);
    model->setScreen(Screen(Screen::Kind::toReview));
    auto window = std::make_unique<MainWindow>(*model);
    window->resize(MainWindow::defaultSize);
    window->show();
    reviewDrain();
    if (!model->songs().isEmpty()) {
        const SongGroup& first = model->songs().first();
        const QStringList keys = reviewKeys(first, model->clipSort());
        if (!keys.isEmpty()) model->select(first.id, keys.first());
    }
    reviewDrain();

    std::vector<double> totals, models, screens, longest;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        answerShown(*model);
        const double modelMs = double(timer.nsecsElapsed()) / 1e6;
        const auto [screenMs, turnMs] = reviewDrain();
        totals.push_back(modelMs + screenMs);
        models.push_back(modelMs);
        screens.push_back(screenMs);
        longest.push_back(turnMs);
        state.SetIterationTime((modelMs + screenMs) / 1e3);
    }
    state.counters["medianMs"] = reviewMedian(totals);
    state.counters["modelMedianMs"] = reviewMedian(models);
    state.counters["screensMedianMs"] = reviewMedian(screens);
    state.counters["longestTurnMs"] = longest.empty() ? 0 : *std::max_element(longest.begin(), longest.end());
    state.counters["focused"] = model->selectedClipID().has_value() ? 1 : 0;
    window.reset();
    model.reset();
}
BENCHMARK(BM_ReviewAnswerMovesOn)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
