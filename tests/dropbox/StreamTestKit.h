#pragma once

// Playback streams over real movies (fast start, index last) and over hand
// indexes of exact geometry, with a fetch seam that only records what the
// stream asks, so that tests land blocks by hand in virtual time.

#include "dropbox/stream/DropboxStream.h"
#include "foundation/concurrency/FakeClock.h"
#include "media/movie/MovieBoxes.h"
#include "media/testing/IndexMoov.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace sonark::stream_test {

using Range = RemoteAudio::Range;

// Every fetch the stream started, with its stop.
class RecordingFetcher : public DropboxStream::Fetcher {
public:
    struct Started {
        DropboxStream::Fetch fetch;
        std::stop_token stop;
    };
    int links() override { return 2; }
    void start(std::weak_ptr<DropboxStream>, const DropboxStream::Fetch& fetch, std::stop_token stop) override {
        std::lock_guard guard(lock);
        started.push_back({fetch, stop});
    }
    std::vector<Started> all() {
        std::lock_guard guard(lock);
        return started;
    }
    // The last fetch that covers block b.
    std::optional<Started> covering(std::int64_t b) {
        std::lock_guard guard(lock);
        for (auto it = started.rbegin(); it != started.rend(); ++it)
            if (std::find(it->fetch.group.begin(), it->fetch.group.end(), b) != it->fetch.group.end())
                return *it;
        return std::nullopt;
    }
    std::mutex lock;
    std::vector<Started> started;
};

// A movie file in memory and what an open of it finds.
struct StreamMovie {
    QByteArray all;
    DropboxStream::Opened opened;
    std::vector<std::uint8_t> moov;
};

inline DropboxStream::Opened openedOf(const QByteArray& all, std::int64_t blockSize, std::int64_t headBytes = 65'536) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(all.constData()),
                                              static_cast<std::size_t>(all.size()));
    const auto top = RemoteAudio::boxes(0, 0, all.size(), bytes);
    DropboxStream::Opened o;
    o.length = all.size();
    o.name = QStringLiteral("clip.mp4");
    o.blockSize = blockSize;
    o.head = all.left(std::min<qsizetype>(headBytes, all.size()));
    for (const auto& box : top) {
        if (box.type == "moov" && o.moov.isEmpty()) {
            o.moov = all.mid(box.start, box.size);
            o.moovRange = {box.start, box.end()};
            o.moovHeader = box.header;
        }
        if (box.type == "mdat")
            o.media.push_back({box.start, box.end()});
    }
    const std::span<const std::uint8_t> moov(reinterpret_cast<const std::uint8_t*>(o.moov.constData()),
                                             static_cast<std::size_t>(o.moov.size()));
    o.seconds = MovieIndex::duration(moov, o.moovHeader);
    o.lanes = 3;
    return o;
}

// 30 s of noisy picture and sound, written once per run for each layout.
inline const QByteArray& realMovie(bool fastStart) {
    static std::mutex lock;
    static std::map<bool, QByteArray>* made = new std::map<bool, QByteArray>;
    std::lock_guard guard(lock);
    if (auto it = made->find(fastStart); it != made->end())
        return it->second;
    static test::TempDir* dir = new test::TempDir;
    const QString path = dir->file(fastStart ? QStringLiteral("fast.mp4") : QStringLiteral("last.mp4"));
    test::MediaFixtures::MovieLayout layout;
    layout.container = "mp4";
    layout.width = 160;
    layout.height = 120;
    layout.seconds = 30;
    layout.gop = 15;
    layout.noise = true;
    layout.headerFirst = fastStart;
    layout.sound = test::MediaFixtures::tone(440, 30);
    test::MediaFixtures::writeVideo(path.toStdString(), layout);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return (*made)[fastStart] = file.readAll();
}

// A hand movie: one picture track of 0.1 s samples of `sampleBytes`, in
// chunks of `perChunk` samples laid end to end in one mdat after a small
// head; the moov last. Exact geometry for the cases a real muxer does not
// make on purpose.
// `freeBytes` above 0 puts a "free" box of that size between mdat and moov.
inline QByteArray handMovie(int samples, int perChunk, std::uint32_t sampleBytes, std::int64_t freeBytes = 0) {
    const std::int64_t headBytes = 64;  // a made-up "ftyp" and padding
    const std::int64_t mdatStart = headBytes;
    const std::int64_t dataStart = mdatStart + 8;
    const std::int64_t dataBytes = static_cast<std::int64_t>(samples) * sampleBytes;
    test::IndexTrak trak;
    trak.handler = "vide";
    trak.scale = 10;
    trak.stts = {{static_cast<std::uint32_t>(samples), 1}};
    trak.sampleSize = sampleBytes;
    trak.sampleCount = static_cast<std::uint32_t>(samples);
    trak.stsc = {{1, static_cast<std::uint32_t>(perChunk)}};
    std::vector<std::uint64_t> offsets;
    for (int s = 0; s < samples; s += perChunk)
        offsets.push_back(static_cast<std::uint64_t>(dataStart + static_cast<std::int64_t>(s) * sampleBytes));
    trak.stco = offsets;
    test::IndexMovie movie;
    movie.scale = 10;
    movie.duration = static_cast<std::uint64_t>(samples);
    movie.traks = {trak};
    const std::vector<std::uint8_t> moov = test::indexMoov(movie);

    const auto be32 = [](std::int64_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    // "ftyp" box filling the head, so the file's boxes read as they are.
    QByteArray all = be32(headBytes) + QByteArray("ftypisom") + QByteArray(headBytes - 12, '\0');
    all += be32(8 + dataBytes) + QByteArray("mdat");
    QByteArray data(dataBytes, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    all += data;
    if (freeBytes > 0)
        all += be32(freeBytes) + QByteArray("free") + QByteArray(freeBytes - 8, 'f');
    all += QByteArray(reinterpret_cast<const char*>(moov.data()), static_cast<qsizetype>(moov.size()));
    return all;
}

// The stream's queue runs `fn` and hands back its value.
template <typename F>
auto onQueue(const std::shared_ptr<DropboxStream>& stream, F&& fn) {
    return stream->queue().sync(std::forward<F>(fn));
}

// Lands the fetch that covers block b with the file's bytes (or an error).
inline void landBlock(const std::shared_ptr<DropboxStream>& stream, RecordingFetcher& fetcher, const QByteArray& all,
                      std::int64_t b, std::exception_ptr error = nullptr) {
    const auto started = fetcher.covering(b);
    ASSERT_TRUE(started) << "no fetch of block " << b;
    const auto& f = started->fetch;
    DropboxStream::Outcome outcome = error ? DropboxStream::Outcome(error)
                                           : DropboxStream::Outcome(all.mid(f.from, f.to - f.from));
    onQueue(stream, [&] { stream->land(f, outcome, 0.1); });
}

}  // namespace sonark::stream_test
