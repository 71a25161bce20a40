// The drift of the picture from the kept sound when it joins: 20 Dropbox
// plays, each from its own start, with the sound first from a sound-only
// file and the picture from a stream scripted ready, on two engine players
// without a sound device sharing one clock (virtual, or the steady clock in
// real time). Reported: the mean and the largest |driftMs| of the "joined"
// lines, the joins and the plays whose sound was seen to stop.
#include "media/testing/MediaFixtures.h"
#include "model/player/testing/EngineJoinRig.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

QCoreApplication& playerJoinApp() {
    static int argc = 1;
    static char name[] = "bench_player_join";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// range(0): 0 on the virtual clock (the join's own arithmetic), 1 in real
// time on the steady clock with the engines' timers (what a user sees).
void BM_PlayerJoinDrift(benchmark::State& state) {
    using namespace sonark;
    const bool realTime = state.range(0) == 1;
    playerJoinApp();
    QTemporaryDir dir;
    constexpr double seconds = 12;
    EngineJoinRig::Files files;
    files.movie = dir.filePath(QStringLiteral("clip.mov")).toStdString();
    files.keptSound = dir.filePath(QStringLiteral("clip-sound.m4a")).toStdString();
    files.seconds = seconds;
    const test::Sound tone = test::MediaFixtures::tone(440, seconds, 48000, 2);
    test::MediaFixtures::MovieLayout layout;
    layout.seconds = seconds;
    layout.sound = tone;
    test::MediaFixtures::writeVideo(files.movie, layout);
    test::MediaFixtures::writeAudio(files.keptSound, tone, test::MediaFixtures::Kind::m4a);

    constexpr int joins = 20;
    double sum = 0;
    double worst = 0;
    int joined = 0;
    int soundStops = 0;
    for (auto _ : state) {
        EngineJoinRig rig(files, realTime);
        for (int i = 0; i < joins; ++i) {
            // Starts from 0.5 s to 5.25 s: the picture is placed 1.5 s ahead.
            const EngineJoinRig::Outcome outcome = rig.play(0.5 + 0.25 * i, 8, 0.2);
            if (outcome.soundStopped) ++soundStops;
            if (!outcome.joined) continue;
            ++joined;
            sum += std::abs(outcome.driftMs);
            worst = std::max(worst, std::abs(outcome.driftMs));
        }
    }
    state.counters["joins"] = joined;
    state.counters["driftMsMean"] = joined ? sum / joined : 0;
    state.counters["driftMsMax"] = worst;
    state.counters["soundStops"] = soundStops;
}
BENCHMARK(BM_PlayerJoinDrift)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
