#include "signature/Session.h"

#include "signature/Analysis.h"
#include "signature/BassTable.h"
#include "signature/CatalogTable.h"
#include "signature/Landmarks.h"
#include "signature/Verify.h"
#include "signature/VectorLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

namespace sonark {

namespace {

// Votes are counted per reference in cells of 1 s of offset; a tempo change of
// 6.5 % moves the offset by under 0.8 s across a 12 s query, so a match lies in
// at most two neighbouring cells and is judged over three.
constexpr int cellFrames = 100;
// A cell becomes a candidate at this many votes (bench_signature_engine: enough
// for a 3 s query, rare for unrelated sound).
constexpr std::uint8_t candidateVotes = 4;
// At most this many candidate regions are verified per query; the rest are
// weaker. A full shard of real music gives a window under a voice more than 48
// regions of chance votes, among which a weak true one (-10 dB) ranked past
// that many was never verified: 96 keeps the windows a small catalog finds.
constexpr std::size_t maxCandidates = 96;
// Lines of one reference this far apart lie at other places of it: beyond the
// cells of one region and its neighbours.
constexpr double elsewhereFrames = 3.0 * cellFrames;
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
// The pitch search reaches +-4.7 % plus the error of a peak (landmarks.cpp);
// the skew of a match is the mean of many landmarks, so it is measured far
// closer than one peak: half a hundredth of an octave is kept for its error.
// A chance alignment of two songs that share their instruments may agree at
// any skew; one in 10,000 unrelated queries did at -5.0 %, just past the
// search (bench_signature_engine).
const double maxSkewOctaves = std::log2(1.0 + landmarks::maxSkew) + 0.005;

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
    // Left unset: room for a query's lookups is made before they are written.
    Lookup() {}
    std::uint32_t bucket;   // bucket of the lowest pitch
    std::uint32_t triplet;  // query triplet
    // Added to a reference frame to count it from the query's first frame,
    // shifted by the padding (Scratch::padFrames).
    std::int32_t shift;
    std::uint8_t pitch;    // the lowest of the anchor's pitch cells looked in
    std::uint8_t pitches;  // how many
    // The anchor pitches searched begin at this fine sub-cell of the first
    // cell and end at this one of the last: the cells at either end of the
    // run also hold postings outside them.
    std::uint8_t fineFirst, fineLast;
};

struct Verdict {
    std::uint32_t ref = 0;
    double score = 0;
    int moments = 0;  // distinct reference frames of its landmarks
    double refFrameAtStart = 0;  // reference frame at query frame 0
    double scale = 1;
    double skewOctaves = 0;
};

// No triplet or lookup of the last query is the same as this one.
constexpr std::uint32_t madeAnew = 0xFFFFFFFFu;

// The end of the run of triplets of the anchor at `i`: an anchor's triplets
// are made one after another, and anchors in order of frame and pitch
// (landmarks::make, over peaks in that order).
std::uint32_t anchorEnd(const std::vector<landmarks::Triplet>& t, std::uint32_t i) {
    const std::uint32_t anchor = t[i].anchorIndex;
    while (++i < t.size() && t[i].anchorIndex == anchor) {
    }
    return i;
}

// Triplets of the same shape, wherever they stand, make the same lookups but
// for their shift, and read the same postings.
bool sameShape(const landmarks::Triplet& x, const landmarks::Triplet& y) {
    return x.pitch == y.pitch && x.step1 == y.step1 && x.step2 == y.step2 && x.span == y.span && x.ratio == y.ratio;
}

// The triplet of the run [j, jEnd) of `last` of the same shape as `t`.
std::uint32_t sameIn(const landmarks::Triplet& t, const std::vector<landmarks::Triplet>& last, std::uint32_t j,
                     std::uint32_t jEnd) {
    for (; j < jEnd; ++j)
        if (sameShape(t, last[j]))
            return j;
    return madeAnew;
}

// How many frames later the triplets of `now` stand in `last`, when `last`
// is a window of the same sound that began that much earlier (a scan's
// windows overlap by half): the shift most of the first anchors clear of the
// window's edge agree on, at least two of them; none otherwise. Near its edge
// a window judges its peaks alone, so there they may differ; elsewhere each
// window thins its peaks alone too, so an anchor may keep other targets.
std::optional<std::uint32_t> shiftFrom(const std::vector<landmarks::Triplet>& now,
                                       const std::vector<landmarks::Triplet>& last) {
    constexpr std::uint32_t clearOfEdge = 16;  // frames
    constexpr int tried = 4;
    std::uint32_t shifts[tried];
    int found = 0, looked = 0;
    const auto n = std::uint32_t(now.size()), m = std::uint32_t(last.size());
    std::uint32_t i = 0;
    while (i < n && now[i].anchorFrame < clearOfEdge)
        ++i;
    for (; i < n && looked < tried; ++looked) {
        const std::uint32_t iEnd = anchorEnd(now, i);
        for (std::uint32_t j = 0; j < m;) {
            const std::uint32_t jEnd = anchorEnd(last, j);
            if (last[j].anchorFrame > now[i].anchorFrame && last[j].pitch == now[i].pitch &&
                std::any_of(now.begin() + i, now.begin() + iEnd,
                            [&](const landmarks::Triplet& t) { return sameIn(t, last, j, jEnd) != madeAnew; })) {
                shifts[found++] = last[j].anchorFrame - now[i].anchorFrame;
                break;
            }
            j = jEnd;
        }
        i = iEnd;
    }
    std::optional<std::uint32_t> best;
    int bestCount = 1;
    for (int k = 0; k < found; ++k) {
        const int count = int(std::count(shifts, shifts + found, shifts[k]));
        if (count > bestCount)
            best = shifts[k], bestCount = count;
    }
    return best;
}

// For each triplet of `now`, the triplet of the same shape that `last` made
// `shift` frames later at the same anchor, or `madeAnew`.
void sameTriplets(const std::vector<landmarks::Triplet>& now, const std::vector<landmarks::Triplet>& last,
                  std::uint32_t shift, std::vector<std::uint32_t>& out) {
    const auto n = std::uint32_t(now.size()), m = std::uint32_t(last.size());
    out.assign(n, madeAnew);
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t iEnd = anchorEnd(now, i);
        const std::uint32_t frame = now[i].anchorFrame + shift;
        const float pitch = now[i].pitch;
        while (j < m && (last[j].anchorFrame < frame || (last[j].anchorFrame == frame && last[j].pitch < pitch)))
            j = anchorEnd(last, j);
        if (j < m && last[j].anchorFrame == frame && last[j].pitch == pitch) {
            const std::uint32_t jEnd = anchorEnd(last, j);
            for (std::uint32_t k = i; k < iEnd; ++k)
                out[k] = sameIn(now[k], last, j, jEnd);
            j = jEnd;
        }
        i = iEnd;
    }
}

// A run of a query's lookups, [begin, end), read from the table
// (`lastBegin` is `madeAnew`) or the same as the last query's lookups from
// `lastBegin` on.
struct Segment {
    std::uint32_t begin, end, lastBegin;
};

// The last query's reading, as this query's stages 1 and 2 read it.
struct LastRead {
    const std::uint32_t* bounds = nullptr;
    const std::uint32_t* boundsAt = nullptr;  // each lookup's first bound, and one past the last
    const std::uint32_t* read = nullptr;
    const std::uint32_t* readEnd = nullptr;
    const std::uint32_t* headSkipped = nullptr;

    // Where the last query's lookup `e` began to be read.
    std::uint32_t readAt(std::uint32_t e) const { return e ? readEnd[e - 1] : 0; }
};

// The best line of step 1 of `verify` at one scale: the window of offsets at
// most `houghWidth` wide holding more landmarks than `bestCount`, the first
// such in order of offset when several hold the most. Offsets go into bins a
// little wider than a window, so a window lies in at most two neighbouring
// bins: only the runs of bins where two neighbours together hold more than
// `bestCount` are sorted and searched. The answer is the one a search of all
// offsets in order gives, since every window it could take lies in such a run
// (wherever the bins begin: so they begin at one place for every scale of a
// region, `lowest`, below every offset at any scale). Whether any pair of bins
// holds enough is seen as they fill: most scales of most regions end there.
// Returns false when no window beats `bestCount`.
struct Hough {
    std::vector<double> offs;    // offsets, then grouped by bin
    std::vector<double> byBin;
    std::vector<int> bins;       // landmarks per bin, then where each bin begins in `byBin`
    std::vector<std::uint32_t> binOf;

    // Multiplied, not divided: any bins a little wider than a window will do,
    // and a division for every landmark at every scale costs.
    static constexpr double perBin = 1.0 / (houghWidth * 1.001);

    bool best(int& bestCount, double& bestOffset, double scale, const std::vector<double>& xs,
              const std::vector<double>& ys, double lowest, std::size_t binCount) {
        const std::size_t n = xs.size();
        // A bin that stays empty either side, so each bin has two neighbours.
        const std::size_t all = binCount + 2;
        bins.assign(all, 0);
        offs.resize(n);
        binOf.resize(n);
        int* const count = bins.data();
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double o = ys[i] - scale * xs[i];
            offs[i] = o;
            const auto b = std::uint32_t((o - lowest) * perBin) + 1;
            binOf[i] = b;
            const int c = ++count[b];
            any |= c + std::max(count[b - 1], count[b + 1]) > bestCount;
        }
        if (!any)
            return false;
        // Bins in a hot run: a bin whose pair with the one before or after it
        // holds more than `bestCount`.
        std::vector<int>& hot = hotScratch;
        hot.assign(all, 0);
        for (std::size_t b = 0; b + 1 < all; ++b)
            if (bins[b] + bins[b + 1] > bestCount)
                hot[b] = hot[b + 1] = 1;
        // Gather the offsets of hot bins, grouped by bin in order of bins.
        int at = 0;
        for (std::size_t b = 0; b < all; ++b) {
            const int c = bins[b];
            bins[b] = hot[b] ? at : -1;
            at += hot[b] ? c : 0;
        }
        byBin.resize(std::size_t(at));
        for (std::size_t i = 0; i < n; ++i)
            if (bins[binOf[i]] >= 0)
                byBin[std::size_t(bins[binOf[i]]++)] = offs[i];
        // Each run of hot bins is a slice of the offsets in order once sorted.
        bool found = false;
        std::size_t from = 0;
        for (std::size_t b = 0; b < all;) {
            if (!hot[b]) {
                ++b;
                continue;
            }
            while (b < all && hot[b])
                ++b;
            const std::size_t to = std::size_t(bins[b - 1]);
            double* const run = byBin.data() + from;
            const std::size_t m = to - from;
            std::sort(run, run + m);
            std::size_t lo = 0;
            for (std::size_t hi = 0; hi < m; ++hi) {
                while (run[hi] - run[lo] > houghWidth)
                    ++lo;
                const int count = int(hi - lo + 1);
                if (count > bestCount) {
                    bestCount = count;
                    bestOffset = run[lo + (hi - lo) / 2];
                    found = true;
                }
            }
            from = to;
        }
        return found;
    }
    std::vector<int> hotScratch;
};

}  // namespace

// The lookups of one query's probes, with cells laid out for `padFrames`
// (their shifts count from the padding).
struct Session::Lookups {
    std::uint32_t padFrames = 0;
    bool ownRatio = false;
    std::vector<Lookup> list;
    // Each triplet's first lookup and each lookup's first bound (two a
    // bucket), one more for the end: worked out once for every shard that
    // reads these lookups.
    std::vector<std::uint32_t> lookupAt, boundsAt;

    void place(std::size_t triplets) {
        lookupAt.resize(triplets + 1);
        boundsAt.resize(list.size() + 1);
        std::uint32_t k = 0, b = 0;
        for (std::uint32_t e = 0; e < list.size(); ++e) {
            while (k <= list[e].triplet)
                lookupAt[k++] = e;
            boundsAt[e] = b;
            b += 2 * list[e].pitches;
        }
        while (k <= triplets)
            lookupAt[k++] = std::uint32_t(list.size());
        boundsAt[list.size()] = b;
    }
};

struct Session::QueryWork::Parts {
    bool tripletsMade = false;
    std::vector<landmarks::Triplet> triplets;
    std::vector<std::unique_ptr<Session::Lookups>> lookups;
    // A glance's: the first triplet of each anchor.
    bool glanceMade = false;
    std::vector<landmarks::Triplet> glanceTriplets;
    std::vector<std::unique_ptr<Session::Lookups>> glanceLookups;
    // The bass band's.
    bool bassMade = false;
    std::vector<bassband::Probe> bassProbes;

    const std::vector<landmarks::Triplet>& tripletsOf(const Signature& query) {
        if (!tripletsMade) {
            triplets = landmarks::make(query.peaks(), landmarks::Side::query);
            tripletsMade = true;
        }
        return triplets;
    }
};

Session::QueryWork::QueryWork() = default;
Session::QueryWork::~QueryWork() = default;
Session::QueryWork::QueryWork(QueryWork&&) noexcept = default;
Session::QueryWork& Session::QueryWork::operator=(QueryWork&&) noexcept = default;

struct Session::Scratch {
    std::uint32_t padFrames = 0;
    std::vector<std::uint32_t> base;              // first cell of each reference
    HugeVector<std::uint8_t> counts;              // votes per cell (saturating)
    HugeVector<std::uint8_t> groupOf;             // 1 + candidate index of a cell, 0 for none
    std::vector<std::uint64_t> ranked;            // region votes, then the cell's complement
    std::vector<std::uint64_t> nearCandidate;     // a bit per cell: in a candidate region
    std::vector<std::uint8_t> nearByCell;         // the same, a byte per cell
    std::vector<std::uint32_t> bounds;            // first and end posting of each bucket looked in
    std::vector<std::uint32_t> read;              // postings read, in order (a buffer)
    std::vector<std::uint32_t> readEnd;           // end of each lookup's votes in `read`
    std::vector<std::uint32_t> headSkipped;       // postings skipped at the head of each lookup's first bucket
    std::vector<std::uint32_t> cellRead;          // the cell of each posting kept in `read`
    std::uint32_t outside = 0;                    // a cell no region reaches, for postings outside every cell
    std::vector<std::uint32_t> hits;              // places in `read` of postings near a candidate
    Lookups lookups;                              // a query's, when no QueryWork holds them
    Lookups narrowed;                             // kept lookups narrowed to this table (lookupsFor)
    // The last copied reading. Between queries `bounds`, `read`, `readEnd`
    // and `headSkipped` hold it when `held`; while a query that shares
    // lookups with it is read they are moved here, so that what it shares is
    // copied from them.
    struct LastReading {
        bool held = false;
        // Made with lookups of each triplet's own ratio cell (a glance's):
        // a triplet then reads other postings than a match's does.
        bool ownRatio = false;
        // Made reaching the common keys' buckets, or not: the postings read
        // differ too.
        bool reachedCommon = false;
        std::vector<landmarks::Triplet> triplets;
        std::vector<std::uint32_t> lookupAt, boundsAt;
        std::vector<std::uint32_t> bounds, read, readEnd, headSkipped;
    } last;
    std::vector<std::uint32_t> sameTriplet, fresh;
    std::vector<Segment> segments;
    Session::Reads reads;
    landmarks::Prober prober;
    std::vector<Vote> votes;
    std::vector<std::uint32_t> candidates;
    std::vector<std::uint32_t> candidateRoom;     // room for candidates as they are counted (countVote)
    std::vector<std::vector<std::uint32_t>> groups;
    Hough hough;
    std::vector<double> xs, ys;
    std::vector<int> bestOfTriplet;
    std::vector<double> residualOfTriplet;
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> moments;
    // Peak-level check of the candidates too weak to stand alone.
    peakcheck::QueryPeaks queryPeaks;
    std::vector<ReferencePeaks::Coded> referencePeaks;
    std::vector<peakcheck::Candidate> lines;
    std::vector<Verdict> weak;
    // The regions of the last query that verified to a line.
    std::vector<Verdict> verified;
    // The references in order of their properties, made when a line is first
    // measured (`peaksAlong`): a catalog of thousands is searched in a dozen
    // comparisons, not one each.
    std::vector<std::uint32_t> byProperties;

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
        // Past the last reference's guard cell: a cell of no reference between
        // two more that are never counted, so no region reaches it. Its
        // counter is held full, so votes counted there never make a candidate.
        outside = std::uint32_t(next + 1);
        counts.assign(next + 3, 0);
        counts[outside] = 0xFF;
        groupOf.assign(next + 3, 0);
        nearCandidate.assign((next + 3 + 63) / 64, 0);
        nearByCell.assign(next + 3, 0);
    }
};

Session::Session(const CustomCatalog& catalog, Reading reading)
    : table_(catalog.freeze()), scratch_(std::make_unique<Scratch>()), reading_(reading) {}

Session::~Session() = default;

namespace {

Verdict verify(const std::vector<Vote>& votes, const std::vector<std::uint32_t>& group, double queryMid,
               const std::vector<landmarks::Triplet>& triplets, Hough& h, std::vector<double>& xs,
               std::vector<double>& ys, std::vector<int>& best, std::vector<double>& residual,
               std::vector<std::uint32_t>& kept, std::vector<std::uint32_t>& moments) {
    std::vector<double>& offs = h.offs;
    auto queryFrame = [&](const Vote& vote) { return double(triplets[vote.triplet].anchorFrame); };
    // Octaves: the query anchor's pitch minus the middle of the reference's cell.
    auto skewOf = [&](const Vote& vote) {
        return triplets[vote.triplet].pitch - landmarks::pitchOfCell(vote.pitch, vote.fine);
    };
    Verdict v;
    if (group.size() < std::size_t(peakcheck::lineScore))
        return v;
    // Each landmark's query frame from the middle and reference frame, side by
    // side: the scales below read them many times.
    const std::size_t size = group.size();
    xs.resize(size);
    ys.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        xs[i] = queryFrame(votes[group[i]]) - queryMid;
        ys[i] = votes[group[i]].refFrame;
    }
    // 1. The scale and offset most landmarks agree on (scales from 1 outwards,
    //    so a tie keeps the smaller change). A line of fewer than
    //    `lineScore` landmarks is no line, so the search starts there: the
    //    best line of any more is the same (the first scale and the first
    //    window that reach the most), and runs of bins too thin to hold one,
    //    as most of a region of chance votes is, are never sorted.
    int bestCount = peakcheck::lineScore - 1;
    double bestScale = 1, bestOffset = 0;
    // The offsets of every scale lie between those of the two extreme ones
    // (a frame more either way for rounding).
    double lowest = 1e300, highest = -1e300;
    for (const int k : {-scaleSteps, scaleSteps}) {
        const double scale = 1.0 + k * scaleStep;
        for (std::size_t j = 0; j < size; ++j) {
            const double o = ys[j] - scale * xs[j];
            lowest = std::min(lowest, o);
            highest = std::max(highest, o);
        }
    }
    lowest -= 1;
    const std::size_t binCount = std::size_t((highest + 1 - lowest) * Hough::perBin) + 2;
    for (int i = 0; i <= 2 * scaleSteps; ++i) {
        const int k = (i + 1) / 2 * (i % 2 ? -1 : 1);
        const double scale = 1.0 + k * scaleStep;
        if (h.best(bestCount, bestOffset, scale, xs, ys, lowest, binCount))
            bestScale = scale;
    }
    if (bestCount < peakcheck::lineScore)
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
    // 3. One landmark per query triplet: the closest to the line. `best` holds
    //    -1 for every triplet on entry and is left so: only the region's own
    //    triplets are set and cleared, not all of the query's for each region.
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
    kept.resize(group.size());
    std::size_t keptCount = 0;
    for (std::uint32_t g : group) {
        kept[keptCount] = g;
        keptCount += best[votes[g].triplet] == int(g);
    }
    kept.resize(keptCount);
    for (std::uint32_t g : group)
        best[votes[g].triplet] = -1;
    if (kept.size() < std::size_t(peakcheck::lineScore))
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
    v.moments = int(std::unique(moments.begin(), moments.end()) - moments.begin());
    v.ref = votes[group.front()].ref;
    v.score = agree;
    v.scale = scale;
    v.refFrameAtStart = offset - scale * queryMid;
    v.skewOctaves = agree > 0 ? sum / agree : 0;
    return v;
}

// Stage 0: the lookups of every query triplet, in order. A query makes some
// 20,000: they are written through a pointer into room made once for each
// triplet, as a vector grown lookup by lookup stores its end at each one.
// With `ownRatio`, each triplet looks in its own ratio cell alone, not in
// those its frames' error reaches too (Session::glance).
[[gnu::noinline]] void makeLookups(int bits, const std::vector<landmarks::Triplet>& triplets,
                                   landmarks::Prober& prober, std::uint32_t padFrames, bool ownRatio,
                                   std::vector<Lookup>& lookups) {
    std::size_t n = 0;
    for (std::uint32_t qi = 0; qi < triplets.size(); ++qi) {
        auto probe = prober(triplets[qi]);
        if (ownRatio) {
            // The probe's cells always hold the triplet's own.
            const int own = landmarks::cellOf(triplets[qi]).ratio;
            probe.ratio = {own, own};
        }
        const auto pitches = std::uint32_t(probe.pitch.hi - probe.pitch.lo + 1);
        const auto count = std::size_t(probe.step1.hi - probe.step1.lo + 1) *
                           std::size_t(probe.step2.hi - probe.step2.lo + 1) *
                           std::size_t(probe.span.hi - probe.span.lo + 1) * std::size_t(probe.ratio.hi - probe.ratio.lo + 1);
        if (lookups.size() < n + count)
            lookups.resize(std::max(n + count, 2 * lookups.size()));
        Lookup* out = lookups.data() + n;
        Lookup first;
        first.triplet = qi;
        first.shift = std::int32_t(padFrames) - std::int32_t(triplets[qi].anchorFrame);
        first.pitch = std::uint8_t(probe.pitch.lo);
        first.pitches = std::uint8_t(pitches);
        first.fineFirst = std::uint8_t(probe.fine.lo - probe.pitch.lo * landmarks::pitchFine);
        first.fineLast = std::uint8_t(probe.fine.hi - probe.pitch.hi * landmarks::pitchFine);
        // The shapes in the order of their cells (steps, then span, then
        // ratio): the part of the span and ratio, worked out once, joined to
        // that of each pair of steps.
        std::uint32_t low[(landmarks::maxSpanCell + 1) * (landmarks::ratioCells + 1)];
        std::size_t lows = 0;
        landmarks::Cell c{};
        const std::uint32_t steps = landmarks::key(c);  // the bits of the steps alone
        for (c.span = probe.span.lo; c.span <= probe.span.hi; ++c.span)
            for (c.ratio = probe.ratio.lo; c.ratio <= probe.ratio.hi; ++c.ratio)
                low[lows++] = landmarks::key(c) ^ steps;
        for (c.step1 = probe.step1.lo; c.step1 <= probe.step1.hi; ++c.step1)
            for (c.step2 = probe.step2.lo; c.step2 <= probe.step2.hi; ++c.step2) {
                c.span = c.ratio = 0;
                const std::uint32_t high = landmarks::key(c);
                for (std::size_t m = 0; m < lows; ++m) {
                    *out = first;
                    out->bucket = CatalogTable::bucketOf(CatalogTable::shapeOf(high | low[m]), probe.pitch.lo, bits);
                    ++out;
                }
            }
        n += count;
    }
    lookups.resize(n);
}

// A posting's reference frame counted from the query's first frame and
// shifted by the padding (Lookup::shift) falls in cell
// `base[ref] + 1 + shifted / cellFrames`; in none when it falls before the
// padding, and then `outside` stands for it.
inline std::uint32_t cellOf(const std::uint32_t* base, std::uint32_t posting, std::int32_t shift,
                            std::uint32_t outside) {
    const std::int32_t shifted = std::int32_t(CatalogTable::frameOf(posting)) + shift;
    const std::uint32_t in = base[CatalogTable::refOf(posting)] + 1 + std::uint32_t(shifted) / cellFrames;
    return shifted < 0 ? outside : in;
}

// The postings of one bucket (a crowded one was left empty). The table's
// fields by value, for loops that store through pointers the compiler cannot
// tell from them.
inline std::pair<std::uint32_t, std::uint32_t> bucketBounds(BucketStarts::View offsets, std::uint32_t mask,
                                                            std::uint32_t bucket) {
    const std::uint32_t b = bucket & mask;
    return {offsets[b], offsets[b + 1]};
}
inline std::pair<std::uint32_t, std::uint32_t> bucketBounds(const CatalogTable& t, std::uint32_t bucket) {
    return bucketBounds(t.starts.view(), (std::uint32_t(1) << t.bits) - 1, bucket);
}

// Reading the postings of a query costs most of its time: the tables are far
// larger than the caches and every lookup lands somewhere else. What bounds it
// is how many reads of memory are under way at once, so the reads are made in
// stages that each know their addresses well ahead, and the work on the
// postings follows once they are all in one buffer. A table small enough to
// stay in the caches is read in place instead: there the copy costs more than
// it saves. Each stage is a function of its own, kept out of line: inlined
// into `result`, their loops ran short of registers and kept their counters in
// memory. The table's bounds and postings, each read once, are fetched into
// the second-level cache only (`fetchOnce`): fetched into the first, they
// held its few places for reads under way longer and pushed out lines still
// wanted (bench_signature_engine, 3,000 references: some 5 % less time).
//
inline void fetchOnce(const void* p) { __builtin_prefetch(p, 0, 1); }

// Stage 1: where the postings of every bucket looked in begin and end, two
// bounds a bucket, written through a pointer (a vector's end, grown bound by
// bound, is stored back to memory at each one). Lookups the last query made
// too take their bounds from its reading; the others (`fresh`, in order)
// read the table's starts, fetched a few of them ahead. A bucket of more than
// `reach` postings is read as empty. Returns how many postings that is, at
// most.
[[gnu::noinline]] std::size_t findBuckets(const CatalogTable& t, const std::vector<Lookup>& lookups,
                                          const std::vector<Segment>& segments,
                                          const std::vector<std::uint32_t>& fresh, const LastRead& last,
                                          std::uint32_t reach, std::uint32_t* out) {
    const BucketStarts::View offsets = t.starts.view();
    const std::uint32_t mask = (std::uint32_t(1) << t.bits) - 1;
    constexpr std::size_t ahead = 16;
    std::size_t total = 0, f = 0;
    for (const Segment& g : segments) {
        if (g.lastBegin != madeAnew) {
            const std::uint32_t j = g.lastBegin, to = j + (g.end - g.begin);
            out = std::copy(last.bounds + last.boundsAt[j], last.bounds + last.boundsAt[to], out);
            total += last.readAt(to) - last.readAt(j);
            continue;
        }
        for (std::uint32_t li = g.begin; li < g.end; ++li, ++f) {
            if (f + ahead < fresh.size()) {
                const Lookup& next = lookups[fresh[f + ahead]];
                fetchOnce(offsets.address(next.bucket));
                fetchOnce(offsets.address((next.bucket + next.pitches) & mask));
            }
            const Lookup& l = lookups[li];
            if (l.bucket + l.pitches <= mask + 1) {
                // A run that does not wrap: each bucket ends where the next
                // begins, so every start is worked out once.
                std::uint32_t starts[256];
                offsets.run(l.bucket, l.pitches, starts);
                for (std::uint32_t k = 0; k < l.pitches; ++k) {
                    out[0] = starts[k];
                    out[1] = starts[k + 1] - starts[k] > reach ? starts[k] : starts[k + 1];
                    total += out[1] - out[0];
                    out += 2;
                }
                continue;
            }
            for (std::uint32_t k = 0; k < l.pitches; ++k) {
                const auto [begin, end] = bucketBounds(offsets, mask, l.bucket + k);
                out[0] = begin;
                out[1] = end - begin > reach ? begin : end;
                total += out[1] - begin;
                out += 2;
            }
        }
    }
    return total;
}

// Copies a run of postings. Runs are short (a few postings a bucket), so
// copies of fixed sizes, which compile to a move or two of registers, beat a
// call to the library's copy of any length.
inline std::uint32_t* copyRun(const std::uint32_t* from, std::uint32_t n, std::uint32_t* to) {
    for (; n >= 8; n -= 8, from += 8, to += 8)
        std::memcpy(to, from, 8 * sizeof(std::uint32_t));
    if (n & 4)
        std::memcpy(to, from, 4 * sizeof(std::uint32_t)), from += 4, to += 4;
    if (n & 2)
        std::memcpy(to, from, 2 * sizeof(std::uint32_t)), from += 2, to += 2;
    if (n & 1)
        *to++ = *from;
    return to;
}

// Fetches the postings of the lookups read from the table (`fresh`, in
// order) a few ahead of the one being read. The buckets of one lookup follow
// each other in the table (unless the run wraps around the end of the
// table): every cache line of that run (a long run only in part).
class PostingFetcher {
public:
    PostingFetcher(const std::uint32_t* postings, const std::vector<Lookup>& lookups,
                   const std::vector<std::uint32_t>& fresh, const std::uint32_t* bounds, const std::uint32_t* boundsAt)
        : postings_(postings), lookups_(lookups), fresh_(fresh), b_(bounds), at_(boundsAt) {
        while (fetched_ < std::min(ahead, fresh_.size()))
            next();
    }
    // Called once before reading each fresh lookup.
    void advance() {
        if (fetched_ < fresh_.size())
            next();
    }

private:
    static constexpr std::size_t ahead = 16;
    void next() {
        const std::uint32_t e = fresh_[fetched_];
        const std::uint32_t at = at_[e];
        const std::uint32_t begin = b_[at], end = b_[at + 2 * lookups_[e].pitches - 1];
        if (end > begin) {
            for (std::uint32_t i = begin; i < end && i < begin + 16 * 16; i += 16)
                fetchOnce(postings_ + i);
            fetchOnce(postings_ + end - 1);
        }
        ++fetched_;
    }
    const std::uint32_t* postings_;
    const std::vector<Lookup>& lookups_;
    const std::vector<std::uint32_t>& fresh_;
    const std::uint32_t* b_;
    const std::uint32_t* at_;
    std::size_t fetched_ = 0;
};

// Narrows the postings [i, stop) of a run of buckets (each ordered by fine
// pitch) to those of the fine pitches fineLo..fineHi, counted in the run's
// first and last buckets: a head to skip can only lie in the first bucket
// (before `firstEnd`) and a tail only in the last (from `lastBegin`).
template <class Index>
inline void trimToPitches(const std::uint32_t* postings, Index& i, Index& stop, Index firstEnd, Index lastBegin,
                          int fineLo, int fineHi) {
    if (fineLo > 0)
        while (i < firstEnd && int(CatalogTable::fineOf(postings[i])) < fineLo)
            ++i;
    if (fineHi < landmarks::pitchFine - 1)
        while (stop > std::max(i, lastBegin) && int(CatalogTable::fineOf(postings[stop - 1])) > fineHi)
            --stop;
}

// The postings of a lookup's buckets taken one by one (when they do not
// follow each other in the table): `bounds(k)` gives the k-th bucket's, and
// `use(i, stop)` gets those in the lookup's pitch range. Only the first bucket
// has a head and only the last a tail outside it. Returns the head's length.
template <class Bounds, class Use>
inline std::uint32_t eachBucketInRange(const std::uint32_t* postings, const Lookup& l, Bounds bounds, Use use) {
    std::uint32_t head = 0;
    for (std::uint32_t k = 0; k < l.pitches; ++k) {
        const auto [begin, end] = bounds(k);
        std::uint32_t i = begin, stop = end;
        const int lo = l.fineFirst - int(k) * landmarks::pitchFine;
        const int hi = l.fineLast + int(l.pitches - 1 - k) * landmarks::pitchFine;
        trimToPitches(postings, i, stop, end, begin, lo, hi);
        if (k == 0)
            head = i - begin;
        use(i, stop);
    }
    return head;
}

// Copies a lookup's postings bucket by bucket, for the few whose buckets do
// not follow each other; `bounds` are theirs. Out of line, so that the copy of
// the usual run keeps its place in `read` in a register. Returns the end of
// the copy and notes the head skipped.
[[gnu::noinline]] std::uint32_t* copyBuckets(const std::uint32_t* postings, const Lookup& l,
                                             const std::uint32_t* bounds, std::uint32_t* read,
                                             std::uint32_t& skipped) {
    skipped = eachBucketInRange(
        postings, l, [&](std::uint32_t k) { return std::pair(bounds[2 * k], bounds[2 * k + 1]); },
        [&](std::uint32_t i, std::uint32_t stop) { read = copyRun(postings + i, stop - i, read); });
    return read;
}

// Stage 2: copies the postings of every lookup that lie in its pitch range,
// in order, into `read`. The buckets of one lookup follow each other in the
// table (unless the run wraps around its end): one copy,
// fetched a few lookups ahead. A bucket's postings are ordered by their fine
// pitch, so those outside the lookup's range (in the cells at either end of
// its run) are a head and a tail left behind. `readEnd` notes where each
// lookup's postings end in `read` and `headSkipped` how long its head was,
// which places each posting copied in its bucket. Lookups the last query
// made too copy all three from its reading. Returns how many postings were
// copied.
[[gnu::noinline]] std::size_t copyPostings(const CatalogTable& t, const std::vector<Lookup>& lookups,
                                           const std::vector<Segment>& segments,
                                           const std::vector<std::uint32_t>& fresh, const LastRead& last,
                                           const std::vector<std::uint32_t>& bounds,
                                           const std::vector<std::uint32_t>& boundsAt, std::uint32_t* read,
                                           std::vector<std::uint32_t>& readEnd,
                                           std::vector<std::uint32_t>& headSkipped) {
    const std::uint32_t* const postings = t.postings.data();
    readEnd.resize(lookups.size());
    headSkipped.resize(lookups.size());
    std::uint32_t* const ends = readEnd.data();
    std::uint32_t* const skipped = headSkipped.data();
    std::uint32_t* const first = read;
    PostingFetcher fetcher(postings, lookups, fresh, bounds.data(), boundsAt.data());
    for (const Segment& g : segments) {
        if (g.lastBegin != madeAnew) {
            const std::uint32_t j = g.lastBegin, count = g.end - g.begin;
            const std::uint32_t from = last.readAt(j);
            const auto here = std::uint32_t(read - first);
            read = std::copy(last.read + from, last.read + last.readAt(j + count), read);
            for (std::uint32_t k = 0; k < count; ++k) {
                ends[g.begin + k] = last.readEnd[j + k] - from + here;
                skipped[g.begin + k] = last.headSkipped[j + k];
            }
            continue;
        }
        for (std::uint32_t e = g.begin; e < g.end; ++e) {
            fetcher.advance();
            const Lookup& l = lookups[e];
            const std::uint32_t* const b = bounds.data() + boundsAt[e];
            const std::uint32_t pitches = l.pitches;
            bool contiguous = true;
            for (std::uint32_t k = 1; k < pitches; ++k)
                contiguous &= b[2 * k] == b[2 * k - 1];
            if (contiguous) {
                std::uint32_t i = b[0], stop = b[2 * pitches - 1];
                trimToPitches(postings, i, stop, b[1], b[2 * pitches - 2], l.fineFirst, l.fineLast);
                skipped[e] = i - b[0];
                read = copyRun(postings + i, stop - i, read);
            } else {
                read = copyBuckets(postings, l, b, read, skipped[e]);
            }
            ends[e] = std::uint32_t(read - first);
        }
    }
    return std::size_t(read - first);
}

// Counts one vote for `cell`, whose counter is `c`, saturating. A cell
// becomes a candidate at the vote that brings it to `candidateVotes`, which
// happens at no vote the processor can foresee (real music under speech makes
// some 15,000 candidate cells a query, against 100,000 votes): so without a
// branch, every cell is written at `candidate`, which moves on only for a
// new candidate. Room for one more candidate must lie there.
inline void countVote(std::uint8_t& c, std::uint32_t cell, std::uint32_t*& candidate) {
    const std::uint8_t votes = std::uint8_t(c + (c != 0xFF));
    c = votes;
    *candidate = cell;
    candidate += votes == candidateVotes;
}

// Stage 3: the cell each posting copied votes for (`outside` for those before
// the padding), in a loop of its own that the compiler runs on vectors. Placed
// and counted in one loop, each vote took some 30 instructions, and counting
// was bound by them rather than by its reads of the counters: the counters of
// 3,000 references confined to a few lines of the first cache took as long.
// Apart, counting is left a dozen a vote (bench_signature_engine, 3,000
// references: some 10 % less time a query).
SONARK_VECTOR_LOOPS void placeRun(const std::uint32_t* __restrict read, std::uint32_t* __restrict cells,
                                  std::size_t n, const std::uint32_t* __restrict base, std::int32_t shift,
                                  std::uint32_t outside) {
    for (std::size_t i = 0; i < n; ++i)
        cells[i] = cellOf(base, read[i], shift, outside);
}

[[gnu::noinline]] void placeVotes(const std::uint32_t* read, const std::vector<Lookup>& lookups,
                                  const std::vector<std::uint32_t>& readEnd, const std::uint32_t* base,
                                  std::uint32_t outside, std::uint32_t* cellRead) {
    std::uint32_t from = 0;
    for (std::size_t e = 0; e < lookups.size(); ++e) {
        const std::uint32_t to = readEnd[e];
        placeRun(read + from, cellRead + from, to - from, base, lookups[e].shift, outside);
        from = to;
    }
}

// Stage 4: counts the votes of every cell. Candidates are written in `room`,
// which has a place for each vote or each cell, whichever is fewer, then
// copied to `candidates`. The counters of 3,000 references (765 kB) lie
// beyond the first cache: each is fetched `lag` votes before it is counted. A
// posting before the padding votes for `outside`, whose counter is held full,
// so it never makes a candidate and needs no test of its own.
[[gnu::noinline]] void countVotes(const std::uint32_t* cellRead, std::size_t kept, std::uint8_t* counts,
                                  std::vector<std::uint32_t>& candidates, std::uint32_t* room) {
    constexpr std::size_t lag = 32;
    std::uint32_t* candidate = room;
    std::size_t w = 0;
    for (; w + lag < kept; ++w) {
        __builtin_prefetch(counts + cellRead[w + lag], 1);
        countVote(counts[cellRead[w]], cellRead[w], candidate);
    }
    for (; w < kept; ++w)
        countVote(counts[cellRead[w]], cellRead[w], candidate);
    candidates.assign(room, candidate);
}

// Stages 1 to 4 in one for a table read in place: its bucket bounds and
// postings stay in the caches, so each lookup's bounds are read as it comes
// rather than noted for all lookups first, and no posting is copied (`keepVotes`
// reads the few it keeps from the table). The bounds a few lookups ahead and
// then their first postings are fetched early. Counts the votes and notes
// `cellRead`, `readEnd` and `headSkipped` as stages 2 to 4 do, giving the
// same figures; returns how many postings were kept.
[[gnu::noinline]] std::size_t countInPlace(const CatalogTable& t, const std::vector<Lookup>& lookups,
                                           const std::uint32_t* base, std::uint8_t* counts,
                                           std::vector<std::uint32_t>& candidates, std::vector<std::uint32_t>& room,
                                           std::vector<std::uint32_t>& readEnd, std::vector<std::uint32_t>& headSkipped,
                                           std::vector<std::uint32_t>& cellRead, std::size_t cellCount,
                                           std::uint32_t outside) {
    const BucketStarts::View offsets = t.starts.view();
    const std::uint32_t* const postings = t.postings.data();
    const std::uint32_t buckets = std::uint32_t(1) << t.bits;
    const std::size_t n = lookups.size();
    readEnd.resize(n);
    headSkipped.resize(n);
    std::uint32_t* const ends = readEnd.data();
    std::uint32_t* const skipped = headSkipped.data();
    std::uint32_t* cells = cellRead.data();
    std::size_t cellRoom = cellRead.size(), w = 0;
    // `cellRead` grows when a lookup's buckets may not fit.
    auto makeRoom = [&](std::size_t more) {
        if (cellRoom - w >= more)
            return;
        cellRead.resize(std::max(w + more, 2 * cellRoom));
        cells = cellRead.data();
        cellRoom = cellRead.size();
    };
    // A cell becomes a candidate once: they are written through a pointer into
    // room for all (`countVote`).
    if (room.size() < cellCount)
        room.resize(cellCount);
    std::uint32_t* candidate = room.data();
    auto take = [&](std::size_t i, std::size_t stop, const std::int32_t shift) {
        for (; i < stop; ++i) {
            // As `cellOf`, with one test for a frame before the padding.
            const std::uint32_t p = postings[i];
            const std::int32_t shifted = std::int32_t(CatalogTable::frameOf(p)) + shift;
            if (shifted < 0) {
                cells[w++] = outside;
                continue;
            }
            const std::uint32_t cell = base[CatalogTable::refOf(p)] + 1 + std::uint32_t(shifted) / cellFrames;
            cells[w++] = cell;
            countVote(counts[cell], cell, candidate);
        }
    };
    constexpr std::size_t ahead = 16;
    for (std::size_t e = 0; e < n; ++e) {
        if (e + ahead < n) {
            const Lookup& next = lookups[e + ahead];
            __builtin_prefetch(offsets.address(next.bucket));
            __builtin_prefetch(offsets.address((next.bucket + next.pitches) & (buckets - 1)));
        }
        if (e + ahead / 2 < n) {
            // Both ends of its run: the tail is read first (for postings past
            // the pitch range), and a run mostly spans two lines.
            const Lookup& next = lookups[e + ahead / 2];
            const std::uint32_t from = offsets[next.bucket];
            const std::uint32_t to = offsets[std::min(next.bucket + next.pitches, buckets)];
            __builtin_prefetch(postings + from);
            __builtin_prefetch(postings + std::max(from, to) - 1);
        }
        const Lookup& l = lookups[e];
        const std::uint32_t pitches = l.pitches;
        const std::uint32_t b = l.bucket;
        const int fineLo = l.fineFirst, fineHi = l.fineLast;
        // The buckets of a lookup follow each other in the table: read as one
        // run unless it wraps around the table's end.
        if (b + pitches <= buckets) {
            const std::uint32_t begin = offsets[b], firstEnd = offsets[b + 1];
            const std::uint32_t lastBegin = offsets[b + pitches - 1];
            std::uint32_t i = begin, stop = offsets[b + pitches];
            makeRoom(stop - begin);
            trimToPitches(postings, i, stop, firstEnd, lastBegin, fineLo, fineHi);
            skipped[e] = i - begin;
            take(i, stop, l.shift);
            ends[e] = std::uint32_t(w);
            continue;
        }
        skipped[e] = eachBucketInRange(
            postings, l, [&](std::uint32_t k) { return bucketBounds(t, b + k); },
            [&](std::uint32_t i, std::uint32_t stop) {
                makeRoom(stop - i);
                take(i, stop, l.shift);
            });
        ends[e] = std::uint32_t(w);
    }
    candidates.assign(room.data(), candidate);
    return w;
}

// The places in `cellRead` of the votes for a cell marked in `wanted`, from
// `from` on, written in `hit` after the `n` there. Returns how many it holds.
std::size_t wantedPlaces(const std::uint32_t* cellRead, std::size_t from, std::size_t kept,
                         const std::uint64_t* wanted, std::uint32_t* hit, std::size_t n) {
    for (std::size_t i = from; i < kept; ++i) {
        const std::uint32_t cell = cellRead[i];
        hit[n] = std::uint32_t(i);
        n += wanted[cell / 64] >> (cell % 64) & 1;
    }
    return n;
}

// The same for all votes. Few are wanted (some 3,000 of 260,000 a query
// against 3,000 references): eight cells are looked up at a time and a group
// with none of them marked costs no store and no count (a third less time
// than noting each vote).
std::size_t wantedPlaces(const std::uint32_t* cellRead, std::size_t kept, const std::uint64_t* wanted,
                         std::uint32_t* hit) {
    std::size_t n = 0, i = 0;
    for (; i + 8 <= kept; i += 8) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            const std::uint32_t cell = cellRead[i + k];
            any |= wanted[cell / 64] >> (cell % 64);
        }
        if (any & 1)
            n = wantedPlaces(cellRead, i, i + 8, wanted, hit, n);
    }
    return wantedPlaces(cellRead, i, kept, wanted, hit, n);
}

// Stage 5: keeps the votes of the candidate regions. Few cells lie in one: a
// bit per cell finds the postings to look at in one sweep of their cells
// without a branch; only those are placed in their lookup and region.
// A table read in place (`inPlace` set) has noted neither its bounds nor its
// postings: the few postings kept are found in the table. Its counters, and
// so a byte per cell, fit in the nearer caches: that byte (`wantedByte`) is
// looked up for less than the bit.
[[gnu::noinline]] void keepVotes(const CatalogTable* inPlace, const std::uint32_t* read, const std::uint32_t* cellRead, std::size_t kept,
                                 const std::vector<Lookup>& lookups, const std::vector<std::uint32_t>& bounds,
                                 const std::vector<std::uint32_t>& readEnd,
                                 const std::vector<std::uint32_t>& headSkipped, const std::uint64_t* wanted,
                                 const std::uint8_t* wantedByte, const std::uint8_t* groupOf,
                                 std::vector<std::uint32_t>& hits, std::vector<Vote>& votes,
                                 std::vector<std::vector<std::uint32_t>>& groups) {
    if (hits.size() < kept)
        hits.resize(kept);
    std::uint32_t* const hit = hits.data();
    std::size_t n = 0;
    if (inPlace) {
        for (std::size_t i = 0; i < kept; ++i) {
            hit[n] = std::uint32_t(i);
            n += wantedByte[cellRead[i]];
        }
    } else {
        n = wantedPlaces(cellRead, kept, wanted, hit);
    }
    // The lookup of each hit, where its postings begin in `read` and its
    // buckets' bounds.
    std::size_t li = 0;
    std::uint32_t start = 0;
    const std::uint32_t* b = bounds.data();
    for (std::size_t h = 0; h < n; ++h) {
        const std::uint32_t i = hit[h];
        while (readEnd[li] <= i) {
            start = readEnd[li];
            if (!inPlace)
                b += 2 * lookups[li].pitches;
            ++li;
        }
        const Lookup& l = lookups[li];
        // Its bucket: the first whose postings reach past it.
        const std::uint32_t at = i - start + headSkipped[li];
        std::uint32_t k = 0;
        std::uint32_t p;
        if (inPlace) {
            auto [begin, end] = bucketBounds(*inPlace, l.bucket);
            std::uint32_t first = 0;  // of the bucket's postings, in the lookup's
            while (at >= first + (end - begin)) {
                first += end - begin;
                std::tie(begin, end) = bucketBounds(*inPlace, l.bucket + ++k);
            }
            p = inPlace->postings[begin + (at - first)];
        } else {
            for (std::uint32_t end = b[1] - b[0]; at >= end; end += b[2 * k + 1] - b[2 * k])
                ++k;
            p = read[i];
        }
        const std::uint32_t cell = cellRead[i];
        bool keep = false;
        for (std::uint32_t c = cell - 1; c <= cell + 1; ++c)
            if (const std::uint8_t g = groupOf[c]) {
                groups[g - 1].push_back(std::uint32_t(votes.size()));
                keep = true;
            }
        if (keep)
            votes.push_back({CatalogTable::frameOf(p), l.triplet, std::uint16_t(CatalogTable::refOf(p)),
                             std::uint8_t(l.pitch + k), std::uint8_t(CatalogTable::fineOf(p))});
    }
}

// The match a verdict gives.
// A line meeting fewer frames than `copiesFrom` shows nothing: its copies
// were not counted, and it reads as many frames on them as on itself.
Session::LinePeaks linePeaksOf(const peakcheck::Shared& shared, int copiesFrom) {
    if (shared.frames < copiesFrom)
        return {shared.frames, shared.frames};
    return {shared.frames, shared.chanceFrames};
}

MatchedMediaItem matchOf(const CatalogTable& t, const Verdict& v) {
    MatchedMediaItem item;
    item.properties = t.items[v.ref];
    // Frame centres are half a frame after their start: reference seconds at
    // the query's first sample follow from the fitted line.
    item.predictedCurrentMatchOffset =
        (analysis::hop * v.refFrameAtStart + analysis::frameSize / 2.0 * (1.0 - v.scale)) / analysis::sampleRate;
    item.frequencySkew = float(std::exp2(v.skewOctaves) - 1.0);
    item.timeScale = v.scale;
    item.score = v.score;
    return item;
}

}  // namespace

namespace {

// The table's postings in bytes up to which it is read in place: a few
// megabytes stay in a desktop processor's last cache. sonark-engine-eval:
// 78 references (7 MB) match in 15 % less time in place, while 3,000
// (134 MB, bench_signature_engine) take 40 % more.
constexpr std::size_t inPlaceBytes = 8u << 20;

std::uint32_t framesOf(const Signature& query) { return std::max<std::uint32_t>(query.frames(), 1); }

}  // namespace

std::vector<MatchedMediaItem> Session::result(const Signature& query) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    linesValid_ = false;
    leads_.clear();
    if (t.items.empty() || t.postings.empty())
        return {};
    const auto triplets = landmarks::make(query.peaks(), landmarks::Side::query);
    if (triplets.empty())
        return {};
    s.layout(t, framesOf(query));
    // Votes: every posting in every cell the query triplets may fall in. One
    // lookup covers the run of buckets of every anchor pitch the triplet may
    // have in the reference.
    Lookups& l = s.lookups;
    l.padFrames = s.padFrames;
    l.ownRatio = false;
    makeLookups(t.bits, triplets, s.prober, s.padFrames, false, l.list);
    l.place(triplets.size());
    return matchWith(query, triplets, l);
}

const Session::Lookups& Session::lookupsFor(const std::vector<landmarks::Triplet>& triplets,
                                            std::vector<std::unique_ptr<Lookups>>& kept, bool ownRatio) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    // Kept for the largest table a shard can have. A catalog's last shard,
    // and any shard of short tracks, holds fewer postings and so a smaller
    // table, and takes the kept lookups narrowed, which costs far less than
    // making them again: among 30,000 fingerprints, whose two shards differ
    // in size, a window's match takes 6 to 8 % less, every answer the same.
    // Sessions lay their cells out alike unless one of them once matched a
    // query longer than the usual windows.
    auto made = std::find_if(kept.begin(), kept.end(), [&](const std::unique_ptr<Lookups>& l) {
        return l->padFrames == s.padFrames && l->ownRatio == ownRatio;
    });
    if (made == kept.end()) {
        auto l = std::make_unique<Lookups>();
        l->padFrames = s.padFrames;
        l->ownRatio = ownRatio;
        makeLookups(CatalogTable::mostBits, triplets, s.prober, s.padFrames, ownRatio, l->list);
        l->place(triplets.size());
        made = kept.insert(kept.end(), std::move(l));
    }
    if (t.bits == CatalogTable::mostBits)
        return **made;
    Lookups& narrow = s.narrowed;
    narrow = **made;
    for (Lookup& l : narrow.list)
        l.bucket = CatalogTable::narrowed(l.bucket, l.pitch, CatalogTable::mostBits, t.bits);
    return narrow;
}

std::vector<MatchedMediaItem> Session::result(const Signature& query, QueryWork& work) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    linesValid_ = false;
    leads_.clear();
    if (t.items.empty() || t.postings.empty())
        return {};
    if (!work.parts_)
        work.parts_ = std::make_unique<QueryWork::Parts>();
    QueryWork::Parts& w = *work.parts_;
    const std::vector<landmarks::Triplet>& triplets = w.tripletsOf(query);
    if (triplets.empty())
        return {};
    s.layout(t, framesOf(query));
    return matchWith(query, triplets, lookupsFor(triplets, w.lookups, false));
}

std::vector<Session::Lead> Session::glance(const Signature& query, QueryWork& work, std::size_t n) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    linesValid_ = false;
    leads_.clear();
    if (t.items.empty() || t.postings.empty() || n == 0)
        return {};
    if (!work.parts_)
        work.parts_ = std::make_unique<QueryWork::Parts>();
    QueryWork::Parts& w = *work.parts_;
    if (!w.glanceMade) {
        // Triplets are made anchor by anchor, the pair of the first two
        // targets first.
        const std::vector<landmarks::Triplet>& all = w.tripletsOf(query);
        w.glanceTriplets.clear();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (i == 0 || all[i].anchorIndex != all[i - 1].anchorIndex)
                w.glanceTriplets.push_back(all[i]);
        w.glanceMade = true;
    }
    if (w.glanceTriplets.empty())
        return {};
    s.layout(t, framesOf(query));
    // A glance reads no common key's bucket, even for a session that reaches
    // them: it asks whether the shard may hold the video's music at all, and
    // the chance votes of the common keys fill the regions its line must
    // stand among. Among 30,000 fingerprints of tracks alone the glances of
    // the passes moved in key, leaving them out, read 14 % fewer windows of
    // music no catalog holds in full and found every line of the hard seeds
    // 31 and 110 that they found reading them.
    struct Glancing {
        Session& session;
        bool reached;
        ~Glancing() {
            session.glanceLeads_ = 0;
            session.reachCommon(reached);
        }
    } glancing{*this, reachesCommon_};
    reachCommon(false);
    glanceLeads_ = n;
    matchWith(query, w.glanceTriplets, lookupsFor(w.glanceTriplets, w.glanceLookups, true));
    return std::exchange(leads_, {});
}

// A scan's windows overlap by half, and a session matches a video's windows
// one after another: most of a window's triplets in the part it shares with
// the last one are the last one's too, and so are the postings they read.
// Those are copied from the last reading, which lies in the caches, rather
// than read again from the table, far larger than them, where every lookup
// lands somewhere else: the buffers come out as a reading of this query
// alone gives them.
std::size_t Session::copyReading(const std::vector<landmarks::Triplet>& triplets, const Lookups& made) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    Scratch::LastReading& last = s.last;
    const std::vector<Lookup>& lookups = made.list;
    // Only a query that shares lookups with the last keeps the last reading
    // beside its own; any other reads into the same buffers, which stay in
    // the caches.
    const std::optional<std::uint32_t> shift = last.held && last.ownRatio == made.ownRatio &&
                                                       last.reachedCommon == reachesCommon_
                                                   ? shiftFrom(triplets, last.triplets)
                                                   : std::optional<std::uint32_t>();
    if (shift) {
        std::swap(s.bounds, last.bounds);
        std::swap(s.read, last.read);
        std::swap(s.readEnd, last.readEnd);
        std::swap(s.headSkipped, last.headSkipped);
    }
    last.held = false;
    const auto n = std::uint32_t(triplets.size());
    const std::vector<std::uint32_t>& lookupAt = made.lookupAt;
    const std::vector<std::uint32_t>& boundsAt = made.boundsAt;

    // Which lookups the last query made too, in runs.
    LastRead from;
    std::size_t shared = 0;
    s.segments.clear();
    auto add = [&](std::uint32_t begin, std::uint32_t end, std::uint32_t lastBegin) {
        if (begin == end)
            return;
        if (!s.segments.empty()) {
            Segment& g = s.segments.back();
            if (g.lastBegin == madeAnew ? lastBegin == madeAnew
                                        : lastBegin != madeAnew && g.lastBegin + (g.end - g.begin) == lastBegin) {
                g.end = end;
                return;
            }
        }
        s.segments.push_back({begin, end, lastBegin});
    };
    if (shift) {
        sameTriplets(triplets, last.triplets, *shift, s.sameTriplet);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t j = s.sameTriplet[i];
            add(lookupAt[i], lookupAt[i + 1], j == madeAnew ? madeAnew : last.lookupAt[j]);
            if (j != madeAnew)
                shared += lookupAt[i + 1] - lookupAt[i];
        }
        from = {last.bounds.data(), last.boundsAt.data(), last.read.data(), last.readEnd.data(),
                last.headSkipped.data()};
    } else {
        add(0, std::uint32_t(lookups.size()), madeAnew);
    }
    s.fresh.clear();
    for (const Segment& g : s.segments)
        if (g.lastBegin == madeAnew)
            for (std::uint32_t e = g.begin; e < g.end; ++e)
                s.fresh.push_back(e);

    s.bounds.resize(boundsAt.back());
    const std::uint32_t reach = t.commonPast && !reachesCommon_ ? t.commonPast : ~std::uint32_t(0);
    const std::size_t total = findBuckets(t, lookups, s.segments, s.fresh, from, reach, s.bounds.data());
    // `read` is a buffer that only grows, across queries.
    if (s.read.size() < total)
        s.read.resize(std::max(total, 2 * s.read.size()));
    if (s.cellRead.size() < total)
        s.cellRead.resize(std::max(total, 2 * s.cellRead.size()));
    const std::size_t kept = copyPostings(t, lookups, s.segments, s.fresh, from, s.bounds, boundsAt,
                                          s.read.data(), s.readEnd, s.headSkipped);

    last.triplets.assign(triplets.begin(), triplets.end());
    last.ownRatio = made.ownRatio;
    last.reachedCommon = reachesCommon_;
    // The kept work these come from may be one window's alone.
    last.lookupAt.assign(lookupAt.begin(), lookupAt.end());
    last.boundsAt.assign(boundsAt.begin(), boundsAt.end());
    last.held = true;
    s.reads = {lookups.size(), shared};
    return kept;
}

Session::Reads Session::lastReads() const { return scratch_->reads; }

// The last reading keeps the reach it was made with, so a glance between
// two readings of the other reach takes none of theirs, and the next glance
// still takes the half it shares with the last.
void Session::reachCommon(bool on) { reachesCommon_ = on; }

std::vector<MatchedMediaItem> Session::matchWith(const Signature& query, const std::vector<landmarks::Triplet>& triplets,
                                                 const Lookups& made) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    // Read in place, every bucket is read: a session that leaves the common
    // keys' buckets unread copies its postings.
    const bool inPlace = (!t.commonPast || reachesCommon_) &&
                         (reading_ == Reading::inPlace ||
                          (reading_ == Reading::bySize && t.postings.size() * sizeof(std::uint32_t) <= inPlaceBytes));
    std::size_t kept = 0;
    if (!inPlace) {
        kept = copyReading(triplets, made);
    } else {
        s.reads = {made.list.size(), 0};
        // Counting in place writes over the buffers the last copied reading
        // is kept in.
        s.last.held = false;
    }
    const std::vector<Lookup>& lookups = made.list;
    std::vector<MatchedMediaItem> out;
    const std::uint32_t queryFrames = framesOf(query);
    s.votes.clear();
    s.candidates.clear();
    // The counters and region marks are left clean for the next query, however
    // this one ends. Clearing the whole counter table costs less than
    // remembering the cells touched.
    struct Reset {
        Scratch& s;
        ~Reset() {
            std::fill(s.counts.begin(), s.counts.end(), 0);
            s.counts[s.outside] = 0xFF;  // held full (countVotes)
            // Verifying leaves every triplet's closest landmark unset, unless
            // it was cut short.
            if (std::uncaught_exceptions())
                std::fill(s.bestOfTriplet.begin(), s.bestOfTriplet.end(), -1);
            for (std::uint32_t c : s.candidates) {
                s.groupOf[c] = 0;
                for (std::uint32_t near = c - 1; near <= c + 1; ++near) {
                    s.nearCandidate[near / 64] &= ~(std::uint64_t(1) << (near % 64));
                    s.nearByCell[near] = 0;
                }
            }
        }
    } reset{s};

    if (inPlace) {
        kept = countInPlace(t, lookups, s.base.data(), s.counts.data(), s.candidates, s.candidateRoom, s.readEnd,
                            s.headSkipped, s.cellRead, s.counts.size(), s.outside);
    } else {
        placeVotes(s.read.data(), lookups, s.readEnd, s.base.data(), s.outside, s.cellRead.data());
        // A cell becomes a candidate at one vote, which is one posting.
        const std::size_t room = std::min(kept, s.counts.size());
        if (s.candidateRoom.size() < room)
            s.candidateRoom.resize(std::max(room, 2 * s.candidateRoom.size()));
        countVotes(s.cellRead.data(), kept, s.counts.data(), s.candidates, s.candidateRoom.data());
    }

    // Candidate regions: the strongest cells with their neighbours, ranked by
    // their votes, then by cell. A region is judged once: a cell next to a
    // stronger candidate joins it. So each region kept passes over at most
    // two others, and only the first three times `maxCandidates` need ranking.
    auto regionVotes = [&](std::uint32_t cell) {
        return std::uint32_t(s.counts[cell - 1]) + s.counts[cell] + s.counts[cell + 1];
    };
    // The keys differ (each holds its cell), so the strongest are one set
    // whatever the way of finding them. Real music makes some 15,000
    // candidate cells a query, and picking among them by comparing keys
    // guesses wrong at about every other comparison: a region's votes take
    // few values, so the fewest votes of the strongest are read off a tally,
    // the keys with fewer are dropped in one pass without a branch, and only
    // the few left are picked among, then sorted.
    constexpr std::uint32_t mostVotes = 3 * 0xFF;
    std::uint32_t tally[mostVotes + 1] = {};
    // Grown, never shrunk: shrunk and grown again, a vector sets every key
    // it grows by to zero first.
    if (s.ranked.size() < s.candidates.size())
        s.ranked.resize(s.candidates.size());
    for (std::size_t i = 0; i < s.candidates.size(); ++i) {
        const std::uint32_t c = s.candidates[i];
        const std::uint32_t votes = regionVotes(c);
        ++tally[votes];
        s.ranked[i] = std::uint64_t(votes) << 32 | (0xFFFFFFFFu - c);
    }
    std::size_t left = s.candidates.size();
    const std::size_t leadsWanted = glanceLeads_ ? glanceLeads_ : leadsWanted_;
    const std::size_t ranking = std::min(left, std::max(3 * maxCandidates, leadsWanted));
    if (ranking < left) {
        std::uint32_t fewest = mostVotes;
        for (std::size_t atLeast = tally[fewest]; atLeast < ranking;)
            atLeast += tally[--fewest];
        const std::size_t all = left;
        left = 0;
        for (std::size_t i = 0; i < all; ++i) {
            const std::uint64_t key = s.ranked[i];
            s.ranked[left] = key;
            left += key >> 32 >= fewest;
        }
        std::nth_element(s.ranked.begin(), s.ranked.begin() + std::ptrdiff_t(ranking),
                         s.ranked.begin() + std::ptrdiff_t(left), std::greater<>());
    }
    const auto top = s.ranked.begin() + std::ptrdiff_t(ranking);
    std::sort(s.ranked.begin(), top, std::greater<>());
    for (std::size_t i = 0; i < std::min(ranking, leadsWanted); ++i) {
        const std::uint32_t c = 0xFFFFFFFFu - std::uint32_t(s.ranked[i]);
        const auto r = std::uint32_t(std::upper_bound(s.base.begin(), s.base.end(), c) - s.base.begin() - 1);
        leads_.push_back({r, c - s.base[r], std::uint32_t(s.ranked[i] >> 32)});
    }
    if (glanceLeads_) {
        // No cell was marked yet: nothing is left to clear but the counters.
        s.candidates.clear();
        return out;
    }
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
    if (!s.candidates.empty()) {
        for (std::uint32_t c : s.candidates)
            for (std::uint32_t near = c - 1; near <= c + 1; ++near) {
                s.nearCandidate[near / 64] |= std::uint64_t(1) << (near % 64);
                s.nearByCell[near] = 1;
            }
        keepVotes(inPlace ? &t : nullptr, s.read.data(), s.cellRead.data(), kept, lookups, s.bounds, s.readEnd,
                  s.headSkipped, s.nearCandidate.data(), s.nearByCell.data(), s.groupOf.data(), s.hits, s.votes,
                  s.groups);
    }

    // Verify each region; keep the best verdict per reference.
    std::vector<Verdict> verdicts;
    const double queryMid = queryFrames / 2.0;
    if (s.bestOfTriplet.size() < triplets.size()) {
        s.bestOfTriplet.resize(triplets.size(), -1);
        s.residualOfTriplet.resize(triplets.size());
    }
    s.lines.clear();
    s.weak.clear();
    // A candidate with the landmarks and moments to stand alone is judged
    // against the chance votes its reference drew in this query
    // (`peakcheck::standsAlone`): the votes of the reference's cells outside
    // the candidate's region, per cell (less the two guard cells).
    bool peaksReady = false;
    auto standsAlone = [&](const Verdict& v, std::uint32_t cell) {
        const std::uint32_t from = s.base[v.ref];
        const std::uint32_t to = v.ref + 1 < s.base.size() ? s.base[v.ref + 1] : s.outside - 1;
        std::uint32_t drawn = 0;
        for (std::uint32_t c = from; c < to; ++c)
            drawn += s.counts[c];
        const std::uint32_t region = std::uint32_t(s.counts[cell - 1]) + s.counts[cell] + s.counts[cell + 1];
        const double perCell = double(drawn - region) / std::max<std::uint32_t>(to - from - 5, 1);
        if (peakcheck::clearOfChance(int(v.score), minScore, perCell))
            return true;
        if (!peaksReady) {
            s.queryPeaks.prepare(query.peaks());
            peaksReady = true;
        }
        return peakcheck::standsAlone(t.referencePeaks, t.frames[v.ref], s.queryPeaks,
                                      {v.ref, v.refFrameAtStart, v.scale, v.skewOctaves}, int(v.score), minScore,
                                      perCell, s.referencePeaks);
    };
    // Every region that verified to a line, for what each match's reference
    // shows at its other places (`MatchedMediaItem::elsewhere`).
    s.verified.clear();
    for (std::size_t i = 0; i < s.candidates.size(); ++i) {
        Verdict v = verify(s.votes, s.groups[i], queryMid, triplets, s.hough, s.xs, s.ys, s.bestOfTriplet,
                           s.residualOfTriplet, s.kept, s.moments);
        // A skew beyond what the query looked for is a chance alignment.
        // So is a scale at the edge of the search: the true one lies beyond it.
        if (v.score <= 0 || std::abs(v.skewOctaves) > maxSkewOctaves ||
            std::abs(v.scale - 1.0) > landmarks::maxTimeScale - scaleStep / 2)
            continue;
        s.verified.push_back(v);
        // Too few landmarks or moments to stand alone, or too few over what
        // chance gave its reference with peaks that do not show it: a weak
        // line, which the query's peaks may still show below (or the windows
        // beside it confirm: LineAgreement.h).
        if (v.score < minScore || v.moments < minMoments || !standsAlone(v, s.candidates[i])) {
            s.lines.push_back({{v.ref, v.refFrameAtStart, v.scale, v.skewOctaves}, int(v.score), v.moments, {}});
            s.weak.push_back(v);
            continue;
        }
        auto same = std::find_if(verdicts.begin(), verdicts.end(), [&](const Verdict& o) { return o.ref == v.ref; });
        if (same == verdicts.end())
            verdicts.push_back(v);
        else if (v.score > same->score || (v.score == same->score && v.refFrameAtStart < same->refFrameAtStart))
            *same = v;
    }
    chosenWeak_ = -1;
    ownPlacesWeak_ = -1;
    linesValid_ = true;
    if (verdicts.empty() && !s.lines.empty()) {
        if (!peaksReady)
            s.queryPeaks.prepare(query.peaks());
        const int chosen = peakcheck::choose(t.referencePeaks, t.frames, t.items, s.queryPeaks, s.lines,
                                             s.referencePeaks, &ownPlacesWeak_);
        if (chosen >= 0) {
            verdicts.push_back(s.weak[std::size_t(chosen)]);
            chosenWeak_ = chosen;
        }
    }

    std::sort(verdicts.begin(), verdicts.end(), [](const Verdict& a, const Verdict& b) {
        return a.score != b.score ? a.score > b.score : a.ref < b.ref;
    });
    for (const Verdict& v : verdicts) {
        MatchedMediaItem& m = out.emplace_back(matchOf(t, v));
        for (const Verdict& o : s.verified)
            if (o.ref == v.ref && std::abs(o.refFrameAtStart - v.refFrameAtStart) >= elsewhereFrames)
                m.elsewhere = std::max(m.elsewhere, o.score);
    }
    return out;
}

std::optional<Session::LinePeaks> Session::peaksAlong(const Signature& query, const MatchedMediaItem& line,
                                                     int copiesFrom) {
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    auto properties = [&](std::uint32_t r) -> const MediaItem::Properties& { return t.items[r].properties(); };
    if (s.byProperties.size() != t.items.size()) {
        s.byProperties.resize(t.items.size());
        std::iota(s.byProperties.begin(), s.byProperties.end(), 0u);
        std::stable_sort(s.byProperties.begin(), s.byProperties.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return properties(a) < properties(b); });
    }
    const auto found = std::lower_bound(
        s.byProperties.begin(), s.byProperties.end(), line.properties.properties(),
        [&](std::uint32_t r, const MediaItem::Properties& wanted) { return properties(r) < wanted; });
    if (found == s.byProperties.end() || properties(*found) != line.properties.properties() || line.timeScale <= 0)
        return std::nullopt;
    const std::uint32_t ref = *found;
    // The line's frames back from its seconds, as `matchOf` made them.
    const double refFrameAtStart =
        (line.predictedCurrentMatchOffset * analysis::sampleRate - analysis::frameSize / 2.0 * (1.0 - line.timeScale)) /
        analysis::hop;
    // The query's own peaks go through a scratch of their own: `weakLines`
    // may still measure the last query's lines with `queryPeaks`.
    peakcheck::QueryPeaks peaks;
    peaks.prepare(query.peaks());
    return linePeaksOf(peakcheck::shared(t.referencePeaks, t.frames[ref], peaks,
                                         {ref, refFrameAtStart, line.timeScale,
                                          std::log2(1.0 + double(line.frequencySkew))},
                                         s.referencePeaks, copiesFrom),
                       copiesFrom);
}

std::vector<Session::WeakLine> Session::linesThrough(const Signature& query, const std::vector<Lead>& regions,
                                                    int copiesFrom, int leastFrames) {
    std::vector<WeakLine> out;
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    if (regions.empty() || s.base.empty())
        return out;
    // Peaks of their own: `weakLines` may still measure the last query's
    // lines with `queryPeaks`.
    peakcheck::QueryPeaks peaks;
    peaks.prepare(query.peaks());
    peakcheck::PeaksByStep byStep;
    byStep.prepare(peaks);
    // Each line's own peaks first, its copies only once some line is worth
    // them: most windows' regions hold no line near `leastFrames`.
    struct Found {
        std::uint32_t ref;
        peakcheck::Line line;
        peakcheck::Shared own;  // its copies not counted
    };
    std::vector<Found> found;
    bool worth = leastFrames <= 0;
    for (const Lead& lead : regions) {
        if (lead.ref >= t.frames.size())
            continue;
        // A region is its cell and the two beside it; a vote lands in cell
        // 1 + (reference frame - query frame + padding) / cellFrames.
        const double from = (double(lead.cell) - 2) * cellFrames - s.padFrames;
        const double to = from + 3 * cellFrames;
        const peakcheck::FoundLine line = peakcheck::lineThrough(t.referencePeaks, lead.ref, from, to, byStep,
                                                                 s.referencePeaks);
        // Fewer pairs on the line than `copiesFrom` meet fewer frames still.
        if (line.pairs == 0 || line.pairs < copiesFrom)
            continue;
        const peakcheck::Shared own = peakcheck::shared(t.referencePeaks, t.frames[lead.ref], peaks, line.line,
                                                        s.referencePeaks, std::numeric_limits<int>::max());
        worth = worth || own.frames >= leastFrames;
        found.push_back({lead.ref, line.line, own});
    }
    if (!worth)
        return out;
    for (const Found& f : found) {
        // The copies are counted from `copiesFrom` frames, as `peaksAlong`
        // counts them.
        const LinePeaks shown = linePeaksOf(peakcheck::withCopies(t.referencePeaks, t.frames[f.ref], peaks, f.line,
                                                                  f.own, s.referencePeaks, copiesFrom),
                                            copiesFrom);
        Verdict v;
        v.ref = f.ref;
        v.refFrameAtStart = f.line.refFrameAtStart;
        v.scale = f.line.scale;
        v.skewOctaves = f.line.skewOctaves;
        WeakLine line{matchOf(t, v), 0};
        line.frames = shown.frames;
        line.chanceFrames = shown.chanceFrames;
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<Session::WeakLine> Session::weakLines(const Signature* measureWith) {
    std::vector<WeakLine> out;
    if (!linesValid_)
        return out;
    const CatalogTable& t = *table_;
    Scratch& s = *scratch_;
    if (measureWith)
        s.queryPeaks.prepare(measureWith->peaks());
    for (std::size_t i = 0; i < s.weak.size(); ++i) {
        if (int(i) == chosenWeak_)
            continue;
        WeakLine line{matchOf(t, s.weak[i]), s.weak[i].moments};
        line.amongOwnPlaces = int(i) == ownPlacesWeak_;
        if (measureWith) {
            const auto shared = peakcheck::shared(t.referencePeaks, t.frames[s.weak[i].ref], s.queryPeaks,
                                                  s.lines[i].line, s.referencePeaks);
            line.frames = shared.frames;
            line.chanceFrames = shared.chanceFrames;
        }
        out.push_back(std::move(line));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const WeakLine& a, const WeakLine& b) { return a.match.score > b.match.score; });
    return out;
}

std::vector<MatchedMediaItem> Session::bassMatches(const Signature& query, std::size_t n) const {
    QueryWork once;
    return bassMatches(query, once, n);
}

std::vector<MatchedMediaItem> Session::bassMatches(const Signature& query, QueryWork& work, std::size_t n) const {
    if (!work.parts_)
        work.parts_ = std::make_unique<QueryWork::Parts>();
    QueryWork::Parts& w = *work.parts_;
    if (!w.bassMade) {
        w.bassProbes = bassband::probesOf(query.bassPeaks());
        w.bassMade = true;
    }
    std::vector<MatchedMediaItem> out;
    for (const bassband::Vote& v : bassband::strongest(*table_->bass, w.bassProbes, n)) {
        MatchedMediaItem m;
        m.properties = table_->items[v.ref];
        m.predictedCurrentMatchOffset = double(v.offset) * bassband::hop / bassband::rate;
        m.timeScale = v.rate;
        // Moved as a change of speed: key and tempo together.
        m.frequencySkew = float(v.rate - 1.0);
        m.score = double(v.votes);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace sonark

