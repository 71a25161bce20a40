// A Dropbox playback stream playing a 60 Mbit/s movie (a minute of 30
// frames a second at 250 kB a frame, a sync sample every 30, and 48 kHz AAC,
// interleaved frame by frame; 4 MiB blocks, as an open chooses for that
// rate) from 3 lanes, its fetches running for real on the "dropbox-play"
// threads through two readers that answer like a nearby server: 20 ms before
// the first byte, then the given megabytes a second per read. The playhead
// moves at playing speed for 8 s of wall time; tuning raises lanes and
// blocks per fetch when the lanes bring less than the movie needs.
//
// Counters: mediaPerSecond, the seconds of the movie the stream brought per
// second it was fetching; aheadSeconds, the seconds held in front of the
// playhead at the end; lanes and perRequest as tuning left them.
#include "../SixtyMegabitMovie.h"

#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/stream/DropboxStream.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using sonark::ByteRange;
using sonark::ByteSource;
using sonark::DropboxStream;

// Zeros after 20 ms and at `bytesPerSecond`; a stop cuts the wait short.
class NearbyServer final : public ByteSource {
public:
    NearbyServer(qint64 length, double bytesPerSecond) : length_(length), bytesPerSecond_(bytesPerSecond) {}
    qint64 length() const override { return length_; }
    QByteArray read(ByteRange range, std::stop_token stop) override {
        sonark::Clock::shared()->sleep(0.020 + static_cast<double>(range.length) / bytesPerSecond_, stop);
        return QByteArray(range.length, '\0');
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return sonark::readRangesOneByOne(*this, ranges, stop);
    }

private:
    const qint64 length_;
    const double bytesPerSecond_;
};

// Args: megabytes a second per read.
void BM_playFromThreeLanes(benchmark::State& state) {
    const double perLane = static_cast<double>(state.range(0)) * 1e6;
    DropboxStream::Stats stats;
    DropboxStream::LaneSettings lanes;
    double ahead = 0;
    for (auto _ : state) {
        const DropboxStream::Opened opened = sonark::bench::sixtyMegabitMovie(1, QStringLiteral("clip.mov"));
        const double bytesPerMediaSecond = static_cast<double>(opened.length) / opened.seconds;
        auto sources = sonark::dropbox::PlayReads::make(std::make_shared<NearbyServer>(opened.length, perLane));
        sonark::dropbox::PlayReads::add(*sources, std::make_shared<NearbyServer>(opened.length, perLane));
        auto stream = DropboxStream::make(opened, sources);
        const auto start = std::chrono::steady_clock::now();
        double playhead = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
            stream->setPlayhead(playhead);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            playhead += 0.1;
        }
        stats = stream->stats();
        lanes = stream->laneSettings();
        // Held whole in front of the playhead, block after block.
        const auto s = stream->snapshot();
        std::int64_t b = static_cast<std::int64_t>(playhead * bytesPerMediaSecond) / opened.blockSize;
        std::int64_t held = 0;
        for (; s.blocks.count(b) && s.blocks.at(b).whole; ++b)
            held += s.blocks.at(b).count;
        ahead = static_cast<double>(held) / bytesPerMediaSecond;
        stream->close();
        stats.rate /= bytesPerMediaSecond;
    }
    state.counters["mediaPerSecond"] = stats.rate;
    state.counters["aheadSeconds"] = ahead;
    state.counters["lanes"] = lanes.lanes;
    state.counters["perRequest"] = lanes.perRequest;
}
BENCHMARK(BM_playFromThreeLanes)->Arg(40)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
