#pragma once

// Movies for the moment cutter's tests, laid out as a remote reader meets
// them and held sparse (offset → bytes, the rest zeros): an "ftyp", an "mdat"
// of picture samples (one a second) grown by holes, the "moov" before or
// after it, and whatever else a case needs around them (fragments, "free"
// boxes, a moov padded to an exact size). Also byte sources that fail one
// read, or hold their reads until the cut stops them, counting how many run
// at once.

#include "CountingBytes.h"
#include "RemoteTestKit.h"
#include "foundation/concurrency/CancellationError.h"
#include "media/testing/IndexMoov.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sonark::test {

struct MomentShape {
    int samples = 10;                   // picture samples, one a second
    std::uint32_t sampleSize = 1000;
    qint64 gap = 0;                     // bytes between two samples
    bool moovFirst = false;
    qint64 holes = 0;                   // zeros added at the end of the mdat
    int freeBoxes = 0;                  // 8-byte "free" boxes at the end of the file
    qint64 moovSize = 0;                // the moov padded to this size by a "free" child (0: not)
    enum class Moof { none, beforeMoov, atEnd } moof = Moof::none;
    bool patterned = true;              // samples hold a pattern (else zeros: huge ones)
};

struct MomentMovie {
    qint64 length = 0;
    std::map<qint64, QByteArray> pieces;
    qint64 moovAt = 0;
    qint64 moovSize = 0;
    std::vector<ByteRange> samples;  // where each sample lies

    std::shared_ptr<CountingBytes> source() const { return std::make_shared<CountingBytes>(length, pieces); }
    // The bytes of the movie at `range`, as a source would give them.
    QByteArray bytesAt(ByteRange range) const { return CountingBytes(length, pieces).read(range, {}); }
};

inline QByteArray be32Bytes(qint64 v) { return qbytes(HandMoov::be32(static_cast<std::uint32_t>(v))); }

inline MomentMovie momentMovie(const MomentShape& shape) {
    const qint64 stride = qint64(shape.sampleSize) + shape.gap;
    const auto moovWith = [&](qint64 firstSample) {
        IndexTrak trak;
        trak.handler = "vide";
        trak.scale = 600;
        trak.stts = {{static_cast<std::uint32_t>(shape.samples), 600}};
        trak.sizes.assign(static_cast<std::size_t>(shape.samples), shape.sampleSize);
        std::vector<std::uint64_t> offsets;
        for (int i = 0; i < shape.samples; ++i) offsets.push_back(static_cast<std::uint64_t>(firstSample + i * stride));
        trak.stco = offsets;
        IndexMovie movie;
        movie.scale = 600;
        movie.duration = static_cast<std::uint64_t>(shape.samples) * 600;
        movie.traks = {trak};
        QByteArray moov = qbytes(indexMoov(movie));
        if (shape.moovSize > 0) {
            // A "free" child fills the moov up to its size; its body stays zeros.
            moov += be32Bytes(shape.moovSize - moov.size()) + QByteArray("free");
            moov.replace(0, 4, be32Bytes(shape.moovSize));
        }
        return moov;
    };
    const QByteArray ftyp = qbytes(ftypBox());
    const QByteArray moof = be32Bytes(16) + QByteArray("moof") + QByteArray(8, '\0');
    const qint64 mdatSize = 8 + shape.samples * stride + shape.holes;
    const qint64 moovSize = shape.moovSize > 0 ? shape.moovSize : moovWith(0).size();
    const qint64 moofBefore = shape.moof == MomentShape::Moof::beforeMoov ? moof.size() : 0;

    MomentMovie out;
    qint64 at = 0;
    out.pieces[at] = ftyp;
    at += ftyp.size();
    const auto placeMoov = [&](qint64 mdatAt) {
        if (moofBefore) {
            out.pieces[at] = moof;
            at += moof.size();
        }
        out.moovAt = at;
        out.moovSize = moovSize;
        out.pieces[at] = moovWith(mdatAt + 8);
        at += moovSize;
    };
    const qint64 mdatAt = shape.moovFirst ? at + moofBefore + moovSize : at;
    if (shape.moovFirst) placeMoov(mdatAt);
    out.pieces[mdatAt] = be32Bytes(mdatSize) + QByteArray("mdat");
    for (int i = 0; i < shape.samples; ++i) {
        const ByteRange sample{mdatAt + 8 + i * stride, shape.sampleSize};
        out.samples.push_back(sample);
        if (shape.patterned) out.pieces[sample.offset] = QByteArray(qsizetype(shape.sampleSize), char(1 + i % 250));
    }
    at = mdatAt + mdatSize;
    if (!shape.moovFirst) placeMoov(mdatAt);
    if (shape.moof == MomentShape::Moof::atEnd) {
        out.pieces[at] = moof;
        at += moof.size();
    }
    for (int i = 0; i < shape.freeBoxes; ++i) {
        out.pieces[at] = be32Bytes(8) + QByteArray("free");
        at += 8;
    }
    out.length = at;
    return out;
}

// Passes reads on, but fails the read at `failAt` (with "The test read
// failed.") once `holdFirst` later reads are held, and holds every read that
// starts after it until the cut stops it (then CancellationError); each wait
// at most 10 s. Counts the reads running at once.
class HoldingBytes final : public ByteSource {
public:
    HoldingBytes(std::shared_ptr<ByteSource> inner, std::optional<qint64> failAt, qint64 samplesFrom,
                 std::chrono::milliseconds each = std::chrono::milliseconds(0), int holdFirst = 0)
        : inner_(std::move(inner)), failAt_(failAt), samplesFrom_(samplesFrom), each_(each), holdFirst_(holdFirst) {}

    qint64 length() const override { return inner_->length(); }

    QByteArray read(ByteRange range, std::stop_token stop) override {
        const int now = ++running_;
        for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
        }
        struct Leave {
            std::atomic<int>& running;
            ~Leave() { --running; }
        } leave{running_};
        if (range.offset >= samplesFrom_ && each_.count() > 0) std::this_thread::sleep_for(each_);
        if (failAt_ && range.offset == *failAt_) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (held_ < holdFirst_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw Failure("The test read failed.", "test");
        }
        if (failAt_ && range.offset > *failAt_) {
            ++held_;
            std::mutex lock;
            std::condition_variable woken;
            const std::stop_callback wake(stop, [&] {
                std::lock_guard guard(lock);
                woken.notify_all();
            });
            std::unique_lock guard(lock);
            woken.wait_for(guard, std::chrono::seconds(10), [&] { return stop.stop_requested(); });
            if (stop.stop_requested()) {
                ++sawStop_;
                throw CancellationError();
            }
        }
        return inner_->read(range, stop);
    }

    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        std::vector<QByteArray> out;
        for (const ByteRange& range : ranges) out.push_back(read(range, stop));
        return out;
    }

    int running() const { return running_; }
    int most() const { return most_; }
    int sawStop() const { return sawStop_; }
    int held() const { return held_; }

private:
    const std::shared_ptr<ByteSource> inner_;
    const std::optional<qint64> failAt_;
    const qint64 samplesFrom_;
    const std::chrono::milliseconds each_;
    const int holdFirst_;
    std::atomic<int> running_{0};
    std::atomic<int> most_{0};
    std::atomic<int> sawStop_{0};
    std::atomic<int> held_{0};
};

}  // namespace sonark::test
