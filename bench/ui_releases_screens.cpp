// The release screens with a big library: the suggestions sheet opened on
// 2,000 suggestions of 8 tracks each and a card decided (its suggestion gone
// from the next plan), and the Releases screen built with 5,000 releases and
// scrolled by a page. Offscreen, one pass through the event loop after each
// step, so layout and painting are in the figure.
// Targets: the sheet open ≤ 500 ms, a decided card gone ≤ 50 ms; the screen
// built once, a scroll frame ≤ 16 ms.
#include "UiBench.h"
#include "ModelBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"
#include "screens/releases/ReleasesView.h"
#include "screens/releases/SuggestionsSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace sonark;

// Three turns, because work that one turn posts, such as a repaint after a layout, is only handled
// by a later one. The count is fixed, so this returns even while an animation or timer keeps
// posting events.
void drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// 2,000 suggestions of 8 tracks, every track in the catalog.
void fillSuggestions(AppModel& model, int suggestions) {
    ReleasePlan plan;
    QHash<QString, TrackRow> index;
    for (int i = 0; i < suggestions; ++i) {
        ReleaseSuggestion s;
        s.id = QStringLiteral("s%1").arg(i);
        s.name = QStringLiteral("Release number %1").arg(i);
        // The remainders spread the data without random numbers: with 2,000 suggestions there are
        // 97 artists, a quarter of the suggestions are sure, and each of the 50 folders holds 40.
        s.artist = QStringLiteral("Artist %1").arg(i % 97);
        s.confidence = i % 4 == 0 ? ReleaseSuggestion::Confidence::sure : ReleaseSuggestion::Confidence::likely;
        s.reasons = {QStringLiteral("album tag"), QStringLiteral("one cover")};
        s.folderKey = QStringLiteral("f%1").arg(i % 50);
        s.folderName = QStringLiteral("Folder %1").arg(i % 50);
        for (int t = 0; t < 8; ++t) {
            TrackRow track;
            // The suggestion's id is part of the track id, so no two suggestions share a track:
            // the fourth track of s12 is "s12-3".
            track.id = QStringLiteral("%1-%2").arg(s.id).arg(t);
            track.title = QStringLiteral("Track %1 of %2").arg(t + 1).arg(i);
            track.artist = s.artist;
            // Both %1 markers take the same argument, so t = 0 of suggestion 12 gives "01 - Track
            // 1 of 12.wav".
            track.fileName = QStringLiteral("0%1 - Track %1 of %2.wav").arg(t + 1).arg(i);
            track.duration = 200 + t;
            s.trackIDs << track.id;
            index.insert(track.id, track);
        }
        plan.suggestions << s;
    }
    // The index goes in before the plan, so whatever reads the plan once it is set can already
    // look up every track id in it.
    model.trackIndex = index;
    writeField(model.releasePlan).set(plan);
}

void BM_SuggestionsSheetOpen(benchmark::State& state) {
    bench::uiApplication();
    AppModel model(bench::benchModelServices());
    fillSuggestions(model, int(state.range(0)));
    QWidget parent;
    parent.resize(1100, 800);
    parent.show();
    drain();
    for (auto _ : state) {
        auto sheet = std::make_unique<SuggestionsSheet>(model, &parent);
        sheet->show();
        drain();
        benchmark::DoNotOptimize(sheet.get());
        // The sheet is torn down and its leftover events drained with the clock stopped, so the
        // figure covers opening alone and the next round starts without an old sheet under the
        // parent.
        state.PauseTiming();
        sheet.reset();
        drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SuggestionsSheetOpen)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SuggestionsCardDecided(benchmark::State& state) {
    bench::uiApplication();
    AppModel model(bench::benchModelServices());
    fillSuggestions(model, 2000);
    QWidget parent;
    parent.resize(1100, 800);
    parent.show();
    // Declared after the parent and so destroyed before it. The other way round, the parent widget
    // would delete a child that lives on the stack.
    SuggestionsSheet sheet(model, &parent);
    sheet.show();
    drain();
    for (auto _ : state) {
        state.PauseTiming();
        // Copying the plan and removing its first entry stay outside the timing; what is timed is
        // publishing the shorter plan and the screen's answer to it. The plan shrinks for good,
        // from 2,000 to 1,990 over the 10 iterations, so the iteration count has to stay below the
        // number of suggestions.
        ReleasePlan next = model.releasePlan();
        next.suggestions.removeFirst();
        state.ResumeTiming();
        writeField(model.releasePlan).set(std::move(next));
        drain();
    }
}
BENCHMARK(BM_SuggestionsCardDecided)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

QList<ReleaseGroup> manyReleases(int count) {
    QList<ReleaseGroup> releases;
    for (int i = 0; i < count; ++i) {
        ReleaseGroup r;
        r.id = QStringLiteral("r%1").arg(i);
        r.name = QStringLiteral("Release number %1").arg(i);
        // Every third release has no number, so both forms of a card get built. The others are
        // padded to four digits: i = 5 gives "CAT-0005".
        if (i % 3) r.catNo = QStringLiteral("CAT-%1").arg(i, 4, 10, QLatin1Char('0'));
        r.artist = QStringLiteral("Artist %1").arg(i % 97);
        // Two named songs and 6 more match the 8 track ids added below.
        r.songsLine = QStringLiteral("Song one, Song two and 6 more");
        for (int t = 0; t < 8; ++t) r.trackIDs << QStringLiteral("%1-%2").arg(r.id).arg(t);
        r.videos = i % 40;
        r.toReview = i % 7;
        // Runs through the values 0, 1 and 2. As the number above also depends on i % 3, the
        // releases with value 0 are exactly those without one.
        r.how = ReleaseHow(i % 3);
        releases << r;
    }
    return releases;
}

void BM_ReleasesScreenBuild(benchmark::State& state) {
    bench::uiApplication();
    AppModel model(bench::benchModelServices());
    writeField(model.releases).set(manyReleases(int(state.range(0))));
    for (auto _ : state) {
        auto view = std::make_unique<ReleasesView>(model);
        view->resize(1100, 800);
        view->show();
        drain();
        state.PauseTiming();
        // Destroying the view and its cards is kept out of the build time.
        view.reset();
        drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReleasesScreenBuild)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReleasesScrollFrame(benchmark::State& state) {
    bench::uiApplication();
    AppModel model(bench::benchModelServices());
    writeField(model.releases).set(manyReleases(5000));
    ReleasesView view(model);
    view.resize(1100, 800);
    view.show();
    drain();
    QScrollBar* bar = view.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Moves on by 700 each time and wraps at the end of the range: with a maximum of 3,000 the
        // values are 0, 700, 1400, 2100, 2800, 500. The lower bound of 1 avoids a remainder by
        // zero when everything fits and the maximum is 0.
        bar->setValue((step++ * 700) % std::max(bar->maximum(), 1));
        // Paints at once instead of queuing an update, so each iteration holds a full paint even
        // when the bar's value did not change.
        view.viewport()->repaint();
        drain();
    }
}
BENCHMARK(BM_ReleasesScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace
