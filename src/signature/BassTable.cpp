#include "signature/BassTable.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace sonark::bassband {

Table Table::build(std::uint32_t references, const std::vector<std::uint64_t>& entries) {
    Table t;
    t.references = references;
    const auto keyOf = [](std::uint64_t e) { return std::uint32_t(e >> 32); };
    const auto refOf = [](std::uint64_t e) { return std::uint32_t(e >> 16) & 0xFFFF; };
    const auto frameOf = [](std::uint64_t e) { return std::uint32_t(e) & 0xFFFF; };
    const std::size_t n = entries.size();
    // About four postings a bucket: the tags tell the keys of a bucket apart.
    t.bits = std::clamp(int(std::bit_width(n / 4 + 1)), 10, 24);
    const std::size_t buckets = std::size_t(1) << t.bits;
    std::vector<std::uint32_t> counts(buckets, 0);
    for (std::uint64_t e : entries)
        if (frameOf(e) <= maxFrame)
            ++counts[t.bucketOf(hash(keyOf(e)))];
    const double meanLoad = double(n) / double(buckets);
    const std::uint32_t crowded = crowdedFor(references, meanLoad);
    const std::uint32_t byLoad = CatalogTable::crowdedFor(meanLoad);
    std::size_t common = 0;
    for (std::uint32_t& c : counts) {
        if (c > crowded)
            c = 0;
        else if (c > byLoad)
            common += c;
    }
    if (common * 10 >= n)
        t.voteWorth = commonShapesVoteWorth;
    t.starts = BucketStarts(counts);
    t.postings.resize(t.starts[std::uint32_t(buckets)]);
    std::vector<std::uint32_t> fill(buckets);
    for (std::size_t b = 0; b < buckets; ++b)
        fill[b] = t.starts[std::uint32_t(b)];
    for (std::uint64_t e : entries) {
        const std::uint32_t h = hash(keyOf(e));
        const std::uint32_t b = t.bucketOf(h);
        if (frameOf(e) <= maxFrame && counts[b])
            t.postings[fill[b]++] = pack(refOf(e), frameOf(e), t.tagOf(h));
    }
    return t;
}

namespace {

// Sorts 31-bit cells in three passes of 11 bits: a window's cells number in
// the hundreds of thousands among a label's references (a common bass
// interval meets many references by chance), where a comparison sort took
// a sixth of the matching.
void sortCells(std::vector<std::uint32_t>& cells) {
    constexpr int bitsPerPass = 11;
    constexpr std::uint32_t radix = 1u << bitsPerPass;
    std::vector<std::uint32_t> other(cells.size());
    std::vector<std::uint32_t> count(radix);
    for (int shift = 0; shift < 3 * bitsPerPass; shift += bitsPerPass) {
        std::fill(count.begin(), count.end(), 0u);
        for (std::uint32_t c : cells)
            ++count[(c >> shift) & (radix - 1)];
        std::uint32_t at = 0;
        for (std::uint32_t& k : count)
            at += std::exchange(k, at);
        for (std::uint32_t c : cells)
            other[count[(c >> shift) & (radix - 1)]++] = c;
        cells.swap(other);
    }
}

}  // namespace

std::vector<Probe> probesOf(const std::vector<BassPeak>& query) {
    std::vector<Probe> out;
    for (std::uint32_t c = 0; c < std::size(copyRates); ++c)
        for (const Triplet& x : triplets(moved(query, 1.0 / copyRates[c]), queryTargets))
            out.push_back({Table::hash(x.key), x.anchor, c});
    return out;
}

std::vector<Vote> strongest(const Table& table, const std::vector<Probe>& probes, std::size_t n) {
    std::vector<Vote> best;
    if (table.postings.empty() || probes.empty())
        return best;
    // Every copy's triplets are looked up together, each read fetched ahead
    // of its use: the table is far larger than the caches, so a lookup is
    // two reads from memory (its bucket's start, then its postings), and
    // fetched one after another they took most of the time.
    struct Lookup {
        std::uint32_t bucket, tag, anchor, copy, begin, end;
    };
    std::vector<Lookup> lookups;
    lookups.reserve(probes.size());
    const BucketStarts::View starts = table.starts.view();
    for (const Probe& p : probes) {
        lookups.push_back({table.bucketOf(p.hash), table.tagOf(p.hash), p.anchor, p.copy, 0, 0});
        __builtin_prefetch(starts.address(lookups.back().bucket));
    }
    for (Lookup& l : lookups) {
        l.begin = starts[l.bucket];
        l.end = starts[l.bucket + 1];
        __builtin_prefetch(table.postings.data() + l.begin);
    }
    // A cell: copy, reference and offset (reference frame less query frame,
    // kept positive), one 32-bit word, counted by sorting.
    constexpr std::int32_t bias = 1 << 8;
    std::vector<std::uint32_t> cells;
    for (const Lookup& l : lookups)
        for (std::uint32_t i = l.begin; i < l.end; ++i) {
            const std::uint32_t p = table.postings[i];
            if ((p & ((1u << Table::tagBits) - 1)) != l.tag)
                continue;
            const std::int32_t offset = std::int32_t(Table::frameOf(p)) - std::int32_t(l.anchor) + bias;
            if (offset >= 0)
                cells.push_back(l.copy << 28 | Table::refOf(p) << 16 | std::uint32_t(offset));
        }
    sortCells(cells);
    // Runs of one cell, then each with its two neighbours (the offsets stay
    // far below 16 bits, so a neighbour is never another reference's).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (std::size_t i = 0; i < cells.size();) {
        std::size_t j = i;
        while (j < cells.size() && cells[j] == cells[i])
            ++j;
        runs.emplace_back(cells[i], std::uint32_t(j - i));
        i = j;
    }
    // Each reference's best cell, the first copy's on a tie; and which
    // references have one.
    std::vector<Vote> perRef(table.references);
    std::vector<std::uint32_t> touched;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::uint32_t votes = runs[i].second;
        if (i > 0 && runs[i - 1].first + 1 == runs[i].first)
            votes += runs[i - 1].second;
        if (i + 1 < runs.size() && runs[i + 1].first == runs[i].first + 1)
            votes += runs[i + 1].second;
        if (votes < 4)
            continue;
        const std::uint32_t ref = (runs[i].first >> 16) & 0xFFF;
        Vote& v = perRef[ref];
        if (v.votes == 0)
            touched.push_back(ref);
        if (votes > v.votes)
            v = {ref, votes, std::int32_t(runs[i].first & 0xFFFF) - bias, copyRates[runs[i].first >> 28]};
    }
    for (std::uint32_t ref : touched) {
        best.push_back(perRef[ref]);
        best.back().votes = std::uint32_t(double(best.back().votes) * table.voteWorth);
    }
    std::sort(best.begin(), best.end(), [](const Vote& a, const Vote& b) {
        return a.votes != b.votes ? a.votes > b.votes : a.ref < b.ref;
    });
    if (best.size() > n)
        best.resize(n);
    return best;
}

}  // namespace sonark::bassband
