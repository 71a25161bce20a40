// How long a paste takes to read when it is built to be slow: the finder and
// the parse look at no more than 20,000 characters, in one pass.
#include "links/SharedLink.h"

#include <benchmark/benchmark.h>

namespace {

QString repeatedSchemes() {
    QString text;
    while (text.size() < 20'000) text += QStringLiteral("http://");
    return text.left(20'000);
}

QString longHost() { return QStringLiteral("https://") + QString(20'000, u'a') + QStringLiteral(".com/x"); }

QString spacedSchemes() {
    QString text;
    while (text.size() < 20'000) text += QStringLiteral("http:// www. ");
    return text.left(20'000);
}

void run(benchmark::State& state, const QString& text) {
    for (auto _ : state) benchmark::DoNotOptimize(sonark::links::SharedLink::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_parseRepeatedSchemes(benchmark::State& state) { run(state, repeatedSchemes()); }
BENCHMARK(BM_parseRepeatedSchemes)->Unit(benchmark::kMillisecond);

void BM_parseLongHost(benchmark::State& state) { run(state, longHost()); }
BENCHMARK(BM_parseLongHost)->Unit(benchmark::kMillisecond);

void BM_parseSpacedSchemes(benchmark::State& state) { run(state, spacedSchemes()); }
BENCHMARK(BM_parseSpacedSchemes)->Unit(benchmark::kMillisecond);

void BM_parseLongPaste(benchmark::State& state) {
    // 200,000 characters of prose around a link: the cut at 20,000 keeps it.
    QString text = QStringLiteral("Here are the clips: https://www.dropbox.com/scl/fo/abc/def?rlkey=k&dl=0 ");
    while (text.size() < 200'000) text += QStringLiteral("lorem ipsum dolor sit amet ");
    run(state, text);
}
BENCHMARK(BM_parseLongPaste)->Unit(benchmark::kMillisecond);

}  // namespace
