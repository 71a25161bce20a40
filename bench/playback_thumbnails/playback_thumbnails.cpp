// Milliseconds per clip thumbnail made by the cache (the file's place looked
// up, one frame grabbed within 1 s of its time and fitted into 360 x 360, the
// JPEG written through a temporary file), for 1080p H.264 and 4K 10-bit HEVC
// with a keyframe a second; and the resident memory 600 pictures of 360 x 203
// held in memory add, with the process's peak (run it alone for that figure:
// --benchmark_filter=SixHundred).
#include "playback/ThumbnailCache.h"
#include "../MovieShelf.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

using sonark::test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;

struct Kind {
    const char* name;
    Layout layout;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"1080p_h264", sonark::bench::noisyMovie(1920, 1080, 30, 30, 4, "mov")},
        {"4k_hevc10", sonark::bench::noisyMovie(3840, 2160, 30, 30, 3, "mov", Layout::Codec::hevc10)},
    };
    return all;
}

sonark::bench::ScratchFolder& scratch() {
    static sonark::bench::ScratchFolder folder;
    return folder;
}

sonark::Clip clipOf(const QString& root, const QString& file, int n, double duration) {
    sonark::Clip clip;
    clip.videoID = QStringLiteral("bench-%1-%2").arg(file).arg(n);
    clip.trackID = QStringLiteral("t");
    clip.sourceKind = sonark::SourceRow::Kind::videoFolder;
    clip.sourcePath = root;
    clip.relPath = file;
    clip.size = 1;
    clip.duration = duration;
    clip.clipStart = 0;
    return clip;
}

// Resident memory now, from the kernel's page counts.
double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakRSSMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_Thumbnail(benchmark::State& state) {
    const Kind& k = kinds()[std::size_t(state.range(0))];
    state.SetLabel(k.name);
    const QString root = QString::fromStdString(scratch().path());
    const QString file = QString::fromLatin1(k.name) + QStringLiteral(".mov");
    if (!QFile::exists(root + u'/' + file)) MediaFixtures::writeVideo((root + u'/' + file).toStdString(), k.layout);
    sonark::ThumbnailCache::Options options;
    options.folder = root + QStringLiteral("/Thumbnails-") + QString::fromLatin1(k.name);
    auto cache = sonark::ThumbnailCache::make(options);
    int n = 0;
    for (auto _ : state) {
        // A new key each time: every picture is made, none read back.
        auto picture = cache->thumbnail(clipOf(root, file, n++, k.layout.seconds)).wait();
        if (!picture) {
            state.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(picture->constBits());
    }
    QDir(options.folder).removeRecursively();
}
BENCHMARK(BM_Thumbnail)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SixHundredInMemory(benchmark::State& state) {
    const QString root = QString::fromStdString(scratch().path());
    for (auto _ : state) {
        sonark::ThumbnailCache::Options options;
        options.folder = root + QStringLiteral("/Thumbnails-memory");
        options.grab = [](const sonark::ThumbnailCache::Grab& grab, std::stop_token) {
            QImage image(360, 203, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(int(qHash(grab.clip.videoID) % 360), 120, 200));
            return std::optional<QImage>(image);
        };
        auto cache = sonark::ThumbnailCache::make(options);
        const double before = residentMegabytes();
        for (int i = 0; i < sonark::ThumbnailCache::memoryLimit; ++i)
            cache->thumbnail(clipOf(root, QStringLiteral("m.mov"), i, 60)).wait();
        state.counters["in_memory"] = cache->inMemory();
        state.counters["peak_rss_MB"] = peakRSSMegabytes();
        state.counters["rss_growth_MB"] = residentMegabytes() - before;
        QDir(options.folder).removeRecursively();
    }
}
BENCHMARK(BM_SixHundredInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
