// The near-copy facts pass (NearCopies::fillFacts) over a library of 200
// generated movie files: its time and the bytes it reads per file, beside
// each file's size and the size of its header boxes (every top-level box but
// the media data). The facts come from the header alone, so the bytes read
// should stay near the header's size however large the file is.
//
// Four kinds of footage, 50 files of each (hard links of one movie, so the
// files cost no disk; the reads are counted all the same): a phone movie with
// its header after the media data, as cameras write it; an export with its
// header first; a 4K 10-bit HEVC clip; and a longer 480p movie.
#include "copies/NearCopiesFacts.h"
#include "copies/NearCopiesFill.h"
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "media/testing/MediaFixtures.h"
#include "../MovieShelf.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using sonark::test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;

constexpr int filesPerKind = 50;

struct Kind {
    const char* name;
    Layout layout;
};

Layout layout(int w, int h, int fps, double seconds, const char* container, bool headerFirst,
              Layout::Codec codec = Layout::Codec::h264) {
    Layout m = sonark::bench::noisyMovie(w, h, fps, fps, seconds, container, codec);
    m.headerFirst = headerFirst;
    return m;
}

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = [] {
        Layout phone = layout(1920, 1080, 30, 4, "mov", false);
        phone.turn = 90;
        phone.quickTimeKeys = true;
        phone.tags = {{"com.apple.quicktime.make", "Apple"},
                      {"com.apple.quicktime.model", "iPhone 15"},
                      {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950/"}};
        return std::vector<Kind>{
            {"phone_1080p_header_last", phone},
            {"export_720p_header_first", layout(1280, 720, 30, 6, "mp4", true)},
            {"4k_hevc10", layout(3840, 2160, 30, 2, "mov", false, Layout::Codec::hevc10)},
            {"480p_40s", layout(848, 480, 30, 40, "mp4", false)},
        };
    }();
    return all;
}

// Bytes this process has read through system calls so far.
std::int64_t bytesRead() { return MediaFixtures::processBytesRead(); }

using sonark::bench::headerBoxBytes;

// 200 files in one footage folder and a library that lists them, made once.
class Shelf {
public:
    Shelf() {
        const std::string& dir = scratch_.path();
        const std::string root = dir + "/Footage";
        std::filesystem::create_directories(root);
        index_ = sonark::Index::open(QString::fromStdString(dir + "/index.sqlite"));
        auto& db = index_->db();
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('v-1','videos','Footage',?,1,1)",
               {QString::fromStdString(root)});
        for (const Kind& k : kinds()) {
            const std::string first = root + "/" + k.name + "-0.mov";
            MediaFixtures::writeVideo(first, k.layout);
            movies_.push_back(first);
            for (int i = 0; i < filesPerKind; ++i) {
                const std::string name = std::string(k.name) + "-" + std::to_string(i) + ".mov";
                if (i > 0) std::filesystem::create_hard_link(first, root + "/" + name);
                fileBytes_ += MediaFixtures::fileSize(first);
                headerBytes_ += headerBoxBytes(first);
                const QString id = QString::fromStdString(name);
                db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status) "
                       "VALUES(?,'v-1',?,?,?,1,1,1)",
                       {id, id, id, qint64(MediaFixtures::fileSize(first))});
                ++files_;
            }
        }
    }
    // The library is closed before its folder goes.
    ~Shelf() { index_.reset(); }
    sonark::Index& index() { return *index_; }
    const std::vector<std::string>& movies() const { return movies_; }
    int files() const { return files_; }
    std::int64_t fileBytes() const { return fileBytes_; }
    std::int64_t headerBytes() const { return headerBytes_; }

private:
    sonark::bench::ScratchFolder scratch_;
    std::shared_ptr<sonark::Index> index_;
    std::vector<std::string> movies_;
    int files_ = 0;
    std::int64_t fileBytes_ = 0;
    std::int64_t headerBytes_ = 0;
};

Shelf& shelf() {
    static Shelf s;
    return s;
}

// The whole pass: root test, file checks, the timed read and the write, per file.
void BM_FillFacts200(benchmark::State& state) {
    Shelf& s = shelf();
    std::int64_t bytes = 0;
    qint64 stored = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.index().db().run("UPDATE videos SET has_location=-1");
        state.ResumeTiming();
        const std::int64_t before = bytesRead();
        const auto start = std::chrono::steady_clock::now();
        stored += sonark::NearCopies::fillFacts(s.index(), 200);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes += bytesRead() - before;
    }
    const double files = double(s.files()) * double(state.iterations());
    if (stored != qint64(files)) state.SkipWithError("not every file was read");
    state.counters["ms_per_file"] = seconds * 1000.0 / files;
    state.counters["bytes_read_per_file"] = double(bytes) / files;
    state.counters["header_bytes_per_file"] = double(s.headerBytes()) / s.files();
    state.counters["file_bytes_per_file"] = double(s.fileBytes()) / s.files();
}
BENCHMARK(BM_FillFacts200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One file's facts alone, per kind.
void BM_ReadFacts(benchmark::State& state) {
    Shelf& s = shelf();
    const std::string& path = s.movies()[std::size_t(state.range(0))];
    state.SetLabel(kinds()[std::size_t(state.range(0))].name);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::int64_t before = bytesRead();
        auto f = sonark::NearCopies::readFacts(QString::fromStdString(path));
        bytes += bytesRead() - before;
        benchmark::DoNotOptimize(f);
    }
    state.counters["bytes_read"] = double(bytes) / double(state.iterations());
    state.counters["header_bytes"] = double(headerBoxBytes(path));
    state.counters["file_bytes"] = double(MediaFixtures::fileSize(path));
}
BENCHMARK(BM_ReadFacts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
