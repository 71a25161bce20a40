// One video's sound read end to end (DropboxAudio::read: plan, admission,
// fetch under the watch, the sound-only movie written) from the fake server's
// file serving on loopback TLS, on the system clock, with the program's own
// request window and link pool. Every iteration reads afresh: no kept plan,
// no kept link. Three movies:
//   woven   - 20 s of 25 small pictures a second with the sound between them
//             (FFmpeg, 501 sound chunks); the server takes several ranges a
//             request, so the chunks go 32 to a multi-part request;
//   coarse  - 60 s of AAC in one run of 47 frames per second of pictures
//             (2 MB of holes between runs, 120 MB): the plan merges each run
//             into one range, read one range a request (several refused);
//   spread  - 60 s of AAC, every frame a chunk of its own, spread evenly over
//             a 1 GB sparse file: thousands of small ranges far apart, several
//             to a request.
// Counters: the read's requests (planning included), the bytes fetched, the
// plan's ranges and sound bytes, and the most resident memory a read added.
#include "PeakMemory.h"

#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/WholeSpan.h"
#include "dropbox/remote/DropboxAudio.h"
#include "dropbox/remote/DropboxPlans.h"
#include "dropbox/remote/SoundRead.h"
#include "dropbox/WovenMovie.h"
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/SettingsStore.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/SpreadMovie.h"
#include "platform/NetworkPath.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace remote_read_bench {

using namespace sonark;
using namespace sonark::dropbox;
namespace Reader = sonark::dropbox::DropboxAudio;

constexpr const char* kLinkPath = "/2/temp/remoteReadMovie";
const QString kTarget = QStringLiteral("/Clips/bench.mov");

// The data folder of this run ("Dropbox Audio", the kept plans), never the
// user's; the fixtures in a temporary folder of their own.
struct Folders {
    Folders() {
        AppPaths::declareProcess(AppPaths::Mode::tests);
        if (!movies.isValid()) throw std::runtime_error("no temporary folder");
    }
    ~Folders() {
        journalFlush();
        QDir(MacPaths::base()).removeRecursively();
    }
    QString file(const QString& name) const { return movies.filePath(name); }
    QTemporaryDir movies;
};

Folders& folders() {
    static Folders made;
    return made;
}

// The served file's link, at the size the file has.
class BenchLinks final : public Dropbox {
public:
    BenchLinks(QUrl url, qint64 size) : url_(std::move(url)), size_(size) {}
    bool isConnected() override { return true; }
    Link temporaryLink(const QString&, bool, std::stop_token) override { return {url_, size_}; }

private:
    const QUrl url_;
    const qint64 size_;
};

class UncountedTraffic final : public LinkTraffic {
public:
    void count(const QString&, qint64, qint64) override {}
    bool atCeiling(const QString&, double) override { return false; }
};

std::string wovenMovie() {
    const QString path = folders().file(QStringLiteral("woven.mov"));
    if (!QFileInfo::exists(path)) test::writeWovenMovie(path);
    return path.toStdString();
}

// 60 s of stereo AAC at 48 kHz, one frame a chunk, as SpreadMovie lays it out.
const test::SpreadMovie& aac() {
    static const test::SpreadMovie* const spread = [] {
        const std::string source = folders().file(QStringLiteral("source.m4a")).toStdString();
        test::MediaFixtures::writeAudio(source, test::MediaFixtures::tone(440, 60, 48000, 2),
                                         test::MediaFixtures::Kind::m4a);
        return new test::SpreadMovie(source);
    }();
    return *spread;
}

std::string coarseMovie() {
    const QString path = folders().file(QStringLiteral("coarse.mov"));
    if (QFileInfo::exists(path)) return path.toStdString();
    constexpr std::int64_t picturesPerSecond = 2'000'000;
    constexpr std::size_t framesPerRun = 47;
    const auto& sizes = aac().chunkSizes();
    std::vector<std::int64_t> offsets;
    std::int64_t at = aac().dataStart();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i % framesPerRun == 0) at += picturesPerSecond;
        offsets.push_back(at);
        at += sizes[i];
    }
    aac().write(path.toStdString(), offsets, at + picturesPerSecond);
    return path.toStdString();
}

std::string spreadMovie() {
    const QString path = folders().file(QStringLiteral("spread.mov"));
    if (QFileInfo::exists(path)) return path.toStdString();
    constexpr std::int64_t length = 1'000'000'000;
    const auto& sizes = aac().chunkSizes();
    const std::int64_t start = aac().dataStart();
    const std::int64_t step = (length - start) / std::int64_t(sizes.size());
    std::vector<std::int64_t> offsets;
    for (std::size_t i = 0; i < sizes.size(); ++i) offsets.push_back(start + std::int64_t(i) * step);
    aac().write(path.toStdString(), offsets, length);
    return path.toStdString();
}

void readSound(benchmark::State& state, const std::string& file, bool multi) {
    folders();
    const qint64 size = QFileInfo(QString::fromStdString(file)).size();
    test::FakeHttpsServer server;
    server.serveFile(kLinkPath, file);
    ScanSession::Pool sessions(test::TestHttp::options(server));
    MemorySettingsStore settings;
    settings.set(QStringLiteral("tune.multiRange"), multi);
    RequestWindow window;
    DropboxPool pool(DropboxPool::Parts{nullptr, &window, nullptr, std::nullopt});
    WholeSpan::Reads whole(WholeSpan::Reads::Parts{std::make_shared<MemorySettingsStore>(), nullptr,
                                                   std::make_shared<FakeNetworkPath>(), &pool, [] {}});
    UncountedTraffic traffic;
    BenchLinks links(QUrl(QString::fromStdString(test::TestHttp::url(kLinkPath, "content.dropboxapi.test"))), size);
    setDropboxMultiRange(multi ? MultiRange::yes : MultiRange::no);

    Reader::ReadParts parts;
    parts.planned.window = &window;
    parts.planned.pool = &pool;
    parts.planned.settings = &settings;
    parts.planned.sessions = &sessions;
    parts.planned.traffic = &traffic;
    parts.planned.whole = &whole;
    parts.planned.checkMultiRange = [](const QUrl&, qint64, std::stop_token) {};

    Reader::Read last;
    std::int64_t peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sonark::dropbox::DropboxPlans::forgetMemory();
        sonark::dropbox::DropboxPlans::forgetLinks();
        QDir(sonark::dropbox::DropboxPlans::plansFolder()).removeRecursively();
        QDir(sonark::dropbox::DropboxPlans::partialFolder()).removeRecursively();
        const std::int64_t base = bench::resetPeakKb();
        state.ResumeTiming();
        last = Reader::read(kTarget, size, std::nullopt, links, nullptr, {}, parts);
        state.PauseTiming();
        peakKb = std::max(peakKb, bench::statusKb("VmHWM") - base);
        Reader::discard(last.url);
        state.ResumeTiming();
    }
    setDropboxMultiRange(MultiRange::unknown);
    state.counters["requests"] = double(last.requests);
    state.counters["fetched_kB"] = double(last.fetched) / 1000;
    state.counters["ranges"] = double(last.ranges);
    state.counters["sound_kB"] = double(last.audio) / 1000;
    state.counters["size_MB"] = double(last.size) / 1e6;
    state.counters["peak_RSS_MB"] = double(peakKb) / 1000;
    state.SetLabel(last.strategy == Strategy::single ? "single" : "wholeSpan");
}

void BM_woven(benchmark::State& state) { readSound(state, wovenMovie(), true); }
void BM_coarse(benchmark::State& state) { readSound(state, coarseMovie(), false); }
void BM_spread1GB(benchmark::State& state) { readSound(state, spreadMovie(), true); }

}  // namespace remote_read_bench

BENCHMARK(remote_read_bench::BM_woven)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(remote_read_bench::BM_coarse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(remote_read_bench::BM_spread1GB)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    remote_read_bench::folders();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
