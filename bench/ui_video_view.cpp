// The clip player's picture: the time to paint one frame into the video view
// (letterboxed, smooth scaling), for a frame already at the view's size (what
// the engine hands over) and for one that must be scaled down.
#include "foundation/concurrency/FakeClock.h"
#include "model/Scheduler.h"
#include "model/player/testing/ScriptedMediaPlayer.h"
#include "screens/player/VideoView.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

QApplication& benchApplication() {
    static int argc = 1;
    static char name[] = "bench_ui_video_view";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::shared_ptr<const sonark::MediaPlayer::Frame> benchFrame(int width, int height) {
    auto frame = std::make_shared<sonark::MediaPlayer::Frame>();
    frame->width = width;
    frame->height = height;
    frame->stride = width * 4;
    frame->pixels.assign(std::size_t(frame->stride) * height, 0x80);
    for (std::size_t i = 3; i < frame->pixels.size(); i += 4) frame->pixels[i] = 0xFF;
    return frame;
}

void paintFrame(benchmark::State& state) {
    benchApplication();
    const int frameWidth = int(state.range(0));
    const int frameHeight = frameWidth * 9 / 16;
    auto scheduler = std::make_shared<sonark::FakeScheduler>(std::make_shared<sonark::FakeClock>());
    auto player = std::make_shared<sonark::ScriptedMediaPlayer>(scheduler);
    player->showFrame(benchFrame(frameWidth, frameHeight));
    sonark::VideoView view;
    view.resize(960, 600);  // letterboxed: bars above and below
    view.setPlayer(player);
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(std::to_string(frameWidth) + "x" + std::to_string(frameHeight) + " into 960x600");
}
BENCHMARK(paintFrame)->Arg(960)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);

}  // namespace
