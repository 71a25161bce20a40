// What recording one usage event costs the main thread: the store keeps at
// most 500 events and rewrites the queue file whole (atomically) on every
// event, beside the state file.
#include "model/diagnostics/Analytics.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;

QCoreApplication& benchApplication() {
    static int argc = 1;
    static char name[] = "bench_usage_record";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

std::unique_ptr<Analytics> storeWith(const QString& folder, int queued) {
    benchApplication();
    const usage::Stamps stamps{QStringLiteral("1.2.0"), QStringLiteral("linux-42"),
                               QStringLiteral("Debian GNU/Linux 12"), QStringLiteral("PC")};
    auto a = std::make_unique<Analytics>(usage::Gate{}, folder, std::make_shared<MemorySettingsStore>(),
                                         std::make_shared<NoUsageUpload>(), Clock::shared(), stamps);
    QList<usage::Event> events;
    for (int i = 0; i < queued; ++i)
        events.append(a->makeEvent(QStringLiteral("scan.result"),
                                   usage::cleanProps({{QStringLiteral("clips"), i}, {QStringLiteral("rate"), 0.25}})));
    a->replaceQueue(events);
    return a;
}

// One scan result recorded: typical properties cleaned, the event made,
// both files written, the upload request posted (and run, doing nothing).
void BM_RecordWithQueued(benchmark::State& bench) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Diagnostics"));
    auto a = storeWith(folder, static_cast<int>(bench.range(0)));
    const QVariantMap props{{QStringLiteral("clips"), 3},  {QStringLiteral("rate"), 0.125},
                            {QStringLiteral("ok"), true},  {QStringLiteral("codec"), QStringLiteral("avc1")},
                            {QStringLiteral("ms"), 1234}, {QStringLiteral("source"), QStringLiteral("folder")}};
    for (auto _ : bench) {
        a->log(QStringLiteral("scan.result"), props);
        QCoreApplication::sendPostedEvents();
        if (a->queue().size() > bench.range(0)) {
            // Below the limit the queue grows: keep it at its size.
            bench.PauseTiming();
            a->replaceQueue(a->queue().mid(1));
            bench.ResumeTiming();
        }
    }
    bench.counters["queueFileBytes"] =
        static_cast<double>(QFileInfo(folder + QStringLiteral("/analytics-queue.json")).size());
}
BENCHMARK(BM_RecordWithQueued)->Arg(20)->Arg(499)->Arg(500)->Unit(benchmark::kMicrosecond);

// The encoding of a full queue alone, the share of the above spent in JSON.
void BM_EncodeFullQueue(benchmark::State& bench) {
    QTemporaryDir dir;
    auto a = storeWith(dir.filePath(QStringLiteral("Diagnostics")), Analytics::queueLimit);
    for (auto _ : bench) benchmark::DoNotOptimize(usage::queueToJson(a->queue()));
}
BENCHMARK(BM_EncodeFullQueue)->Unit(benchmark::kMicrosecond);

}  // namespace
