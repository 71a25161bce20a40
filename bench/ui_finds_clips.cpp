// The clip table over a song with many finds: 5,000 (the target) and 50,000
// (reported), the table at the clips pane's size. Timed: the rebuild after
// the song's finds changed (an answer: same rows, their data told), a sort
// by a header click (the rows reordered), and a paint of the visible rows.
// Target: 10 ms each at 5,000.
#include "UiBench.h"
#include "ModelBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "screens/finds/ClipTable.h"
#include "screens/finds/logic/ClipRows.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;

// Runs the event loop until three turns in a row find nothing to do, so work that posts more work
// is followed to its end.
void drainClips() {
    for (int idle = 0; idle < 3;) {
        QCoreApplication::sendPostedEvents();
        idle = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
    }
}

// Answers each request at once with no picture: the state is delivered before the ticket is handed
// out, so the figures hold no loading or decoding of thumbnails.
ThumbnailSource benchNoPictures() {
    return [](const Clip&) {
        auto state = std::make_shared<PictureTicket::State>();
        PictureTicket::deliver(state, std::nullopt);
        return PictureTicket(state);
    };
}

struct ClipsBench {
    explicit ClipsBench(int finds) {
        bench::uiApplication();
        model = std::make_unique<AppModel>(bench::benchModelServices());
        song.id = QStringLiteral("song");
        song.title = QStringLiteral("Night Drive");
        song.artist = QStringLiteral("Ann");
        for (int i = 0; i < finds; ++i) {
            Clip c;
            c.videoID = QStringLiteral("video %1").arg(i);
            c.trackID = QStringLiteral("t1");
            c.windows = (i * 7) % 40;
            c.familyWindows = (i * 13) % 30;
            // Dates are scattered in whole minutes, so sorting by them has real work to do: find 1
            // lies 7919 minutes after the base, find 13 only 2947 (102947 % 100000).
            c.filmed = 1.6e9 + double((i * 7919) % 100000) * 60;
            // 31 shares no factor with 5,000 or 50,000, so the names are a shuffle of all numbers
            // below `finds`, without duplicates. Another count should keep that property.
            c.fileName = QStringLiteral("Clip %1.mov").arg((i * 31) % finds);
            c.relPath = QStringLiteral("Tour/Day %1/").arg(i % 20) + c.fileName;
            c.sourcePath = QStringLiteral("/footage");
            c.clipStart = i % 600;
            c.trackOffset = i % 200;
            clips << c;
        }
        publish();
        // Set after publish(), so the id names a song the model already holds when the table is
        // made.
        writeField(model->selectedSongID).set(song.id);
        table = std::make_unique<ClipTable>(*model, nullptr, benchNoPictures());
        table->resize(900, 420);
        table->show();
        drainClips();
    }
    void publish() {
        song.clips = clips;
        // Raised before the songs are written, so code run by that write already sees the new
        // number.
        ++model->songsGen;
        writeField(model->songs).set({song});
    }

    std::unique_ptr<AppModel> model;
    SongGroup song;
    QList<Clip> clips;
    // Declared last and so destroyed first, before the model it was given.
    std::unique_ptr<ClipTable> table;
};

void BM_ClipsRebuild(benchmark::State& state) {
    ClipsBench bench(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The list is shared with the published song until this non-const access copies it. The
        // published clips thus stay as they were until publish(), and the copy falls outside the
        // timed part.
        Clip& c = bench.clips[i++ % bench.clips.size()];
        c.state = c.state == ClipState::open ? ClipState::confirmed : ClipState::open;
        bench.publish();
        state.ResumeTiming();
        // Started after the publish: what counts is the work left to the event loop, and the
        // paint.
        QElapsedTimer timer;
        timer.start();
        drainClips();
        bench.table->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // The total at the end of the run, not a figure per iteration.
    state.counters["resets"] = bench.table->rowsModel()->resets();
}
BENCHMARK(BM_ClipsRebuild)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

void BM_ClipsSort(benchmark::State& state) {
    ClipsBench bench(int(state.range(0)));
    const int columns[] = {ClipRows::confidence, ClipRows::clip, ClipRows::filmed};
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The header's signal is emitted directly, without a mouse event. Three columns in turn
        // mean no column is clicked twice running, and 12 iterations click each four times.
        emit bench.table->horizontalHeader()->sectionClicked(columns[i++ % 3]);
        drainClips();
        bench.table->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ClipsSort)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(12)->UseManualTime();

void BM_ClipsPaint(benchmark::State& state) {
    ClipsBench bench(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Nothing changed since the last paint; repaint() still paints at once, so the timer sees
        // it.
        bench.table->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ClipsPaint)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();

}  // namespace
