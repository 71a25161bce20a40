// The add-a-link sheet's refresh of its listed videos on a link of 50,000:
// the listing is loaded and sorted off the main thread, and the main thread
// only takes the sorted list. The CPU column is the main thread's share (the
// bench's own thread, which waits for the work without spinning); the wall
// column is the whole round trip.
#include "ModelBench.h"

#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "model/FieldWrites.h"
#include "model/links/LinkSheetModel.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace sonark::bench {
namespace {

const QString benchKey = QStringLiteral("l-bench000");

links::LinkListing::State manyVideos(int count) {
    links::LinkListing::State state = links::LinkListing::State::fresh(QStringLiteral("0badf00d"));
    for (int i = 0; i < count; ++i) {
        links::LinkListing::Video v;
        // Folders and names in an order unlike the sorted one.
        v.id = QStringLiteral("id:%1").arg(i);
        v.name = QStringLiteral("clip %1.mov").arg((i * 7919) % count);
        v.relPath = QStringLiteral("/Day %1/").arg(i % 97) + v.name;
        v.size = 1000 + i;
        state.videos.insert(v.id, v);
    }
    return state;
}

void refreshListed(benchmark::State& state) {
    const AppServices services = benchModelServices();
    QTemporaryDir dir;
    links::LinkRuntime::Parts parts;
    parts.secrets = std::make_shared<links::LinkSecrets>(std::make_shared<MemorySecretStore>(), QStringLiteral("b"));
    parts.dataFolder = [path = dir.path()] { return path; };
    parts.journal = [](const QString&, const QVariantMap&) {};
    auto runtime = std::make_shared<links::LinkRuntime>(std::move(parts));
    const int count = int(state.range(0));
    runtime->listings().save(manyVideos(count), benchKey);

    LinkSheetModel::Parts sheetParts;
    sheetParts.runtime = runtime;
    sheetParts.scheduler = services.scheduler;
    sheetParts.settings = services.settings;
    LinkSheetModel sheet(std::move(sheetParts));
    LinkSheetModel::Preview preview;
    preview.id = benchKey;
    preview.meta.isFolder = true;
    writeField(sheet.preview).set(preview);

    for (auto _ : state) {
        state.PauseTiming();
        writeField(sheet.listed).set({});
        state.ResumeTiming();
        sheet.refreshListed(benchKey);
        while (sheet.listed().empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (sheet.listed().size() != std::size_t(count)) state.SkipWithError("not every video listed");
    // Let the sheet go without forgetting the bench's listing on disk twice.
    writeField(sheet.preview).set(std::nullopt);
}
BENCHMARK(refreshListed)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sonark::bench
