// What a link walk's saves cost on a large link.
//
// The link: 50,000 videos in 2,000 folders of 25 (the root holds the
// folders). The walk resumes a listing that already holds all 50,000 videos
// from its last complete walk (they stay until the new walk closes), so every
// save writes the whole file, about as large as it will ever be. A scripted
// lister answers at once and moves a fake clock on by 0.25 s a folder (a
// typical answer time of Dropbox's listing), and the walk's budget ends it
// after 200 folders.
//
// BM_WalkSaves/0: a save after every folder (no throttle).
// BM_WalkSaves/5: the walk's throttle, at most one save every 5 s.
// Counters: bytes written per folder (the process's write(2) bytes, from
// /proc/self/io) and saves per walk. CPU time is the walk's, per iteration.
//
// BM_Encode: encoding the 50,000-video listing once (the cost of one save
// before its write).

#include "core/DropboxEntry.h"
#include "foundation/concurrency/FakeClock.h"
#include "links/LinkListing.h"
#include "links/LinkLister.h"
#include "links/SharedLink.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace sonark;
using links::LinkListing;

namespace {

constexpr int kFolders = 2'000;
constexpr int kPerFolder = 25;
constexpr double kFolderSeconds = 0.25;
constexpr int kWalkedFolders = 200;
const QString kLink = QStringLiteral("https://www.dropbox.com/scl/fo/bench/walk?rlkey=k");
const QString kKey = QStringLiteral("l-bench001");

QString folderName(int f) { return QStringLiteral("f%1").arg(f, 4, 10, QChar(u'0')); }

class BenchLister final : public links::LinkLister {
public:
    explicit BenchLister(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {
        for (int f = 0; f < kFolders; ++f) {
            DropboxEntry folder;
            folder.isFolder = true;
            folder.name = folderName(f);
            folder.id = QStringLiteral("id:folder") + folder.name;
            root_.push_back(folder);
            std::vector<DropboxEntry>& videos = folders_[u'/' + folder.name];
            for (int v = 0; v < kPerFolder; ++v) videos.push_back(video(f, v));
        }
    }
    static DropboxEntry video(int f, int v) {
        DropboxEntry e;
        e.id = QStringLiteral("id:AAAAAAAAAAAAAAAAAA%1").arg(f * kPerFolder + v, 6, 10, QChar(u'0'));
        e.name = QStringLiteral("A012_C%1_20240501_R1.mov").arg(v, 3, 10, QChar(u'0'));
        e.size = 1'000'000'000 + v;
        e.modified = 1.7e9 + v;
        e.rev = QStringLiteral("015f0c1a2b3c4d00000002a1b2c3d4");
        e.contentHash = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        return e;
    }

    dropbox::LinkMeta metadata(const QString&, const std::optional<QString>&, bool, std::stop_token) override {
        dropbox::LinkMeta meta;
        meta.isFolder = true;
        meta.name = QStringLiteral("Shoot");
        return meta;
    }
    Page firstPage(const QString&, const std::optional<QString>&, const QString& path, std::stop_token) override {
        clock_->advance(kFolderSeconds);
        Page page;
        page.entries = path.isEmpty() ? root_ : folders_.at(path);
        return page;
    }
    Page nextPage(const QString&, std::stop_token) override { return {}; }

private:
    std::shared_ptr<FakeClock> clock_;
    std::vector<DropboxEntry> root_;
    std::map<QString, std::vector<DropboxEntry>> folders_;
};

// The listing of the last complete walk: every video, the walk closed.
LinkListing::State completeListing(const QString& hash) {
    LinkListing::State state = LinkListing::State::fresh(hash);
    state.name = QStringLiteral("Shoot");
    LinkListing::Walk walk;
    walk.pending.clear();
    walk.complete = true;
    walk.visited.insert(QString());
    for (int f = 0; f < kFolders; ++f) {
        walk.visited.insert(u'/' + folderName(f));
        for (int v = 0; v < kPerFolder; ++v) {
            const DropboxEntry e = BenchLister::video(f, v);
            state.videos.insert(e.id, {e.id, e.name, u'/' + folderName(f) + u'/' + e.name, e.size, e.modified, e.rev,
                                       e.contentHash});
            walk.seen.insert(e.id);
        }
    }
    state.walk = walk;
    state.listedAt = 1.7e9;
    return state;
}

// Bytes this process has handed to write(2) so far.
qint64 bytesWritten() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return 0;
}

void BM_WalkSaves(benchmark::State& bench) {
    const double saveEvery = double(bench.range(0));
    QTemporaryDir data;
    auto clock = std::make_shared<FakeClock>();
    BenchLister lister(clock);
    LinkListing listing(LinkListing::Parts{nullptr, nullptr, clock, [&] { return data.path(); },
                                           [](const QString&, const QVariantMap&) {}, saveEvery});
    const LinkListing::State start = completeListing(links::SharedLink::hash(kLink));
    qint64 written = 0;
    qint64 folders = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        listing.save(start, kKey);
        const qint64 before = bytesWritten();
        bench.ResumeTiming();
        const auto walked = listing.walk(kKey, kLink, std::nullopt, kWalkedFolders * kFolderSeconds, lister);
        bench.PauseTiming();
        written += bytesWritten() - before;
        folders += walked.first.walk->visited.size();
        bench.ResumeTiming();
    }
    bench.counters["folders"] = benchmark::Counter(double(folders) / double(bench.iterations()));
    bench.counters["MB_per_folder"] = benchmark::Counter(double(written) / double(folders) / 1e6);
    bench.counters["MB_per_walk"] = benchmark::Counter(double(written) / double(bench.iterations()) / 1e6);
}
BENCHMARK(BM_WalkSaves)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Encode(benchmark::State& bench) {
    const LinkListing::State state = completeListing(QStringLiteral("1a2b3c4d"));
    qint64 size = 0;
    for (auto _ : bench) {
        const auto bytes = LinkListing::encode(state);
        size = bytes->size();
        benchmark::DoNotOptimize(size);
    }
    bench.counters["MB"] = benchmark::Counter(double(size) / 1e6);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

}  // namespace
