// Time of the matching side: grouping one track's window matches into a hit
// for videos of growing length (each window matched by the track and two of
// its copies, plus a chance match every fourth window), and matching one
// 90 s video's 14 windows against a shard of generated tracks with one engine
// session (src/media/testing/MusicSynth.h).

#include "index/IndexTracks.h"
#include "recognition/CatalogSnapshot.h"
#include "recognition/HitsGrouping.h"
#include "recognition/MatcherSession.h"
#include "recognition/Moments.h"

#include "core/AnalysisRate.h"
#include "media/testing/MusicSynth.h"
#include "signature/SignatureGenerator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace sonark;

std::vector<Fingerprint::Observation> observations(qint64 windows) {
    std::vector<Fingerprint::Observation> list;
    test::Rng rng(7);
    for (qint64 k = 0; k < windows; ++k) {
        const double start = 6.0 * double(k);
        for (double rate : {1.0, 0.92, 1.08}) {
            Fingerprint::Observation o;
            o.index = k;
            o.windowStart = start;
            o.trackTime = start + 12 + rng.between(-0.3, 0.3);
            o.family = rate == 1.0 ? QStringLiteral("orig") : QStringLiteral("speed");
            o.variantRate = rate;
            o.variantPitch = rate;
            list.push_back(o);
        }
        if (k % 4 == 0) {
            Fingerprint::Observation stray;
            stray.index = k;
            stray.windowStart = start;
            stray.trackTime = rng.between(0, 300);
            list.push_back(stray);
        }
    }
    return list;
}

void BM_GroupHit(benchmark::State& state) {
    const auto list = observations(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Fingerprint::groupHit(QStringLiteral("T"), list));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupHit)->Arg(15)->Arg(100)->Arg(600);

QByteArray bytesOf(std::span<const float> sound) {
    const auto bytes = SignatureGenerator::sign(sound).dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Tracks of 3 minutes in one shard; the video plays the first of them.
void BM_HeardOneVideo(benchmark::State& state) {
    const int tracks = int(state.range(0));
    std::vector<IndexTracks::CatalogEntry> entries;
    std::vector<float> first;
    for (int i = 0; i < tracks; ++i) {
        const auto sound = test::render(test::makeSong(std::uint64_t(i) + 1, 180));
        if (i == 0)
            first = sound;
        IndexTracks::CatalogEntry e;
        e.id = QString::number(i);
        e.signature = bytesOf(sound);
        entries.push_back(std::move(e));
    }
    const auto catalog = Fingerprint::makeCatalog(entries);
    QList<QByteArray> windows;
    for (std::size_t start = 0; start + 12 * analysisRate <= 90 * analysisRate; start += 6 * analysisRate)
        windows.append(bytesOf(std::span(first).subspan(start, 12 * analysisRate)));
    EngineSession session(catalog);
    for (auto _ : state)
        benchmark::DoNotOptimize(Moments::heard(windows, session));
}
BENCHMARK(BM_HeardOneVideo)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
