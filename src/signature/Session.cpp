#include "signature/Session.h"

#include "signature/Analysis.h"
#include "signature/CatalogTable.h"
#include "signature/Landmarks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace sonark {

namespace {

// Votes are counted per reference in cells of 1 s of offset; a tempo change of
// 6.5 % moves the offset by under 0.8 s across a 12 s query, so a match lies in
// at most two neighbouring cells and is judged over three.
constexpr int cellFrames = 100;
// A cell becomes a candidate at this many votes (bench_signature_engine: enough
// for a 3 s query, rare for unrelated sound).
constexpr std::uint8_t candidateVotes = 4;
// At most this many candidate regions are verified per query; the rest are weaker.
constexpr std::size_t maxCandidates = 48;
// Offsets agree within 4 frames (40 ms) when the scale is searched, and a landmark
// counts when it lies within 3 frames of the fitted line.
constexpr double houghWidth = 4.0;
constexpr double refineReach = 5.0;
constexpr double inlierReach = 3.0;
// Scales tried: 0.935 .. 1.065 in steps of 0.005 (a 12 s query drifts 60 ms per
// step, under two Hough widths).
constexpr double scaleStep = 0.005;
constexpr int scaleSteps = 13;
// Landmarks of a match cover at least this part of the query (a 12 s window
// overlapping its reference by 9 s spreads its landmarks over about 8 s).
constexpr double minCoverage = 0.33;
// Fitting a scale needs landmarks spread over at least 3 s.
constexpr double minFitSpread = 300.0;
// Landmarks of one match agree on the skew within this many octaves: the fine
// pitch cell (1/96 octave) plus the error of peak frequencies.
constexpr double skewAgreement = 0.015;
// The pitch search reaches +-4.7 % plus the error of a peak (landmarks.cpp).
const double maxSkewOctaves = std::log2(1.0 + landmarks::maxSkew) + 0.01;

// One posting of a candidate region found by one query triplet.
struct Vote {
    std::uint32_t refFrame;
    std::uint32_t triplet;  // query triplet
    std::uint16_t ref;
    std::uint8_t pitch;  // the reference anchor's pitch cell and fine sub-cell
    std::uint8_t fine;
};

// The buckets of one triplet shape over a range of anchor pitches: neighbours
// in the table (CatalogTable::bucket).
struct Lookup {
    std::uint32_t bucket;   // bucket of the lowest pitch
    std::uint32_t triplet;  // query triplet
    std::uint16_t pitch;    // the lowest of the anchor's pitch cells looked in
    std::uint16_t pitches;  // how many
};

struct Verdict {
    std::uint32_t ref = 0;
    double score = 0;
    double refFrameAtStart = 0;  // reference frame at query frame 0
    double scale = 1;
    double skewOctaves = 0;
};

}  // namespace

struct Session::Scratch {
    std::uint32_t padFrames = 0;
    std::vector<std::uint32_t> base;              // first cell of each reference
    HugeVector<std::uint8_t> counts;              // votes per cell (saturating)
    HugeVector<std::uint8_t> groupOf;             // 1 + candidate index of a cell, 0 for none
    std::vector<std::uint64_t> ranked;            // region votes, then the cell's complement
    std::vector<std::uint64_t> refHasCandidate;   // a bit per reference
    std::vector<std::uint32_t> read;              // postings read by pass 1, in order (a buffer)
    std::vector<std::uint32_t> readEnd;           // end of each bucket's postings in `read`
    std::vector<Lookup> lookups;
    std::vector<Vote> votes;
    std::vector<std::uint32_t> candidates;
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<double> offs;
    std::vector<int> bestOfTriplet;
    std::vector<double> residualOfTriplet;
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> moments;

    void layout(const CatalogTable& t, std::uint32_t queryFrames) {
        if (!base.empty() && queryFrames <= padFrames)
            return;
        padFrames = std::max<std::uint32_t>(queryFrames, 1300);
        base.resize(t.frames.size());
        std::size_t next = 0;
        for (std::size_t r = 0; r < t.frames.size(); ++r) {
            base[r] = std::uint32_t(next);
            // A guard cell either side, so neighbours never cross references.
            next += (std::size_t(t.frames[r]) + padFrames) / cellFrames + 3;
        }
        counts.assign(next, 0);
        groupOf.assign(next, 0);
    }
};

Session::Session(const CustomCatalog& catalog) : table_(catalog.freeze()), scratch_(std::make_unique<Scratch>()) {}

Session::~Session() = default;

namespace {

Verdict verify(const std::vector<Vote>& votes, const std::vector<std::uint32_t>& group, double queryMid,
               const std::vector<landmarks::Triplet>& triplets, std::vector<double>& offs, std::vector<int>& best,
               std::vector<double>& residual, std::vector<std::uint32_t>& kept, std::vector<std::uint32_t>& moments) {
    const std::size_t tripletCount = triplets.size();
    auto queryFrame = [&](const Vote& vote) { return double(triplets[vote.triplet].anchorFrame); };
    // Octaves: the query anchor's pitch minus the middle of the reference's cell.
    auto skewOf = [&](const Vote& vote) {
        return triplets[vote.triplet].pitch - landmarks::pitchOfCell(vote.pitch, vote.fine);
    };
    Verdict v;
    if (group.size() < std::size_t(Session::minScore))
        return v;
    // 1. The scale and offset most landmarks agree on (scales from 1 outwards,
    //    so a tie keeps the smaller change).
    int bestCount = 0;
    double bestScale = 1, bestOffset = 0;
    for (int i = 0; i <= 2 * scaleSteps; ++i) {
        const int k = (i + 1) / 2 * (i % 2 ? -1 : 1);
        const double scale = 1.0 + k * scaleStep;
        offs.clear();
        for (std::uint32_t g : group)
            offs.push_back(votes[g].refFrame - scale * (queryFrame(votes[g]) - queryMid));
        std::sort(offs.begin(), offs.end());
        std::size_t lo = 0;
        for (std::size_t hi = 0; hi < offs.size(); ++hi) {
            while (offs[hi] - offs[lo] > houghWidth)
                ++lo;
            const int count = int(hi - lo + 1);
            if (count > bestCount) {
                bestCount = count;
                bestScale = scale;
                bestOffset = offs[lo + (hi - lo) / 2];
            }
        }
    }
    if (bestCount < Session::minScore)
        return v;
    // 2. Least squares over the landmarks near that line, when they spread enough.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, minX = 1e18, maxX = -1e18;
    int n = 0;
    for (std::uint32_t g : group) {
        const double x = queryFrame(votes[g]) - queryMid;
        const double y = votes[g].refFrame;
        if (std::abs(y - (bestOffset + bestScale * x)) > refineReach)
            continue;
        sx += x, sy += y, sxx += x * x, sxy += x * y, ++n;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
    }
    double scale = bestScale, offset = bestOffset;
    if (n >= Session::minScore && maxX - minX >= minFitSpread) {
        const double den = n * sxx - sx * sx;
        if (den > 0) {
            const double fitted = (n * sxy - sx * sy) / den;
            if (std::abs(fitted - 1.0) <= landmarks::maxTimeScale + scaleStep) {
                scale = fitted;
                offset = (sy - scale * sx) / n;
            }
        }
    } else if (n > 0) {
        offset = (sy - scale * sx) / n;
    }
    // 3. One landmark per query triplet: the closest to the line.
    best.assign(tripletCount, -1);
    residual.assign(tripletCount, 0);
    for (std::uint32_t g : group) {
        const Vote& vote = votes[g];
        const double r = std::abs(vote.refFrame - (offset + scale * (queryFrame(vote) - queryMid)));
        if (r > inlierReach)
            continue;
        if (best[vote.triplet] < 0 || r < residual[vote.triplet]) {
            best[vote.triplet] = int(g);
            residual[vote.triplet] = r;
        }
    }
    kept.clear();
    for (std::uint32_t g : group)
        if (best[votes[g].triplet] == int(g))
            kept.push_back(g);
    if (kept.size() < std::size_t(Session::minScore))
        return v;
    // 4. The skew most of them agree on; landmarks that disagree do not count.
    offs.clear();
    for (std::uint32_t g : kept)
        offs.push_back(skewOf(votes[g]));
    std::sort(offs.begin(), offs.end());
    const double median = offs[offs.size() / 2];
    double sum = 0;
    int agree = 0;
    for (std::uint32_t g : kept)
        if (std::abs(skewOf(votes[g]) - median) <= skewAgreement)
            sum += skewOf(votes[g]), ++agree;
    // 5. A match runs through the query: its landmarks spread over at least a
    //    third of it. Chance alignments (a copy 10 % faster lines up for a second
    //    or two) do not.
    double first = 1e18, last = -1e18;
    for (std::uint32_t g : kept)
        if (std::abs(skewOf(votes[g]) - median) <= skewAgreement) {
            first = std::min(first, queryFrame(votes[g]));
            last = std::max(last, queryFrame(votes[g]));
        }
    if (last - first < minCoverage * queryMid * 2)
        return v;
    // 6. A match rests on many moments of the reference. A chance alignment of
    //    songs that share their instruments and harmony piles its landmarks on
    //    a few chords that recur (one reference peak found by several query
    //    triplets), so it is judged by the reference frames it reaches, not by
    //    its landmarks.
    moments.clear();
    for (std::uint32_t g : kept)
        if (std::abs(skewOf(votes[g]) - median) <= skewAgreement)
            moments.push_back(votes[g].refFrame);
    std::sort(moments.begin(), moments.end());
    if (std::unique(moments.begin(), moments.end()) - moments.begin() < Session::minMoments)
        return v;
    v.ref = votes[group.front()].ref;
    v.score = agree;
    v.scale = scale;
    v.refFrameAtStart = offset - scale * queryMid;
    v.skewOctaves = agree > 0 ? sum / agree : 0;
    return v;
}

}  // namespace

std::vector<MatchedMediaItem> Session::result(const Signature& query) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    std::vector<MatchedMediaItem> out;
    if (t.items.empty() || t.postings.empty())
        return out;
    const auto triplets = landmarks::make(query.peaks(), landmarks::Side::query);
    if (triplets.empty())
        return out;
    const std::uint32_t queryFrames = std::max<std::uint32_t>(query.frames(), 1);
    s.layout(t, queryFrames);
    s.votes.clear();
    s.candidates.clear();
    // The counters and region marks are left clean for the next query, however
    // this one ends. Clearing the whole counter table costs less than
    // remembering the cells touched.
    struct Reset {
        Scratch& s;
        ~Reset() {
            std::fill(s.counts.begin(), s.counts.end(), 0);
            for (std::uint32_t c : s.candidates)
                s.groupOf[c] = 0;
        }
    } reset{s};

    // Votes: every posting in every cell the query triplets may fall in. The
    // lookups are listed first and their buckets fetched ahead of use: the
    // table is far larger than the caches, and waiting on each bucket in turn
    // would cost most of the query. One lookup covers the run of buckets of
    // every anchor pitch the triplet may have in the reference.
    s.lookups.clear();
    for (std::uint32_t qi = 0; qi < triplets.size(); ++qi) {
        const auto probe = landmarks::probeOf(triplets[qi]);
        landmarks::Cell c{};
        for (c.step1 = probe.step1.lo; c.step1 <= probe.step1.hi; ++c.step1)
            for (c.step2 = probe.step2.lo; c.step2 <= probe.step2.hi; ++c.step2)
                for (c.span = probe.span.lo; c.span <= probe.span.hi; ++c.span)
                    for (c.ratio = probe.ratio.lo; c.ratio <= probe.ratio.hi; ++c.ratio)
                        s.lookups.push_back({t.bucket(CatalogTable::shapeOf(landmarks::key(c)), probe.pitch.lo), qi,
                                             std::uint16_t(probe.pitch.lo),
                                             std::uint16_t(probe.pitch.hi - probe.pitch.lo + 1)});
    }
    const std::uint32_t bucketMask = (std::uint32_t(1) << t.bits) - 1;
    // Offsets of a posting are counted from the query's first frame and shifted
    // by the padding, so a reference frame `f` falls in cell
    // `base[ref] + 1 + (f + shift) / cellFrames` (none when `f + shift` < 0).
    // `base` is read through a local pointer, as the counters are below.
    auto shiftOf = [&](const Lookup& l) {
        return std::int64_t(s.padFrames) - triplets[l.triplet].anchorFrame;
    };
    constexpr std::uint32_t noCell = 0xFFFFFFFFu;
    const std::uint32_t* const base = s.base.data();
    auto cellOf = [base](std::uint32_t ref, std::uint32_t refFrame, std::int64_t shift) {
        const std::int64_t shifted = std::int64_t(refFrame) + shift;
        return shifted < 0 ? noCell : base[ref] + 1 + std::uint32_t(shifted) / cellFrames;
    };

    // Pass 1 counts the votes of every cell, and copies the postings it reads
    // in order, so that pass 2 reads them again in one sweep instead of from
    // all over the table. The counters too lie all over a table larger than
    // the nearest caches: each is fetched when its vote is found and counted
    // `lag` votes later, in the same order.
    //
    // The loop works on plain pointers held in locals: its stores of byte
    // counters may alias anything reached through `s` or `t`, so the compiler
    // would otherwise reload every vector's data pointer for each posting.
    std::uint8_t* const counts = s.counts.data();
    const std::uint32_t* const offsets = t.offsets.data();
    const std::uint32_t* const postings = t.postings.data();
    auto fetchOffsets = [&](const Lookup& l) {
        __builtin_prefetch(offsets + l.bucket);
        __builtin_prefetch(offsets + ((l.bucket + l.pitches) & bucketMask));
    };
    auto fetchPostings = [&](const Lookup& l) {
        // Every cache line of the run (a run that wraps around the end of the
        // table, which is rare, is fetched in part).
        const std::uint32_t* first = postings + offsets[l.bucket];
        const std::uint32_t* last = postings + offsets[(l.bucket + l.pitches) & bucketMask];
        for (const std::uint32_t* p = first; p < last && p < first + 16 * 16; p += 16)
            __builtin_prefetch(p);
        __builtin_prefetch(last);
    };
    constexpr std::uint32_t lag = 32;
    std::uint32_t pending[lag];
    std::uint32_t found = 0;
    auto count = [&](std::uint32_t cell) {
        std::uint8_t& n = counts[cell];
        if (n < 0xFF && ++n == candidateVotes)
            s.candidates.push_back(cell);
    };
    // `read` is a buffer that only grows, across queries; `used` is the part
    // this query filled, and `readEnd` where each bucket's postings end in it.
    std::uint32_t* read = s.read.data();
    std::size_t used = 0;
    s.readEnd.clear();
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < std::min(ahead, s.lookups.size()); ++i)
        fetchOffsets(s.lookups[i]);
    for (std::size_t li = 0; li < s.lookups.size(); ++li) {
        if (li + ahead < s.lookups.size())
            fetchOffsets(s.lookups[li + ahead]);
        if (li + ahead / 2 < s.lookups.size())
            fetchPostings(s.lookups[li + ahead / 2]);
        const Lookup& l = s.lookups[li];
        const std::int64_t shift = shiftOf(l);
        for (std::uint32_t k = 0; k < l.pitches; ++k) {
            const std::uint32_t b = (l.bucket + k) & bucketMask;
            const std::uint32_t begin = offsets[b], end = offsets[b + 1];
            if (end - begin <= t.crowded) {
                if (s.read.size() < used + (end - begin)) {
                    s.read.resize(std::max<std::size_t>(2 * s.read.size(), used + (end - begin)));
                    read = s.read.data();
                }
                std::uint32_t* out = read + used;
                used += end - begin;
                for (std::uint32_t i = begin; i < end; ++i) {
                    const std::uint32_t p = postings[i];
                    *out++ = p;
                    const std::uint32_t cell = cellOf(CatalogTable::refOf(p), CatalogTable::frameOf(p), shift);
                    if (cell == noCell)
                        continue;
                    __builtin_prefetch(counts + cell, 1);
                    std::uint32_t& slot = pending[found++ % lag];
                    if (found > lag)
                        count(slot);
                    slot = cell;
                }
            }
            s.readEnd.push_back(std::uint32_t(used));
        }
    }
    for (std::uint32_t i = found - std::min(found, lag); i < found; ++i)
        count(pending[i % lag]);

    // Candidate regions: the strongest cells with their neighbours, ranked by
    // their votes, then by cell. A region is judged once: a cell next to a
    // stronger candidate joins it. So each region kept passes over at most
    // two others, and only the first three times `maxCandidates` need ranking.
    auto regionVotes = [&](std::uint32_t cell) {
        return std::uint32_t(s.counts[cell - 1]) + s.counts[cell] + s.counts[cell + 1];
    };
    s.ranked.clear();
    for (std::uint32_t c : s.candidates)
        s.ranked.push_back(std::uint64_t(regionVotes(c)) << 32 | (0xFFFFFFFFu - c));
    const std::size_t ranking = std::min(s.ranked.size(), 3 * maxCandidates);
    std::partial_sort(s.ranked.begin(), s.ranked.begin() + std::ptrdiff_t(ranking), s.ranked.end(),
                      std::greater<>());
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < ranking && n < maxCandidates; ++i) {
            const std::uint32_t c = 0xFFFFFFFFu - std::uint32_t(s.ranked[i]);
            if (s.groupOf[c - 1] || s.groupOf[c + 1])
                continue;
            s.groupOf[c] = 1;
            s.candidates[n++] = c;
        }
        s.candidates.resize(n);
    }
    s.groups.resize(s.candidates.size());
    for (std::size_t i = 0; i < s.candidates.size(); ++i) {
        s.groupOf[s.candidates[i]] = std::uint8_t(i + 1);
        s.groups[i].clear();
    }
    // Pass 2 keeps the votes of the candidate regions. Few references hold a
    // candidate: a bit per reference, small enough to stay in the nearest
    // cache, turns most postings away before their cells are looked at.
    if (!s.candidates.empty()) {
        s.refHasCandidate.assign((t.frames.size() + 63) / 64, 0);
        for (std::uint32_t c : s.candidates) {
            const auto ref = std::size_t(std::upper_bound(s.base.begin(), s.base.end(), c) - s.base.begin() - 1);
            s.refHasCandidate[ref / 64] |= std::uint64_t(1) << (ref % 64);
        }
        const std::uint64_t* const wanted = s.refHasCandidate.data();
        const std::uint8_t* const groupOf = s.groupOf.data();
        const std::uint32_t* p = s.read.data();
        std::size_t run = 0;
        for (const Lookup& l : s.lookups) {
            const std::int64_t shift = shiftOf(l);
            for (std::uint32_t k = 0; k < l.pitches; ++k, ++run) {
                for (const std::uint32_t* end = s.read.data() + s.readEnd[run]; p < end; ++p) {
                    const std::uint32_t ref = CatalogTable::refOf(*p);
                    if (!(wanted[ref / 64] >> (ref % 64) & 1))
                        continue;
                    const std::uint32_t refFrame = CatalogTable::frameOf(*p);
                    const std::uint32_t cell = cellOf(ref, refFrame, shift);
                    if (cell == noCell)
                        continue;
                    bool kept = false;
                    for (std::uint32_t c = cell - 1; c <= cell + 1; ++c)
                        if (const std::uint8_t g = groupOf[c]) {
                            s.groups[g - 1].push_back(std::uint32_t(s.votes.size()));
                            kept = true;
                        }
                    if (kept)
                        s.votes.push_back({refFrame, l.triplet, std::uint16_t(ref), std::uint8_t(l.pitch + k),
                                           std::uint8_t(CatalogTable::fineOf(*p))});
                }
            }
        }
    }

    // Verify each region; keep the best verdict per reference.
    std::vector<Verdict> verdicts;
    const double queryMid = queryFrames / 2.0;
    for (std::size_t i = 0; i < s.candidates.size(); ++i) {
        Verdict v = verify(s.votes, s.groups[i], queryMid, triplets, s.offs, s.bestOfTriplet,
                           s.residualOfTriplet, s.kept, s.moments);
        // A skew beyond what the query looked for is a chance alignment.
        // So is a scale at the edge of the search: the true one lies beyond it.
        if (v.score < minScore || std::abs(v.skewOctaves) > maxSkewOctaves ||
            std::abs(v.scale - 1.0) > landmarks::maxTimeScale - scaleStep / 2)
            continue;
        auto same = std::find_if(verdicts.begin(), verdicts.end(), [&](const Verdict& o) { return o.ref == v.ref; });
        if (same == verdicts.end())
            verdicts.push_back(v);
        else if (v.score > same->score || (v.score == same->score && v.refFrameAtStart < same->refFrameAtStart))
            *same = v;
    }

    std::sort(verdicts.begin(), verdicts.end(), [](const Verdict& a, const Verdict& b) {
        return a.score != b.score ? a.score > b.score : a.ref < b.ref;
    });
    for (const Verdict& v : verdicts) {
        MatchedMediaItem item;
        item.properties = t.items[v.ref];
        // Frame centres are half a frame after their start: reference seconds at
        // the query's first sample follow from the fitted line.
        item.predictedCurrentMatchOffset =
            (analysis::hop * v.refFrameAtStart + analysis::frameSize / 2.0 * (1.0 - v.scale)) / analysis::sampleRate;
        item.frequencySkew = float(std::exp2(v.skewOctaves) - 1.0);
        item.timeScale = v.scale;
        item.score = v.score;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace sonark
