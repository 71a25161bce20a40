// What the Dropbox card's state costs: DropboxUI::scanFolders, run off the
// main thread by every refresh, over a library of 500 sources (footage
// folders inside and around this computer's Dropbox folder, Dropbox folders
// with covers to check on disk), and DropboxUI::rebuildLines, run on the main
// thread after every listing note, over 300 folder keys with live listings.
#include "ModelBench.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "model/dropbox/DropboxUI.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sonark;

constexpr int kSources = 500;
constexpr int kKeys = 300;

// Listings that answer from memory, as the saved listings answer once their
// problems are memoized.
class MemoryListings final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return true; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return roots; }
    std::optional<Covering> covering(const QString& path, const QList<SourceRow>&, const QStringList&) const override {
        return Covering{path.toLower(), path};
    }
    std::optional<Activity> activity(const QString& key) const override {
        const qsizetype n = key.size();
        if (n % 5 == 0) return std::nullopt;
        if (n % 5 == 1) return Activity{true, QStringLiteral("Dropbox is busy. Trying again soon."), 0};
        return Activity{false, {}, n * 37};
    }
    std::optional<QString> problem(const QString& key) const override {
        return key.endsWith(u'7') ? std::optional<QString>(QStringLiteral("Dropbox says this folder is gone.")) : std::nullopt;
    }
    QList<Cover> covers(const SourceRow& source, const QList<SourceRow>&, const QStringList&) const override {
        return {Cover{source, QString(), roots.first()}};
    }
    std::optional<QString> heldByText(const QList<Cover>& covers) const override {
        return QStringLiteral("Read through ") + covers.first().source.name;
    }
    QStringList roots;
};

struct Library {
    Library() {
        bench::benchApplication();
        const QString root = dir.filePath(QStringLiteral("Dropbox"));
        for (int i = 0; i < kSources; i += 2) QDir().mkpath(root + QStringLiteral("/Shoot %1").arg(i));
        listings->roots = {root};
        index = Index::open(dir.filePath(QStringLiteral("index.sqlite")));
        for (int i = 0; i < kSources; ++i) {
            SourceRow source;
            source.id = QStringLiteral("s-%1").arg(i);
            source.name = QStringLiteral("Shoot %1").arg(i);
            if (i % 2 == 0) {
                source.kind = SourceRow::Kind::dropbox;
                source.path = QStringLiteral("/shoot %1").arg(i);  // found on disk in another case
            } else {
                source.kind = SourceRow::Kind::videoFolder;
                source.path = root + QStringLiteral("/Shoot %1").arg(i - 1);
            }
            index->sources().saveSource(source);
        }
    }
    QTemporaryDir dir;
    std::shared_ptr<MemoryListings> listings = std::make_shared<MemoryListings>();
    std::shared_ptr<Index> index;
};

void BM_ScanFolders(benchmark::State& state) {
    Library library;
    for (auto _ : state) {
        DropboxUI::Folders found = DropboxUI::scanFolders(*library.index, *library.listings, library.listings->roots);
        benchmark::DoNotOptimize(found);
    }
    state.counters["sources"] = kSources;
}
BENCHMARK(BM_ScanFolders)->Unit(benchmark::kMillisecond);

void BM_RebuildLines(benchmark::State& state) {
    bench::benchApplication();
    auto listings = std::make_shared<MemoryListings>();
    DropboxUI ui(nullptr, listings, nullptr);
    for (int i = 0; i < kKeys; ++i) {
        const QString key = QStringLiteral("/folder %1").arg(i);
        ui.keyOf[QStringLiteral("s-%1").arg(i)] = key;
        ui.titles[key] = DropboxUI::folderTitle(key);
    }
    for (auto _ : state) ui.rebuildLines();
    state.counters["keys"] = kKeys;
}
BENCHMARK(BM_RebuildLines)->Unit(benchmark::kMicrosecond);

}  // namespace
