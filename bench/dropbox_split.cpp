// Dividing a Dropbox folder's videos between the Dropbox source and the
// footage folders on this computer that hold them: 10,000 videos under two
// covers (a footage folder inside the local Dropbox folder and one around it),
// a third of them on disk under the inner one, a third under the outer one and
// a third only in Dropbox. Each video costs one link status per cover tried
// (misses look the names up once per folder); per-video time in the counters.
#include "dropbox/footage/DropboxFootage.h"
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using namespace sonark;
namespace listing = dropbox::DropboxListing;
using dropbox::DropboxFootage;

struct SplitBenchFolder {
    SplitBenchFolder() { AppPaths::declareProcess(AppPaths::Mode::tests); }
    ~SplitBenchFolder() { QDir(MacPaths::base()).removeRecursively(); }
} splitBenchFolder;

constexpr int videoCount = 10'000;

struct SplitTree {
    QString home = MacPaths::folder(QStringLiteral("tmp")) + QStringLiteral("/split-bench");
    QString root = home + QStringLiteral("/Dropbox");
    std::vector<listing::Video> videos;
    std::vector<DropboxFootage::Cover> covers;

    SplitTree() {
        QDir(home).removeRecursively();
        for (int i = 0; i < videoCount; ++i) {
            const QString folder = i % 3 == 0 ? QStringLiteral("/Footage/Clients/Day%1").arg(i / 100)
                                              : QStringLiteral("/Footage/Other/Day%1").arg(i / 100);
            listing::Video v;
            v.id = QStringLiteral("id:%1").arg(i);
            v.name = QStringLiteral("clip%1.mov").arg(i);
            v.display = folder + u'/' + v.name;
            v.path = v.display.toLower();
            v.size = 1000;
            videos.push_back(v);
            if (i % 3 == 2) continue;  // only in Dropbox
            QDir().mkpath(root + folder);
            QFile file(root + v.display);
            (void)file.open(QIODevice::WriteOnly);
        }
        SourceRow inner;
        inner.id = QStringLiteral("inner");
        inner.kind = SourceRow::Kind::videoFolder;
        inner.path = root + QStringLiteral("/Footage/Clients");
        SourceRow outer;
        outer.id = QStringLiteral("outer");
        outer.kind = SourceRow::Kind::videoFolder;
        outer.path = home;
        SourceRow self;
        self.id = QStringLiteral("S");
        self.kind = SourceRow::Kind::dropbox;
        self.path = QStringLiteral("/Footage");
        const std::vector<SourceRow> others{inner, outer};
        covers = DropboxFootage(self, {}, others, FootageServices{}, false).covers(others, {root});
    }
    ~SplitTree() { QDir(home).removeRecursively(); }
};

void BM_SplitTenThousandUnderTwoCovers(benchmark::State& state) {
    static const SplitTree tree;
    if (tree.covers.size() != 2) {
        state.SkipWithError("expected two covers");
        return;
    }
    qint64 own = 0;
    for (auto _ : state) {
        const DropboxFootage::Split split = DropboxFootage::split(tree.videos, tree.covers);
        own = qint64(split.own.size());
        benchmark::DoNotOptimize(split);
    }
    state.counters["own"] = double(own);
    state.counters["perVideo"] =
        benchmark::Counter(double(videoCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplitTenThousandUnderTwoCovers)->Unit(benchmark::kMillisecond);

}  // namespace
