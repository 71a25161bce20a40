#pragma once

#include "signature/HugePages.h"
#include "signature/Landmarks.h"
#include "signature/MediaItem.h"
#include "signature/ReferencePeaks.h"

#include <cstdint>
#include <vector>

namespace sonark {

// The immutable lookup structure of a frozen catalog: postings grouped by the
// bucket of their triplet key (compressed rows: `offsets` has one entry per
// bucket plus one). A posting packs reference (12 bits), anchor frame (17 bits)
// and the fine pitch of the anchor (3 bits); a bucket holds its postings in
// order of fine pitch.
class CatalogTable {
public:
    int bits = 0;
    HugeVector<std::uint32_t> offsets;
    HugeVector<std::uint32_t> postings;
    std::vector<MediaItem> items;
    std::vector<std::uint32_t> frames;  // analysis frames of each reference
    std::size_t memoryBytes = 0;
    // Buckets holding more postings than this are skipped by queries: a key that
    // common (a chord every song in a key shares) votes for everything and
    // costs most of the time.
    std::uint32_t crowded = 0;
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
