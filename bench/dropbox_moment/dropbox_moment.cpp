// A 12 s moment (24 s to 36 s, so 22 s to 38 s with the margins) cut out of a
// 60 s 1080p movie laid out as a phone writes it: 30 pictures a second at
// about 18 Mbit/s (a 250 KB keyframe every second, 70 KB pictures between),
// one chunk of 47 AAC frames after each second of pictures, the index last.
// The source answers every read after 20 ms, as a remote server would, with
// the movie's real head and index and zeros for the samples; the cut writes
// its file for real. Run with 1 and 8 reads in flight: the time of a cut, its
// requests and the bytes it received.
#include "dropbox/moments/DropboxMomentCutter.h"
#include "media/testing/IndexMoov.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using sonark::ByteRange;
using sonark::ByteSource;

constexpr int kSeconds = 60;
constexpr int kRate = 30;
constexpr std::uint32_t kKeyBytes = 250'000;
constexpr std::uint32_t kPictureBytes = 70'000;
constexpr int kAacPerSecond = 47;
constexpr std::uint32_t kAacBytes = 370;

QByteArray be32(std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

struct Movie {
    qint64 length = 0;
    std::map<qint64, QByteArray> pieces;  // the rest reads as zeros
};

const Movie& movie() {
    static const Movie made = [] {
        sonark::test::IndexTrak video;
        video.handler = "vide";
        video.scale = 600;
        video.stts = {{kSeconds * kRate, 600 / kRate}};
        video.stss = std::vector<std::uint32_t>{};
        sonark::test::IndexTrak sound;
        sound.handler = "soun";
        sound.scale = 48'000;
        sound.stts = {{kSeconds * kAacPerSecond, 1024}};
        sound.stsc = {{1, kAacPerSecond}};
        std::vector<std::uint64_t> pictures, chunks;
        const qint64 mdatAt = 20;
        qint64 at = mdatAt + 8;
        for (int s = 0; s < kSeconds; ++s) {
            for (int f = 0; f < kRate; ++f) {
                const std::uint32_t size = f == 0 ? kKeyBytes : kPictureBytes;
                if (f == 0) video.stss->push_back(std::uint32_t(s * kRate + 1));
                video.sizes.push_back(size);
                pictures.push_back(std::uint64_t(at));
                at += size;
            }
            chunks.push_back(std::uint64_t(at));
            for (int k = 0; k < kAacPerSecond; ++k) sound.sizes.push_back(kAacBytes);
            at += qint64(kAacPerSecond) * kAacBytes;
        }
        video.stco = pictures;
        sound.stco = chunks;
        sonark::test::IndexMovie index;
        index.scale = 600;
        index.duration = kSeconds * 600;
        index.traks = {video, sound};
        const std::vector<std::uint8_t> moov = sonark::test::indexMoov(index);
        Movie out;
        out.pieces[0] = be32(20) + QByteArray("ftypisom") + QByteArray(8, '\0') + be32(std::uint32_t(at - mdatAt)) +
                        QByteArray("mdat");
        out.pieces[at] = QByteArray(reinterpret_cast<const char*>(moov.data()), qsizetype(moov.size()));
        out.length = at + qint64(moov.size());
        return out;
    }();
    return made;
}

// The movie behind a link: every read answers after the latency.
class RemoteBytes final : public ByteSource {
public:
    explicit RemoteBytes(const Movie& movie) : movie_(movie) {}
    qint64 length() const override { return movie_.length; }
    QByteArray read(ByteRange range, std::stop_token) override {
        ++requests_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QByteArray out(range.length, '\0');
        for (const auto& [at, bytes] : movie_.pieces) {
            const qint64 from = std::max(at, range.offset);
            const qint64 to = std::min(at + bytes.size(), range.offset + range.length);
            if (from < to) std::copy_n(bytes.constData() + (from - at), to - from, out.data() + (from - range.offset));
        }
        return out;
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        std::vector<QByteArray> out;
        for (const ByteRange& r : ranges) out.push_back(read(r, stop));
        return out;
    }
    qint64 requests() const { return requests_; }

private:
    const Movie& movie_;
    std::atomic<qint64> requests_{0};
};

void BM_momentOf60sMovie(benchmark::State& state) {
    const int lanes = int(state.range(0));
    char folder[] = "/tmp/sonark-bench-moment-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    sonark::dropbox::DropboxMomentCutter cutter{QString::fromLocal8Bit(folder)};
    qint64 requests = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        RemoteBytes source(movie());
        sonark::MomentCut cut = cutter.cut(source, QStringLiteral("movie.mp4"), lanes, std::nullopt, 24, 12, {});
        requests = source.requests();
        bytes = cut.bytesRead;
        cut.holder.reset();  // the file goes
    }
    QDir(QString::fromLocal8Bit(folder)).removeRecursively();
    state.counters["requests"] = double(requests);
    state.counters["MB_received"] = double(bytes) / 1e6;
    state.counters["MB_movie"] = double(movie().length) / 1e6;
}
BENCHMARK(BM_momentOf60sMovie)->Arg(1)->Arg(8)->ArgName("lanes")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
