#pragma once

#include "signature/BassBand.h"
#include "signature/CatalogTable.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sonark::bassband {

// The bass triplets of a catalog's references, by bucket of their key. A
// posting packs reference (12 bits), anchor frame (14 bits: 35 minutes) and 6
// more bits of the key's hash, so that a bucket's postings of other keys are
// told apart without being counted.
class Table {
public:
    int bits = 0;
    std::uint32_t references = 0;
    BucketStarts starts;
    std::vector<std::uint32_t> postings;
    // What one vote counts for in this table's answers (`strongest`):
    // `commonShapesVoteWorth` where the shapes it keeps past the mean load's
    // mark (`crowdedFor`) hold a tenth of its postings or more.
    double voteWorth = 1;
    std::size_t memoryBytes() const { return starts.memoryBytes() + postings.capacity() * 4; }

    static constexpr int tagBits = 6;
    static constexpr std::uint32_t maxFrame = (1u << 14) - 1;
    static std::uint32_t hash(std::uint32_t key) { return key * 0x9E3779B1u; }
    std::uint32_t bucketOf(std::uint32_t h) const { return h >> (32 - bits); }
    std::uint32_t tagOf(std::uint32_t h) const { return (h >> (32 - bits - tagBits)) & ((1u << tagBits) - 1); }
    static std::uint32_t pack(std::uint32_t ref, std::uint32_t frame, std::uint32_t tag) {
        return ref << 20 | frame << tagBits | tag;
    }
    static std::uint32_t refOf(std::uint32_t p) { return p >> 20; }
    static std::uint32_t frameOf(std::uint32_t p) { return (p >> tagBits) & maxFrame; }

    // A reference's triplet before the table is built.
    static std::uint64_t entry(std::uint32_t ref, const Triplet& t) {
        return std::uint64_t(t.key) << 32 | std::uint64_t(ref) << 16 | std::min(t.anchor, maxFrame + 1);
    }
    // Built from the entries of `references` references; a bucket of more
    // than `crowdedFor` postings is left empty, and a triplet past `maxFrame`
    // is left out.
    static Table build(std::uint32_t references, const std::vector<std::uint64_t>& entries);
    // Bass shapes are few and some are everywhere (a held note on the beat),
    // so the load of a common shape's bucket grows with the references a
    // table holds, while its mean load does not (the table grows with its
    // postings). Emptied at 32 times the mean load alone, as the engine's
    // buckets are, a shard of 3,000 tracks of real music (a catalog past
    // 21,000 fingerprints packs its tracks alone) lost 47 % of its bass
    // postings where the development catalog loses 4 %, and with them the
    // bass lines of snippets the same catalog found with its copies beside
    // it (430 tracks a shard). A bucket is left empty only past half a
    // posting a reference as well, so a table of any size keeps the shapes a
    // small one keeps.
    static std::uint32_t crowdedFor(std::uint32_t references, double meanLoad) {
        return std::max(CatalogTable::crowdedFor(meanLoad), references / 2);
    }
};

// What a vote counts for in a table whose common shapes hold a tenth of its
// postings or more (a label's shards of thousands of tracks: 14-47 %; the
// development catalog with its copies, 4 %). Common shapes line up by
// chance with far more windows: among 30,000 fingerprints, of 9,014 windows
// of music the catalog does not hold, the bass pass took 20 (a match that
// stood out, a neighbour on its line) where it took 2 with those shapes
// left out, and two of them, side by side on one line, made a wrong-track
// find. Counted at three quarters, it took 5 and made none, while the bass
// lines that bring back the snippets those shapes had cost drew 16 to 196
// votes a window.
inline constexpr double commonShapesVoteWorth = 0.75;

// The best cell of one reference in a query: its votes (the triplets that
// agree on the reference's frame at the query's start, that frame's and its
// two neighbours'), where (`offset`, bass frames) and on which moved copy
// (`rate`, the query's reference seconds per second).
struct Vote {
    std::uint32_t ref = 0;
    std::uint32_t votes = 0;
    std::int32_t offset = 0;
    double rate = 1;
};
// The rates the query's peaks are moved by: 2.5 % apart, as far as the
// catalog's own copies lie.
inline constexpr double copyRates[] = {1.0, 1.025, 0.975, 1.05, 0.95};
// One lookup of a query's bass triplet: its key's hash, its anchor's frame
// and the moved copy it was made on. They do not depend on the table, so a
// query matched against every shard of a catalog makes them once.
struct Probe {
    std::uint32_t hash = 0, anchor = 0, copy = 0;
};
std::vector<Probe> probesOf(const std::vector<BassPeak>& query);
// The `n` references of most votes, most first (then by reference).
std::vector<Vote> strongest(const Table& table, const std::vector<Probe>& probes, std::size_t n);

}  // namespace sonark::bassband
