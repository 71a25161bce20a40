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
    // A vote's cell: its copy and reference (`group`), and its offset
    // (reference frame less query frame, kept positive). A window casts
    // hundreds of thousands among a label's references (a common bass
    // interval meets many of them by chance), nearly all alone in their
    // cell, so the votes are first gathered by group (counted as they are
    // cast, then placed) and each group of four or more is tallied by
    // offset: a sort of whole cells took most of the pass, and a sort of
    // each group's offsets more still.
    constexpr std::int32_t bias = 1 << 8;
    const std::uint32_t references = table.references;
    const std::uint32_t groups = std::uint32_t(std::size(copyRates)) * references;
    std::size_t reach = 0;
    for (const Lookup& l : lookups)
        reach += l.end - l.begin;
    thread_local std::vector<std::uint32_t> cast, counts;
    thread_local std::vector<std::uint16_t> offsets;
    if (cast.size() < reach)
        cast.resize(reach);
    counts.assign(groups + 1, 0);
    std::uint32_t* const castAt = cast.data();
    std::uint32_t* const countAt = counts.data() + 1;
    std::size_t castCount = 0;
    const std::uint32_t* const postings = table.postings.data();
    for (const Lookup& l : lookups) {
        // Held apart from the lookup, which the stores below might alias.
        const std::uint32_t end = l.end, tag = l.tag, copyBase = l.copy * references;
        const std::int32_t from = bias - std::int32_t(l.anchor);
        for (std::uint32_t i = l.begin; i < end; ++i) {
            const std::uint32_t p = postings[i];
            if ((p & ((1u << Table::tagBits) - 1)) != tag)
                continue;
            const std::int32_t offset = std::int32_t(Table::frameOf(p)) + from;
            if (offset < 0)
                continue;
            const std::uint32_t group = copyBase + Table::refOf(p);
            ++countAt[group];
            castAt[castCount++] = group << 16 | std::uint32_t(offset);
        }
    }
    for (std::uint32_t g = 0; g < groups; ++g)
        counts[g + 1] += counts[g];
    if (offsets.size() < castCount)
        offsets.resize(castCount);
    {
        std::uint32_t* const at = counts.data();
        std::uint16_t* const placed = offsets.data();
        // Placed from each group's start, which leaves `at[g]` at the next
        // group's start: shifted back below to read the groups again.
        for (std::size_t i = 0; i < castCount; ++i)
            placed[at[castAt[i] >> 16]++] = std::uint16_t(castAt[i]);
        for (std::uint32_t g = groups; g > 0; --g)
            at[g] = at[g - 1];
        at[0] = 0;
    }
    // Each reference's best cell (its votes with its two neighbours', the
    // offsets far below 16 bits), the first copy's and then the earliest
    // offset's on a tie; and which references have one. A group's votes are
    // tallied by offset in one small array, set back to zero after it.
    std::vector<Vote> perRef(references);
    std::vector<std::uint32_t> touched;
    thread_local std::vector<std::uint32_t> tally;
    if (tally.empty())
        tally.assign(std::size_t(Table::maxFrame) + bias + 3, 0);
    std::uint32_t* const byOffset = tally.data() + 1;  // room for the offset before 0
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint16_t* const o = offsets.data() + counts[g];
        const std::uint32_t n = counts[g + 1] - counts[g];
        if (n < 4)
            continue;
        for (std::uint32_t i = 0; i < n; ++i)
            ++byOffset[o[i]];
        std::uint32_t most = 0, where = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t votes = byOffset[o[i] - 1] + byOffset[o[i]] + byOffset[o[i] + 1];
            if (votes > most || (votes == most && o[i] < where)) {
                most = votes;
                where = o[i];
            }
        }
        for (std::uint32_t i = 0; i < n; ++i)
            byOffset[o[i]] = 0;
        if (most < 4)
            continue;
        const std::uint32_t copy = g / references, ref = g % references;
        Vote& v = perRef[ref];
        if (v.votes == 0)
            touched.push_back(ref);
        if (most > v.votes)
            v = {ref, most, std::int32_t(where) - bias, copyRates[copy]};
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
