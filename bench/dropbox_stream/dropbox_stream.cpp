// A Dropbox playback stream read the way the player's engine reads it: its
// StreamByteInput, 256 KiB at a time, the playhead told at every mebibyte,
// the stream's blocks fetched for real on the "dropbox-play" threads by two
// playback readers over loopback TLS from the fake server's file serving.
// The movie is 60 Mbit/s (30 frames a second at 250 kB a frame, a sync
// sample every 30, 48 kHz AAC, interleaved frame by frame; the index built
// by the fixtures' IndexMoov), its media a sparse file of zeros; 4 MiB
// blocks, as an open chooses for that rate; 3 lanes.
//
//   BM_readStraightThrough  - one minute of the movie read from its start:
//                             bytes per second through the byte input.
//   BM_longPlaySeekAMinute  - the argument's minutes of the movie played as
//                             fast as the input gives them, a seek after
//                             every minute played (to another minute, in a
//                             fixed order that visits each once). Counters:
//                             the stream's kept block bytes at their most
//                             (keptMiB), the window's bytes at their most
//                             (windowMiB), and the most resident memory the
//                             play added (peakMiB: the process's, so the fake
//                             server's answers in flight count too).
#include "PeakMemory.h"
#include "SixtyMegabitMovie.h"

#include "dropbox/play/PlayBytes.h"
#include "dropbox/play/PlayFetchers.h"
#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/stream/DropboxStream.h"
#include "dropbox/stream/StreamByteInput.h"
#include "footage/DropboxPorts.h"
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dropbox_stream_bench {

using namespace sonark;

constexpr const char* kLinkPath = "/2/temp/streamBench";

// The data folder of this run (its journal), never the user's.
struct Folders {
    Folders() { AppPaths::declareProcess(AppPaths::Mode::tests); }
    ~Folders() {
        journalFlush();
        QDir(MacPaths::base()).removeRecursively();
    }
};

void useBenchFolders() { static Folders made; }

// The link's traffic is not counted here.
class NoTraffic final : public LinkTraffic {
public:
    void count(const QString&, qint64, qint64) override {}
    bool atCeiling(const QString&, double) override { return false; }
};

// A movie of `minutes`, what an open of it finds, and its file on disk:
// zeros but for nothing (the stream takes its head and index from `opened`).
struct Movie {
    DropboxStream::Opened opened;
    double bytesPerSecond = 0;
    std::int64_t mediaStart = 0;
};

Movie sixtyMegabits(int minutes) {
    Movie m;
    m.opened = bench::sixtyMegabitMovie(minutes, QStringLiteral("bench.mov"));
    m.bytesPerSecond = double(m.opened.length) / m.opened.seconds;
    // The frames follow the head the open read.
    m.mediaStart = m.opened.head.size();
    return m;
}

// The fake server with the movie's file (sparse) at its link, and the
// stream's sources: two playback readers through a connection table of
// their own.
struct Served {
    explicit Served(const Movie& movie) : fetchers(test::TestHttp::options(server)) {
        useBenchFolders();
        if (!folder.isValid()) throw std::runtime_error("no temporary folder");
        const std::string path = folder.filePath(QStringLiteral("bench.mov")).toStdString();
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(movie.opened.length));
        server.serveFile(kLinkPath, path);
    }
    std::shared_ptr<PlaySources> sources(qint64 length) {
        const QUrl url(QString::fromStdString(test::TestHttp::url(kLinkPath, "content.dropboxapi.test")));
        dropbox::PlayBytes::Needs needs;
        needs.fetchers = &fetchers;
        needs.request = [](const QUrl& u, double timeout) { return Dropbox::plainRangeRequest(u, timeout); };
        needs.linkSource = [](const QUrl&) { return std::optional<QString>(); };
        needs.traffic = std::make_shared<NoTraffic>();
        auto made = dropbox::PlayReads::make(std::make_shared<dropbox::PlayBytes>(url, length, needs));
        dropbox::PlayReads::add(*made, std::make_shared<dropbox::PlayBytes>(url, length, needs));
        return made;
    }

    test::FakeHttpsServer server;
    QTemporaryDir folder;
    dropbox::PlayFetchers fetchers;
};

// Reads `bytes` from `from` through the input as the engine does, telling
// the stream the playhead at every mebibyte; calls `sample` there too.
template <typename Sample>
std::int64_t playThrough(StreamByteInput& input, DropboxStream& stream, const Movie& movie, std::int64_t from,
                         std::int64_t bytes, Sample&& sample) {
    std::vector<std::uint8_t> buffer(256 * 1024);
    const std::int64_t end = std::min(from + bytes, movie.opened.moovRange.lower);
    std::int64_t at = from;
    std::int64_t told = -1;
    while (at < end) {
        if (at / 1'048'576 != told) {
            told = at / 1'048'576;
            stream.setPlayhead(double(at - movie.mediaStart) / movie.bytesPerSecond);
            sample();
        }
        const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(buffer.size()), end - at));
        const std::int64_t n = input.read(at, std::span<std::uint8_t>(buffer.data(), want));
        if (n <= 0) throw std::runtime_error("the input ended early");
        at += n;
    }
    return at - from;
}

void BM_readStraightThrough(benchmark::State& state) {
    const Movie movie = sixtyMegabits(1);
    Served served(movie);
    std::int64_t total = 0;
    DropboxStream::Stats stats;
    for (auto _ : state) {
        auto stream = DropboxStream::make(movie.opened, served.sources(movie.opened.length));
        StreamByteInput input(stream, "bench.mov");
        total += playThrough(input, *stream, movie, movie.mediaStart, movie.opened.moovRange.lower, [] {});
        stats = stream->stats();
        input.close();
        stream->close();
    }
    state.SetBytesProcessed(total);
    state.counters["requests"] = double(stats.requests);
    state.counters["fetchMBps"] = stats.rate / 1e6;
}
BENCHMARK(BM_readStraightThrough)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

// Args: minutes of the movie.
void BM_longPlaySeekAMinute(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const Movie movie = sixtyMegabits(minutes);
    Served served(movie);
    const std::int64_t minuteBytes = static_cast<std::int64_t>(movie.bytesPerSecond * 60);
    std::int64_t kept = 0;
    std::int64_t window = 0;
    std::int64_t peakKb = 0;
    std::int64_t total = 0;
    for (auto _ : state) {
        auto stream = DropboxStream::make(movie.opened, served.sources(movie.opened.length));
        StreamByteInput input(stream, "bench.mov");
        const std::int64_t before = bench::resetPeakKb();
        int turn = 0;
        const auto sample = [&] {
            // The queue's copy of its state every 64 MiB read.
            if (++turn % 64 != 0) return;
            const DropboxStream::Snapshot s = stream->snapshot();
            kept = std::max(kept, s.keptBytes);
            std::int64_t inWindow = 0;
            for (const std::int64_t b : s.windowBlocks) inWindow += std::min(movie.opened.blockSize, movie.opened.length - b * movie.opened.blockSize);
            window = std::max(window, inWindow);
        };
        // Minute m plays the movie's minute (m × 7) mod minutes: each once,
        // every one a seek away from the last.
        for (int m = 0; m < minutes; ++m) {
            const int minute = (m * 7) % minutes;
            const double at = minute * 60.0;
            stream->seek(at);
            stream->setPlayhead(at);
            total += playThrough(input, *stream, movie, movie.mediaStart + minute * minuteBytes, minuteBytes, sample);
        }
        peakKb = std::max(peakKb, bench::statusKb("VmHWM") - before);
        input.close();
        stream->close();
    }
    state.SetBytesProcessed(total);
    state.counters["keptMiB"] = double(kept) / 1'048'576;
    state.counters["windowMiB"] = double(window) / 1'048'576;
    state.counters["peakMiB"] = double(peakKb) / 1024;
}
BENCHMARK(BM_longPlaySeekAMinute)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace dropbox_stream_bench
