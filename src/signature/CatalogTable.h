#pragma once

#include "signature/HugePages.h"
#include "signature/Landmarks.h"
#include "signature/MediaItem.h"
#include "signature/ReferencePeaks.h"

#include <cstdint>
#include <vector>

namespace sonark {

// Where each bucket's postings begin in a table of postings grouped by
// bucket, in about two bytes a bucket rather than four: a 32-bit start for
// each block of buckets and a 16-bit start within its block for each bucket.
// A full catalog has millions of buckets, so this halves the largest part of
// its table after the postings. One more bucket than there are stands for the
// end of the last one.
class BucketStarts {
public:
    // A copy of the parts a query reads, held by value in its loops (stores
    // through other pointers then do not make the compiler read them again).
    struct View {
        const std::uint32_t* blocks;
        const std::uint16_t* within;
        int shift;
        std::uint32_t operator[](std::uint32_t bucket) const { return blocks[bucket >> shift] + within[bucket]; }
        // Where the part read most for `bucket` lies, to fetch it early.
        const void* address(std::uint32_t bucket) const { return within + bucket; }
    };

    BucketStarts() = default;
    // From the number of postings in each bucket. Blocks are 256 buckets, or
    // fewer where a block of that many would hold more postings than a
    // 16-bit start reaches.
    explicit BucketStarts(const std::vector<std::uint32_t>& counts) {
        const std::size_t buckets = counts.size();
        shift_ = maxBlockBits;
        auto fits = [&](int shift) {
            std::uint64_t inBlock = 0;
            for (std::size_t b = 0; b <= buckets; ++b) {
                if ((b & ((std::size_t(1) << shift) - 1)) == 0)
                    inBlock = 0;
                if (inBlock > 0xFFFF)
                    return false;
                inBlock += b < buckets ? counts[b] : 0;
            }
            return true;
        };
        while (shift_ > 0 && !fits(shift_))
            --shift_;
        blocks_.assign((buckets >> shift_) + 1, 0);
        within_.assign(buckets + 1, 0);
        std::uint32_t start = 0;
        for (std::size_t b = 0; b <= buckets; ++b) {
            if ((b & ((std::size_t(1) << shift_) - 1)) == 0)
                blocks_[b >> shift_] = start;
            within_[b] = std::uint16_t(start - blocks_[b >> shift_]);
            if (b < buckets)
                start += counts[b];
        }
    }

    View view() const { return {blocks_.data(), within_.data(), shift_}; }
    std::uint32_t operator[](std::uint32_t bucket) const { return view()[bucket]; }
    // Buckets plus one.
    std::size_t size() const { return within_.size(); }
    std::size_t memoryBytes() const { return blocks_.capacity() * 4 + within_.capacity() * 2; }
    int blockBits() const { return shift_; }

    static constexpr int maxBlockBits = 8;

private:
    int shift_ = 0;
    std::vector<std::uint32_t> blocks_;
    HugeVector<std::uint16_t> within_;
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
    std::size_t emptiedBuckets = 0, emptiedPostings = 0;
    // Peak-level check of candidates: the strongest peaks of each reference.
    ReferencePeaks referencePeaks;

    // The cells of one triplet shape at neighbouring anchor pitches sit in
    // neighbouring buckets, so a query reads the pitch range it searches (the
    // tolerated change of key) as one run of buckets and postings, not as
    // scattered reads. The rest of the key is spread over the table by
    // Fibonacci hashing.
    std::uint32_t bucket(std::uint32_t key) const { return bucket(shapeOf(key), pitchOf(key)); }
    std::uint32_t bucket(std::uint32_t shape, std::uint32_t pitch) const {
        return (std::uint32_t((std::uint64_t(shape) * 0x9E3779B97F4A7C15ull) >> (64 - bits)) + pitch) &
               ((std::uint32_t(1) << bits) - 1);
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
