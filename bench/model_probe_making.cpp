// What the background probe making costs per track, through the app model as
// start-up runs it: the file's check and decode (at most 20 minutes of it),
// the probes and their store, then the comparison with the catalog. One WAV
// master per run at 22,050 Hz, of 3, 20 and 30 minutes: the last shows the
// decode cap. The per-file time limit (120 s) must stay far above the longest.
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/FakeClock.h"
#include "index/Index.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/Scheduler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

QCoreApplication& probeBenchApplication() {
    static int argc = 1;
    static char name[] = "bench_model_probe_making";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// One master of `seconds`: a synthetic song looped to the length.
QString probeBenchMaster(const QTemporaryDir& dir, int seconds) {
    static std::map<int, QString> written;
    if (const auto found = written.find(seconds); found != written.end()) return found->second;
    const std::vector<float> song = sonark::test::render(sonark::test::makeSong(31, 60));
    const std::vector<float> at22k = sonark::test::varispeed(song, sonark::test::kRate / 22050.0);
    sonark::test::Sound sound{{}, 22050, 1};
    while (sound.seconds() < seconds) sound.samples.insert(sound.samples.end(), at22k.begin(), at22k.end());
    sound.samples.resize(std::size_t(seconds) * 22050);
    const QString path = dir.filePath(QStringLiteral("master-%1.wav").arg(seconds));
    sonark::test::MediaFixtures::writeAudio(path.toStdString(), sound, sonark::test::MediaFixtures::Kind::wav);
    written[seconds] = path;
    return path;
}

QCoro::Task<void> probeBenchRun(sonark::AppModel* model, bool* finished, qint64* made) {
    QCoro::Task<sonark::AppModel::RefreshCounts> making = model->makeMissingProbes();
    const sonark::AppModel::RefreshCounts counts = co_await std::move(making);
    *made = counts.made;
    *finished = true;
}

void BM_ProbeMakingPerTrack(benchmark::State& state) {
    using namespace sonark;
    probeBenchApplication();
    static QTemporaryDir dir;
    const QString master = probeBenchMaster(dir, int(state.range(0)));
    QTemporaryDir library;
    std::shared_ptr<Index> index = Index::open(library.filePath(QStringLiteral("index.sqlite")), {});
    index->db().run("INSERT INTO tracks(id, title, file_name, source_path, duration, signature, added_at) "
                    "VALUES('t','t','m.wav',?,?,x'00',1)",
                    {master, double(state.range(0))});
    AppServices services;
    services.settings = std::make_shared<MemorySettingsStore>();
    services.scheduler = std::make_shared<FakeScheduler>(std::make_shared<FakeClock>());
    services.journal = [](const QString&, const QVariantMap&) {};
    services.performanceCores = [] { return 1; };
    AppModel model(services);
    writeField(model.index).set(index);
    model.runnerHeld = true;
    model.dataFolder = library.path();

    for (auto _ : state) {
        state.PauseTiming();
        index->db().run("UPDATE tracks SET probe_sigs=NULL, probes_related=0");
        state.ResumeTiming();
        bool done = false;
        qint64 made = 0;
        QCoro::Task<void> running = probeBenchRun(&model, &done, &made);
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (made != 1) state.SkipWithError("no probes were made");
    }
}
BENCHMARK(BM_ProbeMakingPerTrack)->Arg(180)->Arg(1200)->Arg(1800)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
