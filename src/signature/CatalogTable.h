#pragma once

#include "signature/HugePages.h"
#include "signature/Landmarks.h"
#include "signature/MediaItem.h"
#include "signature/ReferencePeaks.h"

#include <cstdint>
#include <vector>

namespace sonark {

// The immutable lookup structure of a frozen catalog: postings grouped by the
// bucket of their triplet key. A posting packs reference (12 bits), anchor
// frame (17 bits) and the fine pitch of the anchor (3 bits); a bucket holds its
// postings in order of fine pitch.
//
// Buckets are stored in blocks of `blockBuckets` neighbours: a block is a header
// of 16-bit ends (where each bucket's postings end, counted from the end of the
// header) followed by its postings, and `blocks` says where each block begins.
// A query reads a bucket's bounds and its postings from the same one or two
// cache lines, where a table of bounds apart from the postings cost a miss of
// its own per lookup; `blocks`, an eighth of a table of bounds, mostly stays in
// the caches.
class CatalogTable {
public:
    static constexpr int blockShift = 3;
    static constexpr std::uint32_t blockBuckets = std::uint32_t(1) << blockShift;
    static constexpr std::uint32_t headerWords = blockBuckets / 2;

    int bits = 0;
    HugeVector<std::uint32_t> blocks;    // first word of each block in `postings`
    HugeVector<std::uint32_t> postings;  // headers and postings, block after block
    std::vector<MediaItem> items;
    std::vector<std::uint32_t> frames;  // analysis frames of each reference
    std::size_t memoryBytes = 0;
    // Buckets holding more postings than this are skipped by queries: a key that
    // common (a chord every song in a key shares) votes for everything and
    // costs most of the time. Their postings are left out of the table.
    std::uint32_t crowded = 0;
    std::size_t crowdedBuckets = 0;

    std::size_t bucketCount() const { return std::size_t(1) << bits; }
    // Where bucket `b`'s postings begin and end in `postings`.
    struct Range {
        std::uint32_t begin, end;
    };
    Range range(std::uint32_t b) const { return range(postings.data(), blocks[b >> blockShift], b); }
    static Range range(const std::uint32_t* words, std::uint32_t at, std::uint32_t b) {
        const std::uint32_t j = b & (blockBuckets - 1);
        const std::uint32_t first = at + headerWords;
        const std::uint32_t end = words[at + j / 2] >> (16 * (j & 1)) & 0xFFFF;
        const std::uint32_t begin = j == 0 ? 0 : words[at + (j - 1) / 2] >> (16 * ((j - 1) & 1)) & 0xFFFF;
        return {first + begin, first + end};
    }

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
