// One run of a Dropbox playback stream's planner with 12 s of a 60 Mbit/s
// movie in its window (a minute of 30 frames a second at 250 kB a frame, a
// sync sample every 30, and 48 kHz AAC, interleaved frame by frame; 4 MiB
// blocks, as an open chooses for that rate) and 40 requests pending on
// blocks of the window. Two cases: the window unchanged (every event of a
// playing stream between playhead moves), and the playhead moved by 0.3 s
// so that the window is computed again (a control posted and its planner
// run, measured to the end of that run).
#include "../SixtyMegabitMovie.h"

#include "dropbox/stream/DropboxStream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using sonark::DropboxStream;
using sonark::LoadingRequest;

// Records the fetches and never lands them: the lanes stay full, so every
// planner run serves, plans and finds no free lane, as a starved stream does.
class NoFetches : public DropboxStream::Fetcher {
public:
    int links() override { return 2; }
    void start(std::weak_ptr<DropboxStream>, const DropboxStream::Fetch&, std::stop_token) override {}
};

DropboxStream::Opened sixtyMegabits() {
    DropboxStream::Opened o = sonark::bench::sixtyMegabitMovie(1, QStringLiteral("clip.mov"));
    o.playhead = 20;
    o.lanes = 8;
    return o;
}

struct Playing {
    std::shared_ptr<DropboxStream> stream;
    std::vector<std::shared_ptr<LoadingRequest>> requests;
};

Playing playing() {
    Playing p;
    p.stream = DropboxStream::make(sixtyMegabits(), std::make_shared<NoFetches>());
    p.stream->setPlayhead(20);
    const auto window = p.stream->snapshot().windowBlocks;
    for (int i = 0; i < 40; ++i) {
        const std::int64_t b = window[static_cast<std::size_t>(i) % window.size()];
        p.requests.push_back(LoadingRequest::make(b * 4'194'304 + i * 1000, 65'536));
        p.stream->take(p.requests.back());
    }
    return p;
}

void BM_planWindowUnchanged(benchmark::State& state) {
    Playing p = playing();
    const auto s = p.stream->snapshot();
    state.counters["windowBlocks"] = static_cast<double>(s.windowBlocks.size());
    state.counters["pending"] = static_cast<double>(s.reads.size());
    p.stream->queue().sync([&] {
        for (auto _ : state)
            p.stream->plan();
    });
    p.stream->close();
}
BENCHMARK(BM_planWindowUnchanged)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_planPlayheadMoved(benchmark::State& state) {
    Playing p = playing();
    double at = 20;
    for (auto _ : state) {
        at = at == 20 ? 20.3 : 20;
        p.stream->setPlayhead(at);
        p.stream->queue().sync([] {});
    }
    state.counters["pending"] = static_cast<double>(p.stream->snapshot().reads.size());
    p.stream->close();
}
BENCHMARK(BM_planPlayheadMoved)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
