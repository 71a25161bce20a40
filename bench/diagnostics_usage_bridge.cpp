// The usage routes run inside every journal call, on the caller's thread:
// what a line costs when it has no route (most lines), when it is routed,
// and when it is only tallied (every Dropbox read).
#include "diagnostics/UsageBridge.h"

#include <benchmark/benchmark.h>

namespace {

using namespace sonark::usage;

void BM_routeUnrouted(benchmark::State& state) {
    Tally tally;
    Paced paced;
    const QString event = QStringLiteral("scan.fetchRetry");
    const QVariantMap fields{{QStringLiteral("videos"), 3}, {QStringLiteral("why"), QStringLiteral("timeout")}};
    for (auto _ : state) benchmark::DoNotOptimize(route(event, fields, 0, tally, paced));
}
BENCHMARK(BM_routeUnrouted);

void BM_routeRouted(benchmark::State& state) {
    Tally tally;
    Paced paced;
    const QString event = QStringLiteral("dropbox.connect");
    const QVariantMap fields{{QStringLiteral("secs"), 4.25},
                             {QStringLiteral("result"), QStringLiteral("ok")},
                             {QStringLiteral("from"), QStringLiteral("footage")},
                             {QStringLiteral("account"), QStringLiteral("ann@example.com")}};
    for (auto _ : state) benchmark::DoNotOptimize(route(event, fields, 0, tally, paced));
}
BENCHMARK(BM_routeRouted);

void BM_routeTallied(benchmark::State& state) {
    Tally tally;
    Paced paced;
    const QString event = QStringLiteral("dropbox.read");
    const QVariantMap fields{{QStringLiteral("bytes"), 65536}, {QStringLiteral("kind"), QStringLiteral("sliver")}};
    for (auto _ : state) benchmark::DoNotOptimize(route(event, fields, 0, tally, paced));
}
BENCHMARK(BM_routeTallied);

}  // namespace
