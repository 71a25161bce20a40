// A track pack of the largest size a pack takes: 5,000 catalog tracks with
// signatures, speed, stretch and pitch copies and waveforms of a real
// catalog's sizes, read from the library, written and saved. Reports the time
// and the growth of the peak resident memory beside the pack's size; the aim
// is a growth of at most twice the pack (the tracks read, plus the one
// buffer the pack is built in).
#include "core/Variants.h"
#include "exports/TrackPackFile.h"
#include "index/Index.h"
#include "index/IndexTracks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

#include <sys/resource.h>
#include <unistd.h>

namespace sonark {
namespace {

// A reference keeps about 8 peaks a second at about 4 bytes each, plus its
// header and check sum; catalog tracks run 2.5 to 5 minutes.
constexpr int peaksPerSecond = 8;
constexpr int bytesPerPeak = 4;
constexpr int waveformBytes = 1000;

QByteArray randomBytes(std::mt19937& random, qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& c : bytes) c = char(random() & 0xFF);
    return bytes;
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

qint64 peakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// The library of `count` tracks, each written as it is made, so that setting
// it up never holds the whole catalog at once.
QStringList fillLibrary(Index& index, int count) {
    std::mt19937 random(5000);
    QStringList ids;
    IndexTracks::NewTrack track;
    for (int i = 0; i < count; ++i) {
        const double seconds = 150 + double(random() % 150);
        const qsizetype signatureBytes = qsizetype(seconds * peaksPerSecond * bytesPerPeak) + 28;
        QList<Variants::Stored> copies;
        for (const auto& [family, rate, pitch] : {std::tuple{Variants::Family::speed, 0.92f, 0.92f},
                                                  {Variants::Family::speed, 1.08f, 1.08f},
                                                  {Variants::Family::stretch, 0.92f, 1.0f},
                                                  {Variants::Family::stretch, 1.08f, 1.0f},
                                                  {Variants::Family::pitch, 1.0f, 1.0594631f},
                                                  {Variants::Family::pitch, 1.0f, 0.94387f}})
            copies.append({family, rate, pitch, randomBytes(random, qsizetype(signatureBytes / rate))});
        track.id = QStringLiteral("t%1").arg(i);
        track.title = QStringLiteral("Track %1").arg(i);
        track.artist = QStringLiteral("Artist %1").arg(i % 40);
        track.release = QStringLiteral("Release %1").arg(i % 400);
        track.fileName = track.title + QStringLiteral(".wav");
        track.sourcePath = QStringLiteral("/music/") + track.fileName;
        track.duration = seconds;
        track.signature = randomBytes(random, signatureBytes);
        track.variants = Variants::encode(copies);
        track.waveform = randomBytes(random, waveformBytes);
        track.epoch = i + 1;
        index.tracks().addTrack(track);
        ids << track.id;
    }
    return ids;
}

void PackOfFiveThousandTracks(benchmark::State& state) {
    QTemporaryDir dir;
    Index::Options options;
    options.build = QStringLiteral("bench");
    const std::shared_ptr<Index> index = Index::open(dir.filePath(QStringLiteral("index.sqlite")), options);
    const QStringList ids = fillLibrary(*index, 5000);
    const QString folder = dir.filePath(QStringLiteral("Send to iPhone"));

    qint64 packBytes = 0;
    double readMs = 0;
    double saveMs = 0;
    qint64 readGrowth = 0;
    const qint64 before = residentBytes();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const IndexTracks::PackTracks pack = index->tracks().tracksForPack(ids);
        readMs = double(clock.nsecsElapsed()) / 1e6;
        readGrowth = residentBytes() - before;
        clock.restart();
        const QString path = TrackPackFile::save(pack.tracks, folder, 1'765'800'000.0);
        saveMs = double(clock.nsecsElapsed()) / 1e6;
        packBytes = QFile(path).size();
    }
    const qint64 growth = peakResidentBytes() - before;
    state.counters["pack_MB"] = double(packBytes) / 1e6;
    state.counters["read_ms"] = readMs;
    state.counters["write_save_ms"] = saveMs;
    state.counters["read_rss_growth_MB"] = double(readGrowth) / 1e6;
    state.counters["peak_rss_growth_MB"] = double(growth) / 1e6;
    state.counters["growth_per_pack"] = packBytes > 0 ? double(growth) / double(packBytes) : 0;
}
// One run: the peak resident memory only ever grows, so a second would measure nothing.
BENCHMARK(PackOfFiveThousandTracks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonark
