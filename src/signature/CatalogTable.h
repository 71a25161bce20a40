#pragma once

#include "signature/HugePages.h"
#include "signature/Landmarks.h"
#include "signature/MediaItem.h"
#include "signature/ReferencePeaks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sonark {

namespace bassband {
class Table;
}

// Where each bucket's postings begin in a table of postings grouped by
// bucket, in about 1.4 bytes a bucket: a line of the cache holds the start of
// its first bucket, the mean postings a bucket across the line and, for each
// of its `lineBuckets` buckets, how far its start lies from that straight
// line, in ten signed bits. Finding a start then reads one line, as a start
// of its own would. Neighbouring buckets hold one shape of triplet at
// neighbouring pitches, so a line's load follows its shape (a common shape
// fills all its buckets, a rare one few) and from a line's own mean its
// starts stray little: in full shards of real and synthesised music, more
// than 511 postings in at most one line in 2,800. (Eight bits and 59 buckets
// a line left one line in twelve too far out, and those held half the
// postings, so half the lookups took a second read.) A full shard has
// millions of buckets, so the starts were the largest part of its table after
// the postings (two bytes a bucket in blocks of 16-bit starts). The rare lines
// whose starts stray further keep a full start for each bucket instead,
// elsewhere. One more bucket than there are stands for the end of the last
// one.
class BucketStarts {
public:
    static constexpr std::uint32_t lineBuckets = 47;
    static constexpr int offBits = 10;
    struct alignas(64) Line {
        // The start of the line's first bucket; for a wide line, `wideMark`
        // and which wide line it is.
        std::uint32_t base;
        // Postings a bucket across the line, in quarters.
        std::uint8_t slope;
        // Each bucket's `offBits` from the line, packed, low bits first.
        std::uint8_t off[(lineBuckets * offBits + 7) / 8];
    };
    static_assert(sizeof(Line) == 64);
    static constexpr std::uint32_t wideMark = std::uint32_t(1) << 31;

    // A copy of the parts a query reads, held by value in its loops (stores
    // through other pointers then do not make the compiler read them again).
    struct View {
        const Line* lines;
        const std::uint32_t* wide;
        std::uint32_t operator[](std::uint32_t bucket) const {
            return startIn(lines[bucket / lineBuckets], bucket % lineBuckets);
        }
        // The starts of buckets `bucket` to `bucket + n` (`n` buckets and the
        // end of the last), none past the table's end: the line is found once
        // for the buckets it holds.
        void run(std::uint32_t bucket, std::uint32_t n, std::uint32_t* out) const {
            const Line* line = lines + bucket / lineBuckets;
            for (std::uint32_t k = 0, r = bucket % lineBuckets; k <= n; ++k, ++r) {
                if (r == lineBuckets) {
                    ++line;
                    r = 0;
                }
                out[k] = startIn(*line, r);
            }
        }
        // The start of the `r`-th bucket of `line`.
        std::uint32_t startIn(const Line& line, std::uint32_t r) const {
            if (line.base & wideMark) [[unlikely]]
                return wide[std::size_t(line.base & ~wideMark) * lineBuckets + r];
            return onMean(line, r) + std::uint32_t(offOf(line, r));
        }
        // Where the part read for `bucket` lies, to fetch it early.
        const void* address(std::uint32_t bucket) const { return lines + bucket / lineBuckets; }
    };

    BucketStarts() = default;
    // From the number of postings in each bucket; throws std::length_error
    // when they add up to `wideMark` or more.
    explicit BucketStarts(const std::vector<std::uint32_t>& counts) {
        const std::size_t ends = counts.size() + 1;
        const std::size_t lineCount = (ends + lineBuckets - 1) / lineBuckets;
        lines_.assign(lineCount, Line{});
        std::vector<std::uint32_t> starts(lineBuckets);
        std::uint64_t start = 0;
        constexpr std::int64_t reach = std::int64_t(1) << (offBits - 1);
        for (std::size_t l = 0; l < lineCount; ++l) {
            const std::size_t first = l * lineBuckets;
            const std::size_t n = std::min<std::size_t>(lineBuckets, ends - first);
            for (std::size_t r = 0; r < n; ++r) {
                if (start >= wideMark)
                    throw std::length_error("too many postings for the table's bucket starts");
                starts[r] = std::uint32_t(start);
                if (first + r < counts.size())
                    start += counts[first + r];
            }
            Line& line = lines_[l];
            line.base = starts[0];
            const std::uint64_t spread = starts[n - 1] - starts[0];
            line.slope = std::uint8_t(std::min<std::uint64_t>(255, n > 1 ? (spread * 4 + (n - 1) / 2) / (n - 1) : 0));
            bool fits = true;
            for (std::size_t r = 0; r < n && fits; ++r) {
                const std::int64_t off = std::int64_t(starts[r]) - std::int64_t(onMean(line, std::uint32_t(r)));
                fits = off >= -reach && off < reach;
                if (fits)
                    setOff(line, std::uint32_t(r), std::int32_t(off));
            }
            if (fits)
                continue;
            line.base = wideMark | std::uint32_t(wide_.size() / lineBuckets);
            wide_.insert(wide_.end(), starts.begin(), starts.begin() + std::ptrdiff_t(n));
            wide_.resize(wide_.size() + (lineBuckets - n), starts[n - 1]);
        }
        size_ = ends;
    }

    View view() const { return {lines_.data(), wide_.data()}; }
    std::uint32_t operator[](std::uint32_t bucket) const { return view()[bucket]; }
    // Buckets plus one.
    std::size_t size() const { return size_; }
    std::size_t memoryBytes() const { return lines_.capacity() * sizeof(Line) + wide_.capacity() * 4; }
    // Lines that keep a full start for each bucket.
    std::size_t wideLines() const { return wide_.size() / lineBuckets; }

private:
    // Where the line's mean load puts the start of its `r`-th bucket.
    static std::uint32_t onMean(const Line& line, std::uint32_t r) { return line.base + ((r * line.slope) >> 2); }
    static std::int32_t offOf(const Line& line, std::uint32_t r) {
        const std::uint32_t bit = r * offBits;
        std::uint16_t two;
        std::memcpy(&two, line.off + bit / 8, 2);
        const std::uint32_t raw = (std::uint32_t(two) >> (bit % 8)) & ((1u << offBits) - 1);
        return std::int32_t(raw << (32 - offBits)) >> (32 - offBits);
    }
    static void setOff(Line& line, std::uint32_t r, std::int32_t off) {
        const std::uint32_t bit = r * offBits;
        std::uint16_t two;
        std::memcpy(&two, line.off + bit / 8, 2);
        const std::uint32_t mask = ((1u << offBits) - 1) << (bit % 8);
        two = std::uint16_t((two & ~mask) | ((std::uint32_t(off) << (bit % 8)) & mask));
        std::memcpy(line.off + bit / 8, &two, 2);
    }

    std::size_t size_ = 0;
    HugeVector<Line> lines_;
    std::vector<std::uint32_t> wide_;
};

// The immutable lookup structure of a frozen catalog: postings grouped by the
// bucket of their triplet key (compressed rows: `starts` says where each
// bucket's postings begin). A posting packs reference (12 bits), anchor frame
// (17 bits) and the fine pitch of the anchor (3 bits); a bucket holds its
// postings in order of fine pitch.
class CatalogTable {
public:
    int bits = 0;
    BucketStarts starts;
    HugeVector<std::uint32_t> postings;
    std::vector<MediaItem> items;
    std::vector<std::uint32_t> frames;  // analysis frames of each reference
    std::size_t memoryBytes = 0;
    // Buckets that would hold more postings than this are left empty: a key
    // that common (a chord every song in a key shares) votes for everything
    // and would cost most of a query's time, so no query reads it and its
    // postings are not kept.
    std::uint32_t crowded = 0;
    // Buckets of more than this many postings (0: none) are kept but read
    // only by sessions that reach common keys (Session::reachCommon).
    std::uint32_t commonPast = 0;
    // The crowded limit of a table whose buckets hold `meanLoad` postings
    // on average: 32 times that, at least 32.
    static std::uint32_t crowdedFor(double meanLoad) {
        return std::max<std::uint32_t>(32, std::uint32_t(32 * meanLoad));
    }
    std::size_t emptiedBuckets = 0, emptiedPostings = 0;
    // Peak-level check of candidates: the strongest peaks of each reference.
    ReferencePeaks referencePeaks;
    // The references' bass triplets (bassband).
    std::shared_ptr<const bassband::Table> bass;

    // The cells of one triplet shape at neighbouring anchor pitches sit in
    // neighbouring buckets, so a query reads the pitch range it searches (the
    // tolerated change of key) as one run of buckets and postings, not as
    // scattered reads. The rest of the key is spread over the table by
    // Fibonacci hashing.
    std::uint32_t bucket(std::uint32_t key) const { return bucket(shapeOf(key), pitchOf(key)); }
    std::uint32_t bucket(std::uint32_t shape, std::uint32_t pitch) const { return bucketOf(shape, pitch, bits); }
    // The most buckets a table has: 2^mostBits.
    static constexpr int mostBits = 24;
    // The bucket of a shape and pitch in a table of 2^`bits` buckets.
    static std::uint32_t bucketOf(std::uint32_t shape, std::uint32_t pitch, int bits) {
        return (std::uint32_t((std::uint64_t(shape) * 0x9E3779B97F4A7C15ull) >> (64 - bits)) + pitch) &
               ((std::uint32_t(1) << bits) - 1);
    }
    // A shape's hash in a smaller table is the top bits of its hash in a
    // larger one, so a bucket of a table of 2^`from` buckets, with the pitch
    // it was worked out for, gives the bucket of a table of 2^`to` (`to` at
    // most `from`) without the shape.
    static std::uint32_t narrowed(std::uint32_t bucket, std::uint32_t pitch, int from, int to) {
        const std::uint32_t hash = (bucket - pitch) & ((std::uint32_t(1) << from) - 1);
        return ((hash >> (from - to)) + pitch) & ((std::uint32_t(1) << to) - 1);
    }
    static std::uint32_t shapeOf(std::uint32_t key) { return key & ((std::uint32_t(1) << landmarks::pitchShift) - 1); }
    static std::uint32_t pitchOf(std::uint32_t key) { return key >> landmarks::pitchShift; }
    static std::uint32_t pack(std::uint32_t ref, std::uint32_t frame, std::uint32_t fine) {
        return (ref << 20) | (frame << 3) | fine;
    }
    static std::uint32_t refOf(std::uint32_t p) { return p >> 20; }
    static std::uint32_t frameOf(std::uint32_t p) { return (p >> 3) & 0x1FFFF; }
    static std::uint32_t fineOf(std::uint32_t p) { return p & 7; }
};

}  // namespace sonark
