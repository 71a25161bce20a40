// Import speed of a tracks folder: 50 generated four-minute tracks (22,050 Hz
// mono WAV, each a different chord progression) planned as a whole folder and
// imported on the machine's performance cores, with reference fingerprints,
// AAC copies, probes and the six speed, stretch and pitch copies.
//
//   build/rel/bench/bench_catalog_import [--benchmark_min_time=1x]
//
// Counters: tracks_per_minute and audio_seconds_per_second (seconds of sound
// imported per second of wall time). SONARK_BENCH_TRACKS and
// SONARK_BENCH_SECONDS change the folder's size.
//
// BM_CopiesFindAlteredMusic: whether the speed, stretch and pitch copies still
// find real music played so, with the copies as the import makes them (the
// stretch and pitch ones moved from the track's signature) next to copies all
// rendered and signed one by one.
// The altered sound is made by the ffmpeg command (atempo, asetrate), an
// algorithm of its own, from the first 3 minutes of each file of the folder
// SONARK_BENCH_MUSIC names (default: the singularity-music package's);
// windows of 12 s every 6 s, as a scan cuts them, are matched against a
// catalog of every file with its copies. A window counts as found when its
// track comes back at the right place (within 2.5 s); other_track counts
// matches of another file. Each change is measured as it is and under
// white noise 6 and 12 dB below the music.

#include "CopiesSound.h"
#include "catalog/import/ImportPlan.h"
#include "recognition/VariantMaker.h"
#include "signature/CustomCatalog.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "catalog/importing/ImportRun.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "media/EncodedWriter.h"
#include "foundation/concurrency/PerformanceCores.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <numbers>
#include <vector>

extern char** environ;

namespace {

using namespace sonark;

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

// One track: a chord every two seconds, its notes picked by the track's number
// so no two tracks share their audio.
void writeTrack(const QString& path, int number, double seconds) {
    constexpr int rate = 22050;
    EncodedWriter::Layout layout;
    layout.container = "wav";
    layout.audio = {{"pcm_s16le", rate, 1, 0}};
    EncodedWriter writer(path.toStdString(), layout);
    std::vector<float> block(rate);
    const long total = static_cast<long>(seconds * rate);
    for (long start = 0; start < total; start += rate) {
        const long step = start / (2 * rate);
        // The track's number also detunes it a little: progressions repeat every 24 tracks.
        const double base = 110.0 * std::pow(2.0, ((number * 7 + step * 5) % 24) / 12.0) * (1 + 0.004 * number);
        for (int i = 0; i < rate; ++i) {
            const double t = static_cast<double>(start + i) / rate;
            double v = 0;
            for (double ratio : {1.0, 1.26, 1.5, 2.0}) v += std::sin(2 * std::numbers::pi * base * ratio * t);
            block[i] = static_cast<float>(0.2 * v);
        }
        writer.writeAudio(0, block);
    }
    writer.finish();
}

void BM_ImportFolder(benchmark::State& state) {
    QTemporaryDir temp;
    qputenv("XDG_DATA_HOME", temp.path().toUtf8());  // keep the journal out of the user's data folder
    const int count = envInt("SONARK_BENCH_TRACKS", 50);
    const double seconds = envInt("SONARK_BENCH_SECONDS", 240);
    const QString root = temp.path() + QStringLiteral("/Tracks In");
    QDir().mkpath(root);
    for (int i = 0; i < count; ++i) writeTrack(root + QStringLiteral("/Track %1.wav").arg(i + 1, 2, 10, QChar(u'0')), i, seconds);

    QList<CatalogImporter::WalkedFile> walked;
    QDirIterator it(root, QDir::Files);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        walked.append({info.absoluteFilePath(), info.fileName(), info.size(),
                       static_cast<double>(info.lastModified().toSecsSinceEpoch()), std::nullopt});
    }
    const CatalogImporter::Plan plan = CatalogImporter::plan(walked, root, false, {});

    int run = 0;
    double importedSeconds = 0;
    double wall = 0;
    for (auto _ : state) {
        const QString folder = temp.path() + QStringLiteral("/run%1").arg(run++);
        QDir().mkpath(folder + QStringLiteral("/Tracks"));
        auto index = Index::open(folder + QStringLiteral("/index.sqlite"));
        SourceRow source;
        source.id = QStringLiteral("bench");
        source.kind = SourceRow::Kind::trackFolder;
        source.name = QStringLiteral("Tracks In");
        source.path = root;
        index->sources().saveSource(source);
        const CatalogImporter::Result result =
            CatalogImporter::run(plan, source, *index, performanceCoreCount(), nullptr, {}, folder + QStringLiteral("/Tracks"));
        if (result.added != count) {
            for (const auto& skipped : result.skipped) std::fprintf(stderr, "left out: %s: %s\n", qPrintable(skipped.name), qPrintable(skipped.reason));
            for (const auto& failed : result.failed) std::fprintf(stderr, "failed: %s: %s\n", qPrintable(failed.name), qPrintable(failed.reason));
            state.SkipWithError("not every track was added");
        }
        wall += result.seconds;
        importedSeconds += count * seconds;
    }
    state.counters["tracks_per_minute"] = wall > 0 ? run * count * 60.0 / wall : 0;
    state.counters["audio_seconds_per_second"] = wall > 0 ? importedSeconds / wall : 0;
}
BENCHMARK(BM_ImportFolder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The first `seconds` of the file through an ffmpeg audio filter, at 16 kHz
// mono; empty when the command fails.
std::vector<float> altered(const std::string& path, const std::string& filter, double seconds, const QString& scratch) {
    const std::string out = (scratch + QStringLiteral("/altered.f32")).toStdString();
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-t", std::to_string(seconds), "-i", path,
                                  "-ac", "1", "-af", "aresample=16000," + filter + ",aresample=16000",
                                  "-f", "f32le", out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::ifstream in(out, std::ios::binary | std::ios::ate);
    std::vector<float> sound(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(sound.data()), static_cast<std::streamsize>(sound.size() * sizeof(float)));
    return sound;
}

Signature signatureOf(const QByteArray& bytes) {
    return Signature::fromData({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
}

void BM_CopiesFindAlteredMusic(benchmark::State& state) {
    constexpr double seconds = 180;
    const std::vector<std::string> files = bench::realMusicFiles();
    if (files.empty()) {
        state.SkipWithError("no music in SONARK_BENCH_MUSIC");
        return;
    }
    QTemporaryDir scratch;
    // Per file: its sound, its signature and both kinds of copies.
    struct Track {
        std::string path;
        Signature signature;
        QList<Variants::Stored> moved, rendered;
    };
    std::vector<Track> tracks;
    double movedCpu = 0, renderedCpu = 0;
    for (const std::string& path : files) {
        const std::vector<float> sound = bench::decodeSound(path, seconds);
        if (sound.size() < 16000u * 30) continue;
        Track track{path, SignatureGenerator::sign(sound), {}, {}};
        auto started = std::clock();
        track.moved = Variants::make(sound, track.signature);
        movedCpu += double(std::clock() - started) / CLOCKS_PER_SEC;
        started = std::clock();
        track.rendered = Variants::make(sound, [](std::span<const float> s, const Variants::Row& row) {
            return Variants::render(s, row.family, row.rate, row.pitch);
        });
        renderedCpu += double(std::clock() - started) / CLOCKS_PER_SEC;
        tracks.push_back(std::move(track));
    }
    auto catalogOf = [&](bool moved) {
        auto catalog = std::make_unique<CustomCatalog>();
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            MediaItem orig;
            orig.set("track", std::int64_t(t));
            orig.set("rate", 1.0);
            catalog->addReference(tracks[t].signature, orig);
            for (const Variants::Stored& copy : moved ? tracks[t].moved : tracks[t].rendered) {
                MediaItem item;
                item.set("track", std::int64_t(t));
                item.set("rate", double(copy.rate));
                catalog->addReference(signatureOf(copy.signature), item);
            }
        }
        return catalog;
    };
    const auto movedCatalog = catalogOf(true);
    const auto renderedCatalog = catalogOf(false);

    // The changes footage makes, by the ffmpeg command: tempo, tempo and key, key.
    struct Change {
        const char* name;
        double tempo;  // track seconds per footage second
        std::string filter;
    };
    const double semitone = 1.0595;
    const std::vector<Change> changes{
        {"speed_slow", 0.92, "asetrate=14720"},
        {"speed_fast", 1.08, "asetrate=17280"},
        {"stretch_slow", 0.92, "atempo=0.92"},
        {"stretch_fast", 1.08, "atempo=1.08"},
        {"pitch_up", 1.0, "asetrate=" + std::to_string(16000 * semitone) + ",atempo=" + std::to_string(1 / semitone)},
        {"pitch_down", 1.0, "asetrate=" + std::to_string(16000 / semitone) + ",atempo=" + std::to_string(semitone)},
        {"plain", 1.0, "anull"},
    };
    std::map<std::string, std::pair<int, int>> found;  // change and noise -> moved, rendered
    int windows = 0, wrongMoved = 0, wrongRendered = 0;
    // Each altered sound as it is, then under white noise 6 and 12 dB below
    // the music (over the whole sound): the copies' peaks must hold where the
    // footage keeps only its strongest ones.
    const std::vector<std::pair<std::string, double>> noises{
        {"", 0}, {"_noise6", std::pow(10.0, -6.0 / 20)}, {"_noise12", std::pow(10.0, -12.0 / 20)}};
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto white = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53) * 2 - 1;  // uniform in [-1, 1): rms 1/sqrt(3)
    };
    for (auto _ : state) {
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            for (const Change& change : changes) {
              const std::vector<float> clean = altered(tracks[t].path, change.filter, seconds, scratch.path());
              double power = 0;
              for (float x : clean) power += double(x) * x;
              const double rms = clean.empty() ? 0 : std::sqrt(power / double(clean.size()));
              for (const auto& [suffix, level] : noises) {
                std::vector<float> sound = clean;
                for (float& x : sound) x += float(white() * std::sqrt(3.0) * rms * level);
                const std::string name = change.name + suffix;
                const QList<QByteArray> cut = bench::signedWindows(sound);
                for (qsizetype w = 0; w < cut.size(); ++w) {
                    const Signature query = signatureOf(cut[w]);
                    const double expected = 6.0 * double(w) * change.tempo;
                    auto verdict = [&](const CustomCatalog& catalog, int& wrong) {
                        Session session(catalog);
                        bool hit = false;
                        for (const MatchedMediaItem& match : session.result(query)) {
                            if (*match.properties.integer("track") != std::int64_t(t)) {
                                ++wrong;
                                continue;
                            }
                            const double at = match.predictedCurrentMatchOffset * *match.properties.number("rate");
                            if (std::fabs(at - expected) <= 2.5) hit = true;
                        }
                        return hit;
                    };
                    ++windows;
                    found[name].first += verdict(*movedCatalog, wrongMoved);
                    found[name].second += verdict(*renderedCatalog, wrongRendered);
                }
              }
            }
        }
    }
    state.counters["windows"] = windows;
    for (const auto& [name, counts] : found) {
        state.counters[name + "_moved"] = counts.first;
        state.counters[name + "_rendered"] = counts.second;
    }
    state.counters["other_track_moved"] = wrongMoved;
    state.counters["other_track_rendered"] = wrongRendered;
    state.counters["copies_cpu_s_moved"] = movedCpu;
    state.counters["copies_cpu_s_rendered"] = renderedCpu;
}
BENCHMARK(BM_CopiesFindAlteredMusic)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
