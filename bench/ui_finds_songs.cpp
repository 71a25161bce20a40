// The finds screen's song list over a big library: 20,000 songs of 2,000
// artists (10 each), the window's finds screen at its default size. Timed:
// the first show (the view made, filled and painted), the update after an
// answer drops one song (its row removed, the rest kept, the repaint), and a
// page step down the list with its repaint. Targets: 100 ms, 10 ms, 4 ms.
#include "UiBench.h"
#include "ModelBench.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "screens/finds/FoundView.h"
#include "screens/finds/SongList.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"
#include "screens/window/Panels.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;

// Runs the event loop until three turns in a row find nothing to do. A turn with work starts the
// count again, so a refresh that sets off another is also finished on return.
void drainFinds() {
    for (int idle = 0; idle < 3;) {
        QCoreApplication::sendPostedEvents();
        idle = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
    }
}

// Builds 2,000 artists with ten songs each, every song with one track and one clip of its own, so
// songs, tracks and clips all number 20,000.
QList<ArtistGroup> findsBenchGroups() {
    QList<ArtistGroup> groups;
    for (int a = 0; a < 2000; ++a) {
        ArtistGroup artist;
        artist.id = QStringLiteral("artist %1").arg(a);
        artist.name = QStringLiteral("Artist %1").arg(a);
        for (int s = 0; s < 10; ++s) {
            SongGroup song;
            // Artist first, then song, the reverse of the title: "1000 song 5" is "Song 5 of
            // artist 1000". The update benchmark selects a song by this id, so the two must change
            // together.
            song.id = QStringLiteral("%1 song %2").arg(a).arg(s);
            song.title = QStringLiteral("Song %1 of artist %2").arg(s).arg(a);
            song.trackIDs = QStringList{QStringLiteral("t%1-%2").arg(a).arg(s)};
            song.releases = QStringList{QStringLiteral("Release %1").arg(a)};
            Clip clip;
            clip.videoID = song.id;
            clip.trackID = song.trackIDs.first();
            clip.windows = 3;
            song.clips = QList<Clip>{clip};
            song.strong = 1;
            artist.songs << song;
            artist.clipCount += 1;
        }
        groups << artist;
    }
    return groups;
}

struct FindsBench {
    FindsBench() {
        bench::uiApplication();
        model = std::make_unique<AppModel>(bench::benchModelServices());
        groups = findsBenchGroups();
        QList<TrackRow> tracks;
        std::map<QString, QList<float>> waveforms;
        QList<float> levels;
        // One list of 64 levels between 0 and 0.99 (0, 0.37, 0.74, 0.11 and so on). All tracks are
        // given this same list, which Qt shares rather than copies.
        for (int i = 0; i < 64; ++i) levels << float((i * 37) % 100) / 100.0f;
        for (const ArtistGroup& g : groups)
            for (const SongGroup& s : g.songs) {
                TrackRow track;
                track.id = s.trackIDs.first();
                tracks << track;
                model->trackIndex.insert(track.id, track);
                waveforms[track.id] = levels;
            }
        writeField(model->tracks).set(tracks);
        writeField(model->waveforms).set(waveforms);
        IndexTotals counts;
        counts.videos = 20'000;
        writeField(model->counts).set(counts);
        // Comes last, so tracks, index and waveforms are in place before the groups and songs that
        // refer to them.
        publish(Screen(Screen::Kind::toReview));
    }
    // Writes the groups and the flat song list from the same source and in the same order, so the
    // two cannot disagree. The generation goes up before the songs are written, so code run by
    // that write sees the new number.
    void publish(const Screen& screen) {
        writeField(model->screen).set(screen);
        writeField(model->screenGroups).set(groups);
        QList<SongGroup> songs;
        for (const ArtistGroup& g : groups) songs << g.songs;
        ++model->songsGen;
        writeField(model->songs).set(songs);
    }
    // Returns a view that has settled and been painted. The drain comes before the repaint, so the
    // paint shows the filled list.
    std::unique_ptr<FoundView> show() {
        auto view = std::make_unique<FoundView>(*model, panels);
        view->resize(1140, 780);
        view->show();
        drainFinds();
        view->songList()->view()->viewport()->repaint();
        return view;
    }

    std::unique_ptr<AppModel> model;
    Panels panels;
    QList<ArtistGroup> groups;
};

// The model is filled once and kept; each iteration makes a new view over it. Destroying the view
// and draining what it leaves behind happen after the time is set, so neither counts here or in
// the next iteration.
void BM_FindsFirstShow(benchmark::State& state) {
    FindsBench bench;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto view = bench.show();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        view.reset();
        drainFinds();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FindsFirstShow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_FindsUpdateAfterAnswer(benchmark::State& state) {
    FindsBench bench;
    // Artist 1000 is outside the range the loop removes from (0 to 999), so the selected song
    // stays in the list throughout and its selection has to survive each removal above it.
    writeField(bench.model->selectedSongID).set(QStringLiteral("1000 song 5"));
    auto view = bench.show();
    int artist = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // An answer took the last open find of one song.
        bench.groups[artist].songs.removeFirst();
        // Each iteration takes from the next artist: 50 of them shorten artists 0 to 49 by one
        // song each and leave 19,950 songs. With ten songs per artist, removeFirst() has something
        // to remove for 10,000 iterations.
        artist = (artist + 1) % 1000;
        // The model's share (the lists made again) is bench_model_reload's.
        bench.publish(Screen(Screen::Kind::toReview));
        state.ResumeTiming();
        // Work the view does directly inside the model's writes is already over here; the timer
        // holds what it left to the event loop, and the repaint.
        QElapsedTimer timer;
        timer.start();
        drainFinds();
        view->songList()->view()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["resets"] = view->songList()->listModel()->resets();
}
BENCHMARK(BM_FindsUpdateAfterAnswer)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();

void BM_FindsPageStep(benchmark::State& state) {
    FindsBench bench;
    auto view = bench.show();
    QWidget* list = view->songList()->view();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        // Sent straight to the list, so the step does not depend on which widget has the focus.
        // sendEvent() returns after the key is handled and does not take the event over, so one on
        // the stack will do.
        QCoreApplication::sendEvent(list, &down);
        drainFinds();  // the step chooses the song there: the model and the panes follow
        view->songList()->view()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FindsPageStep)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

}  // namespace
