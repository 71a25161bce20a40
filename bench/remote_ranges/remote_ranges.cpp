// 500 sound ranges of a woven movie (pictures of 20-60 kB each followed by
// the AAC frames of 250-400 bytes that start before the picture ends, one
// sample per chunk, as a camera writes them; 15 MB in all) read through
// ScanBytes from the fake server's file serving on loopback TLS, on the
// reader's one pooled session: one range per request, and 32 ranges per
// multi-part request as the planner groups them. Each iteration is a fresh
// reader over the whole list; the counters give its requests and bytes.
#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/ScanBytes.h"
#include "media/testing/IndexMoov.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sonark::RemoteAudio::Range;
using sonark::test::IndexTrak;

constexpr const char* remotePath = "/2/temp/wovenMovie";
constexpr std::uint32_t kSoundFrames = 500;
constexpr std::uint32_t kPictures = 400;  // 13.3 s at 30 fps: past the sound's 10.7 s

struct Woven {
    QTemporaryDir folder;
    std::string file;
    std::int64_t length = 0;
    std::vector<Range> sound;
};

const Woven& woven() {
    static Woven* const movie = [] {
        auto* made = new Woven;
        IndexTrak video;
        video.scale = 30'000;
        video.stts = {{kPictures, 1000}};
        video.sizes.resize(kPictures);
        for (std::uint32_t i = 0; i < kPictures; ++i)
            video.sizes[i] = i % 30 == 0 ? 60'000 : 20'000 + (i * 2654435761u >> 20) % 10'000;
        IndexTrak sound;
        sound.handler = "soun";
        sound.scale = 48'000;
        sound.stts = {{kSoundFrames, 1024}};
        sound.sizes.resize(kSoundFrames);
        for (std::uint32_t i = 0; i < kSoundFrames; ++i) sound.sizes[i] = 250 + (i * 2654435761u >> 24) % 150;
        made->length = std::int64_t(sonark::test::interleaveChunks(video, sound, 48));
        for (std::uint32_t i = 0; i < kSoundFrames; ++i) {
            const auto at = std::int64_t((*sound.co64)[i]);
            if (at == 0) throw std::logic_error("a sound frame was not placed");
            made->sound.push_back({at, at + sound.sizes[i]});
        }
        made->file = made->folder.filePath(QStringLiteral("woven.mp4")).toStdString();
        std::string bytes(std::size_t(made->length), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 251) & 0xFF);
        std::FILE* out = std::fopen(made->file.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) throw std::runtime_error("write");
        std::fclose(out);
        return made;
    }();
    return *movie;
}

void readSound(benchmark::State& state, bool multi, std::size_t perRequest) {
    const Woven& movie = woven();
    sonark::test::FakeHttpsServer server;
    server.serveFile(remotePath, movie.file);
    sonark::ScanSession::Pool sessions(sonark::test::TestHttp::options(server));
    sonark::MemorySettingsStore settings;
    sonark::dropbox::RequestWindow window;
    sonark::dropbox::DropboxPool pool(sonark::dropbox::DropboxPool::Parts{nullptr, &window, nullptr, std::nullopt});
    sonark::dropbox::ScanBytes::Parts parts;
    parts.sessions = &sessions;
    parts.settings = &settings;
    parts.pool = &pool;
    const QUrl url(QString::fromStdString(sonark::test::TestHttp::url(remotePath, "content.dropboxapi.test")));
    qint64 requests = 0;
    qint64 received = 0;
    for (auto _ : state) {
        sonark::dropbox::ScanBytes scan(url, movie.length, multi, parts);
        for (std::size_t i = 0; i < movie.sound.size(); i += perRequest) {
            const std::vector<Range> batch(movie.sound.begin() + std::ptrdiff_t(i),
                                           movie.sound.begin() + std::ptrdiff_t(std::min(i + perRequest, movie.sound.size())));
            benchmark::DoNotOptimize(scan.fetch(batch, {}).data.data());
        }
        requests = scan.asked();
        received = scan.received();
    }
    state.counters["requests"] = double(requests);
    state.counters["ranges"] = double(movie.sound.size());
    state.counters["received_kB"] = double(received) / 1000;
    state.counters["connections"] = server.connections();
}

void BM_soundOneByOne(benchmark::State& state) { readSound(state, false, 1); }
void BM_sound32PerRequest(benchmark::State& state) { readSound(state, true, 32); }

}  // namespace

BENCHMARK(BM_soundOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sound32PerRequest)->Unit(benchmark::kMillisecond)->UseRealTime();
