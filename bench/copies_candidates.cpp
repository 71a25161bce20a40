// The near-copy pass's own cost before any comparison: which pairs of videos
// the finds say might be copies (NearCopies::candidatePairs), the videos
// built from the finds (NearCopies::buildVideos), and the whole pass with
// nothing to compare (NearCopies::suggest, limit 0) over a library file.
//
// The library: 100,000 finds in 20,000 videos, five tracks each; one track
// (a label's hit) is in 5,000 of them, the others spread over 5,000 tracks.
// 250 of the hit videos have a copy among the others (trimmed by 2.4 s, filmed
// the same day). Two shapes of the hit's videos:
//   spread:  filmed over three years, 5 to 300 s long, anywhere in the song;
//   crowded: a campaign: all filmed within 60 days, 10 to 40 s long, so the
//            length and date limits keep every pair of the 5,000 and only the
//            find's place in the song tells them apart.
#include "copies/Detection.h"
#include "copies/NearCopiesVideos.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/IndexFinds.h"
#include "index/SQLiteDB.h"

#include <QSet>
#include <QString>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace sonark;

constexpr int kVideos = 20'000;
constexpr int kFindsPerVideo = 5;
constexpr int kHitVideos = 5'000;
constexpr int kOtherTracks = 5'000;
constexpr int kCopies = 250;
constexpr double kDay = 86400;
constexpr double kStart = 1'600'000'000;

struct Library {
    std::vector<Clip> finds;
    std::map<QString, IndexCopies::CopyRow> rows;
};

Clip find(const QString& video, const QString& track, double duration, double filmed, double clipStart,
          double trackOffset) {
    Clip c;
    c.videoID = video;
    c.trackID = track;
    c.windows = 3;
    c.clipStart = clipStart;
    c.trackOffset = trackOffset;
    c.playedRate = 1;
    c.duration = duration;
    c.filmed = filmed;
    c.fileName = video + QStringLiteral(".mp4");
    c.size = 40'000'000;
    return c;
}

Library library(bool crowded) {
    Library lib;
    lib.finds.reserve(kVideos * kFindsPerVideo);
    // Video i < kHitVideos holds the hit; the last kCopies videos copy hit videos 0, 20, 40, ...
    for (int i = 0; i < kVideos; ++i) {
        const QString id = QString::asprintf("v%05d", i);
        lib.rows[id] = {};
        const bool copy = i >= kVideos - kCopies;
        const int of = copy ? (i - (kVideos - kCopies)) * (kHitVideos / kCopies) : i;
        const bool hit = i < kHitVideos || copy;
        std::mt19937 own{static_cast<std::mt19937::result_type>(of)};  // a copy draws what its original drew
        const auto ownUniform = [&own](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(own);
        };
        double duration = hit && crowded ? ownUniform(10, 40) : ownUniform(5, 300);
        const double filmed = hit && crowded ? kStart + ownUniform(0, 60 * kDay) : kStart + ownUniform(0, 3 * 365 * kDay);
        const double trim = copy ? 2.4 : 0;
        duration -= trim;
        int tracks = 0;
        if (hit) {
            const double clipStart = ownUniform(0, 2);
            lib.finds.push_back(find(id, QStringLiteral("hit"), duration, filmed, std::max(0.0, clipStart - trim),
                                     ownUniform(0, 180) + std::max(0.0, trim - clipStart)));
            ++tracks;
        }
        QSet<QString> held;
        while (tracks < kFindsPerVideo) {
            const QString track = QString::asprintf("t%04d", int(ownUniform(0, kOtherTracks)));
            if (held.contains(track)) continue;
            held.insert(track);
            lib.finds.push_back(find(id, track, duration, filmed, ownUniform(0, duration), ownUniform(0, 180)));
            ++tracks;
        }
    }
    return lib;
}

const Library& spread() {
    static const Library lib = library(false);
    return lib;
}
const Library& crowded() {
    static const Library lib = library(true);
    return lib;
}
const Library& shape(int crowdedShape) { return crowdedShape ? crowded() : spread(); }

void BM_BuildVideos(benchmark::State& state) {
    const Library& lib = spread();
    const QList<Clip> finds(lib.finds.begin(), lib.finds.end());
    for (auto _ : state) benchmark::DoNotOptimize(NearCopies::buildVideos(finds, lib.rows));
    state.counters["finds"] = double(lib.finds.size());
}
BENCHMARK(BM_BuildVideos)->Unit(benchmark::kMillisecond);

void BM_CandidatePairs(benchmark::State& state) {
    const Library& lib = shape(int(state.range(0)));
    const auto videos = NearCopies::buildVideos(QList<Clip>(lib.finds.begin(), lib.finds.end()), lib.rows);
    std::size_t pairs = 0;
    for (auto _ : state) {
        const auto found = NearCopies::candidatePairs(videos, {});
        pairs = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.SetLabel(state.range(0) ? "crowded" : "spread");
    state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_CandidatePairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The library written to a library file of its own.
struct LibraryFile {
    explicit LibraryFile(const Library& lib) {
        std::string templ = (std::filesystem::temp_directory_path() / "sonark-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        folder = templ;
        Index::Options options;
        options.build = QStringLiteral("bench");
        index = Index::open(QString::fromStdString(folder + "/index.sqlite"), options);
        SQLiteDB& db = index->db();
        index->transaction([&] {
            db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','s1',?,1,1)",
                   {QString::fromStdString(folder + "/footage")});
            std::map<QString, bool> tracks;
            for (const Clip& c : lib.finds) {
                if (!tracks.contains(c.trackID)) {
                    tracks[c.trackID] = true;
                    // Imported tracks carry their family key.
                    db.run("INSERT INTO tracks(id, title, family_key, file_name, duration, signature, added_at) "
                           "VALUES(?,?,?,?,180,x'00',1)",
                           {c.trackID, c.trackID, c.trackID, c.trackID + QStringLiteral(".wav")});
                }
            }
            QString last;
            for (const Clip& c : lib.finds) {
                if (c.videoID != last) {
                    db.run("INSERT INTO videos(id, source_id, rel_path, name, size, created, duration, status) "
                           "VALUES(?,'s1',?,?,?,?,?,1)",
                           {c.videoID, c.fileName, c.fileName, c.size, c.filmed, c.duration});
                    last = c.videoID;
                }
                db.run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, played_rate, "
                       "created_at, updated_at) VALUES(?,?,?,?,?,?,1,1)",
                       {c.videoID, c.trackID, c.windows, c.clipStart, c.trackOffset, c.playedRate});
            }
        });
    }
    ~LibraryFile() {
        index.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::shared_ptr<Index> index;
};

// The pass's first step alone: every find and every video's near-copy row.
void BM_ReadLibrary(benchmark::State& state) {
    LibraryFile file(spread());
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.index->finds().all());
        benchmark::DoNotOptimize(file.index->copies().copyRows());
    }
}
BENCHMARK(BM_ReadLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PassWithoutComparing(benchmark::State& state) {
    LibraryFile file(shape(int(state.range(0))));
    const NearCopies::FrameProvider none = [](const NearCopies::Video&, double, std::stop_token) {
        return std::optional<NearCopies::Picture>();
    };
    const NearCopies::PairComparer never = [](const NearCopies::Video&, const NearCopies::Video&, Index&,
                                              const NearCopies::FrameProvider&, std::stop_token) {
        return NearCopies::PairVerdict{};
    };
    NearCopies::UndecidedPairs memory;
    NearCopies::Suggested result;
    for (auto _ : state) result = NearCopies::suggest(*file.index, none, 0, {}, never, &memory);
    state.SetLabel(state.range(0) ? "crowded" : "spread");
    state.counters["pairs"] = double(result.pairs);
}
BENCHMARK(BM_PassWithoutComparing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
