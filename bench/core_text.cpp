// How fast the shared text rules run on catalog-sized inputs: family keys and
// search folds are computed for every track at each regrouping, name parsing
// for every imported file, and the blob decoder for every re-matched video.
#include "core/FamilyKey.h"
#include "core/Naming.h"
#include "core/SignatureBlob.h"
#include "core/Text.h"
#include "core/TrackSearch.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

QStringList titles() {
    return {
        QStringLiteral("0107__Golden Harbour (Extended Mix)"),
        QStringLiteral("Silver Lake - Golden Harbour [Radio Edit]"),
        QStringLiteral("Golden_Harbour-V2 FINAL"),
        QStringLiteral("Blue Hour v 3 (alt) premaster"),
        QStringLiteral("Beyoncé – Halo (Live)"),
        QStringLiteral("Paper Boats (feat. Someone) - Club Mix"),
        QStringLiteral("İstanbul Nights 2024 wav"),
        QStringLiteral("ΧΟΡΟΣ (Radio Edit)"),
    };
}

void BM_makeFamilyKey(benchmark::State& state) {
    const QStringList in = titles();
    for (auto _ : state)
        for (const QString& t : in) benchmark::DoNotOptimize(sonark::makeFamilyKey(t));
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_makeFamilyKey);

void BM_trackSearchFold(benchmark::State& state) {
    const QStringList in = titles();
    for (auto _ : state)
        for (const QString& t : in) benchmark::DoNotOptimize(sonark::TrackSearch::fold(t));
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_trackSearchFold);

void BM_namingTrack(benchmark::State& state) {
    const QString path = QStringLiteral("012 Kestrel - Skies/03 Vanta Mode - Lowtide (1).wav");
    for (auto _ : state)
        benchmark::DoNotOptimize(sonark::Naming::track(path, QStringLiteral("Label"), std::nullopt, std::nullopt,
                                                       std::nullopt, false));
}
BENCHMARK(BM_namingTrack);

// One artist with many keys: the fold is quadratic in the keys of one artist.
void BM_foldFamilyKeys(benchmark::State& state) {
    QSet<QString> keys;
    for (int i = 0; i < state.range(0); ++i)
        keys.insert(QStringLiteral("song %1 of the harbour").arg(QString::number(i, 36)));
    for (auto _ : state) benchmark::DoNotOptimize(sonark::foldFamilyKeys(keys));
}
BENCHMARK(BM_foldFamilyKeys)->Arg(50)->Arg(500);

// A 20-minute video: 199 windows of about 2 KB each.
void BM_decodeSignatures(benchmark::State& state) {
    QList<QByteArray> windows;
    for (int i = 0; i < 199; ++i) windows.append(QByteArray(2048, char(i)));
    const QByteArray blob = sonark::encodeSignatures(windows, 12, 6);
    for (auto _ : state) benchmark::DoNotOptimize(sonark::decodeSignatures(blob));
    state.SetBytesProcessed(state.iterations() * blob.size());
}
BENCHMARK(BM_decodeSignatures);

void BM_characterCount(benchmark::State& state) {
    const QString s = QStringLiteral("Beyoncé – Halo (Live) 👩\u200d👩\u200d👧 e\u0301");
    for (auto _ : state) benchmark::DoNotOptimize(sonark::text::characterCount(s));
}
BENCHMARK(BM_characterCount);

}  // namespace
