// The marker export's work that grows with the export: collecting 20,000
// finds over 2,000 videos, every file text of those sources (FCPXML, xmeml
// and EDL of two rate groups, the CSV and the README), and reading the facts
// of 200 small fixture movies, with the bytes read for each file.
#include "exports/MarkerExport.h"
#include "media/testing/MediaFixtures.h"
#include "../MovieShelf.h"

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using namespace sonark;

constexpr int kVideos = 2000;
constexpr int kFindsAVideo = 10;

// Every group holds one clip of each video, so a video turns up once per song and the first group
// alone names them all; factsOf() relies on that.
QList<SongGroup> songs() {
    QList<SongGroup> groups;
    for (int s = 0; s < kFindsAVideo; ++s) {
        SongGroup song;
        song.artist = QStringLiteral("Artist %1").arg(s);
        // The ampersand has to be escaped in XML, so the XML texts meet a title that can't be
        // copied through as it stands.
        song.title = QStringLiteral("Song & Title %1").arg(s);
        QList<Clip> clips;
        for (int v = 0; v < kVideos; ++v) {
            Clip c;
            c.videoID = QStringLiteral("v%1").arg(v);
            c.trackID = QStringLiteral("t%1").arg(s);
            c.windows = 4;
            // A video's finds lie 12.5 s apart, shifted by 0 to 6 s from video to video. The
            // latest, song 9 in video 6, starts at 112.5 + 6 = 118.5 s, inside the 180 s duration.
            c.clipStart = 12.5 * s + v % 7;
            c.sourcePath = QStringLiteral("/footage/Gigs");
            // Fifty videos share a folder: v = 120 gives "night 2/clip 120.mov".
            c.relPath = QStringLiteral("night %1/clip %2.mov").arg(v / 50).arg(v);
            c.fileName = QStringLiteral("clip %1.mov").arg(v);
            c.filmed = 1.7e9 + v * 60.0;
            c.duration = 180;
            c.title = song.title;
            c.artist = song.artist;
            clips << c;
        }
        song.clips = ClipSlice(clips);
        groups << song;
    }
    return groups;
}

// Needs at least one group, and clips whose fileURL() holds a value, since both are used
// unchecked.
QHash<QString, MarkerExport::Facts> factsOf(const QList<SongGroup>& groups) {
    QHash<QString, MarkerExport::Facts> facts;
    for (const Clip& c : groups.first().clips) {
        MarkerExport::Facts f;
        // The last digit of the ID picks the rate, which splits the videos evenly: v7 gets
        // 1001/30000 and v10 gets 100/2500. These are the two groups byRate() is given to
        // separate.
        f.rate = c.videoID.back().digitValue() % 2 ? MarkerExport::FrameRate{1001, 30000} : MarkerExport::FrameRate{100, 2500};
        f.dropFrame = true;
        f.duration = 180;
        f.width = 1920;
        f.height = 1080;
        f.hasVideo = f.hasAudio = true;
        facts.insert(*c.fileURL(), f);
    }
    return facts;
}

// Groups and facts are built before the loop, so the time is that of collect() alone.
void BM_MarkerCollect(benchmark::State& state) {
    const QList<SongGroup> groups = songs();
    const auto facts = factsOf(groups);
    for (auto _ : state) {
        auto collected = MarkerExport::collect(QStringLiteral("Sonark - Everything"), groups, {}, facts, {});
        benchmark::DoNotOptimize(collected);
    }
    state.counters["markers"] = kVideos * kFindsAVideo;
}
BENCHMARK(BM_MarkerCollect)->Unit(benchmark::kMillisecond);

void BM_MarkerTexts(benchmark::State& state) {
    const QList<SongGroup> groups = songs();
    const QList<MarkerExport::Source> sources =
        MarkerExport::collect(QStringLiteral("Sonark - Everything"), groups, {}, factsOf(groups), {}).sources;
    const QString event = QStringLiteral("Sonark - Everything");
    // Reset in each pass, so the counter reports one export's size however many iterations run.
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        bytes += MarkerExport::fcpxml(event, sources).size();
        for (const auto& group : MarkerExport::byRate(sources)) {
            bytes += MarkerExport::xmeml(event, group.first, group.second).size();
            bytes += MarkerExport::edl(event, group.first, group.second).size();
        }
        bytes += MarkerExport::csv(sources).size();
        bytes += MarkerExport::readme(event, sources, 1.7e9).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_MarkerTexts)->Unit(benchmark::kMillisecond);

// Bytes this process has read through read(2) and its kin so far.
long long readBytes() {
    // The file holds pairs such as "rchar: 1234", hence the colon in the key. Where it can't be
    // opened the loop never runs and the result is 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

void BM_MarkerFacts200(benchmark::State& state) {
    sonark::bench::ScratchFolder scratch;
    const std::string first = scratch.path() + "/movie-0.mp4";
    test::MediaFixtures::writeMovie(first, 10, {test::MediaFixtures::noise(10)});
    QStringList paths{QString::fromStdString(first)};
    for (int i = 1; i < 200; ++i) {
        const QString copy = QString::fromStdString(scratch.path()) + QStringLiteral("/movie-%1.mp4").arg(i);
        // The copy's result isn't checked here; a missing movie shows up below as a count under
        // 200.
        QFile::copy(paths.first(), copy);
        paths << copy;
    }
    long long read = 0;
    for (auto _ : state) {
        const long long before = readBytes();
        int found = 0;
        for (const QString& path : paths) found += MarkerExport::facts(path, 15) ? 1 : 0;
        // Assigned, not summed: the counter describes the last pass, averaged over its 200 files,
        // to set beside the size of one file.
        read = readBytes() - before;
        if (found != 200) state.SkipWithError("a fixture movie gave no facts");
    }
    state.counters["bytesReadAFile"] = double(read) / 200.0;
    state.counters["fileBytes"] = double(QFile(paths.first()).size());
}
BENCHMARK(BM_MarkerFacts200)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
