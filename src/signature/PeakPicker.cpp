#include "signature/PeakPicker.h"

#include "signature/Analysis.h"
#include "signature/SignatureFailure.h"
#include "signature/Spectrogram.h"
#include "signature/VectorLoops.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace sonark {

namespace {

constexpr int ring = 2 * PeakPicker::timeReach + 1;
constexpr int bins = analysis::bins;

// Half-width of the frequency neighbourhood of bin k: about 5 % (just under a
// semitone), at least one bin.
int freqReach(int k) { return std::max(1, int(k * 0.05 + 0.5)); }

// Half-width of the band whose average a peak must stand above: about +-15 %.
int contrastReach(int k) { return std::max(3, int(k * 0.15 + 0.5)); }
// The bins any peak's band reaches: the prefix sums stop there.
const int prefixBins = std::min(analysis::bins, analysis::highBin + contrastReach(analysis::highBin) + 1);
const std::size_t prefixStride = std::size_t(prefixBins) + 1;
constexpr int prefixGroup = 4;
// The bins judged as peaks.
constexpr int judged = analysis::highBin - analysis::lowBin + 1;

// -70 dB below a full-scale sine: quieter than any music worth matching, louder
// than dither, so digital silence and near-silence give no peaks at all.
const double floorPower = Spectrogram::fullScalePower() * 1e-7;
// The same floor for float powers: the least float not below it.
const float floorFloat = [] {
    float f = float(floorPower);
    return double(f) < floorPower ? std::nextafter(f, 1e30f) : f;
}();

// A peak must carry at least 4x (6 dB) the average power around it; measured
// with bench_signature_engine (lower lets noise in, higher loses quiet chords).
constexpr double minContrast = 4.0;

// A peak's rank adds to its contrast half its height, in dB, over the frame's
// pink level (`pinkLevel`). Contrast alone ranks a faint high partial in a
// quiet stretch of the spectrum first, and a noise floor, which is loudest
// where the music is faint, buries just those: under a pink floor 5 dB below
// the music, about half of a reference's indexed peaks stood less than 5 dB
// above it. The height keeps the partials that stand clear of any broadband
// floor, and a floor's own peaks, level with the floor, rank low.
// Measured on real music (corpus-bench.py): 1 lost more windows of music
// under speech alone than 0.5, which keeps them.
constexpr double levelWeight = 0.5;
// Added before a rank is stored as a strength (0.5 dB steps in a byte): the
// height can be 40 dB below the level and more, so no rank is cut at zero.
constexpr double rankOffset = 40.0;

// The frame's level under a pink tilt: the mean over the searched bins of
// power x bin number. Pink noise (power falling as 1/f) has the same power x
// bin at every bin, so a bin's power x its number over this mean is its
// height over a pink floor as loud as the whole frame. Summed in one fixed
// order, so a frame's level is the same whichever window judges it.
double pinkLevel(const float* p) {
    double sum = 0;
    for (int j = analysis::lowBin; j <= analysis::highBin; ++j)
        sum += double(p[j]) * j;
    return std::max(sum / judged, 1e-30);
}

// Bins the frequency neighbourhoods reach, below and above the searched band.
const int reachLo = analysis::lowBin - freqReach(analysis::lowBin);
const int reachHi = std::min(bins - 1, analysis::highBin + freqReach(analysis::highBin));
constexpr int maxLevel = 6;  // spans of up to 2^6 bins; a neighbourhood holds at most 65

// Where the maximum of a bin's neighbourhood is read: the larger of two
// overlapping spans of 2^level bins, starting `toFirst` and `toSecond` bins
// from the bin itself. Bins `begin` .. `end` - 1 share the width of their
// neighbourhood and so all three, and are done eight at a time (`steps`).
struct Run {
    int begin, end, level, toFirst, toSecond;
};
const std::vector<Run> runs = [] {
    std::vector<Run> out;
    for (int k = analysis::lowBin; k <= analysis::highBin; ++k) {
        const int lo = k - freqReach(k);
        const int hi = std::min(bins - 1, k + freqReach(k));
        const int level = std::bit_width(unsigned(hi - lo + 1)) - 1;
        const Run run{k, k + 1, level, lo - k, hi - (1 << level) + 1 - k};
        if (!out.empty() && out.back().end == k && out.back().level == run.level &&
            out.back().toFirst == run.toFirst && out.back().toSecond == run.toSecond)
            out.back().end = k + 1;
        else
            out.push_back(run);
    }
    return out;
}();

// The spans of each level that are read, counted from bin `reachLo`: by the
// runs of that level and to make the spans of the level above. The pass
// that makes them runs as far as the farthest.
const std::array<std::pair<int, int>, maxLevel + 1> spansRead = [] {
    std::array<std::pair<int, int>, maxLevel + 1> read;
    read.fill({bins, -1});
    const auto take = [&](int level, int lo, int hi) {
        read[level].first = std::min(read[level].first, lo);
        read[level].second = std::max(read[level].second, hi);
    };
    for (const Run& run : runs)
        take(run.level, run.begin + run.toFirst - reachLo, run.end - 1 + run.toSecond - reachLo);
    for (int j = maxLevel; j > 1; --j)
        if (read[j].first <= read[j].second)
            take(j - 1, read[j].first, read[j].second + (1 << (j - 1)));
    return read;
}();

// Eight floats: one AVX register, two in the baseline build; read and
// written at any float's place.
typedef float Floats8 __attribute__((vector_size(32), aligned(4), may_alias));

// The bins of the spans of each level that are made, counted from `reachLo`:
// every level is made over the same blocks of eight, enough for the widest
// span read (a little more than `spansRead` asks; a maximum costs little).
// The pass runs `tailBlocks` further to finish the widest spans, reading up
// to 14 floats past its last block: all inside the row.
constexpr int tailBlocks = (1 << maxLevel) / 8 - 1;
const int spanBlocks = [] {
    int last = 0;
    for (int j = 1; j <= maxLevel; ++j)
        last = std::max(last, spansRead[j].second);
    const int blocks = last / 8 + 1;
    if (reachLo + 8 * (blocks + tailBlocks) + 14 > bins)
        throw std::logic_error("neighbourhood spans reach past the spectrum");
    return blocks;
}();

// Eight neighbourhood maxima made at once: bins `bin` .. `bin` + 7 from the
// spans that start at `first` and at `second` in the levels' memory. The
// steps of a run go eight bins at a time, the last one running past its end:
// the next run writes those bins again, and past the last run lie bins that
// are never read (up to seven of them). One flat list, so a run's few bins
// cost no loop of their own.
struct Step {
    int bin, first, second;
};
const std::vector<Step> steps = [] {
    std::vector<Step> out;
    for (const Run& run : runs) {
        // Spans counted from bin `reachLo`, where the levels start.
        const int level = (run.level - 1) * bins - reachLo;
        for (int k = run.begin; k < run.end; k += 8)
            out.push_back({k, level + k + run.toFirst, level + k + run.toSecond});
    }
    return out;
}();

// The maximum of every searched bin's frequency neighbourhood in `row`, into
// `mx`: from the maxima of spans of 2, 4, .. 64 bins, each made of two of the
// level below, so the cost does not grow with the width. `spans` holds
// `maxLevel` x `bins` floats. All levels are made in one pass, eight bins a
// step, each level kept in registers for the next instead of read back (a
// maximum is exact in any order: the bits are those made level by level).
SONARK_VECTOR_LOOPS void frequencyMaxima(const float* row, float* spans, float* mx) {
    const float* level0 = row + reachLo;
    float* level[maxLevel + 1] = {nullptr};
    for (int j = 1; j <= maxLevel; ++j)
        level[j] = spans + std::size_t(j - 1) * bins;
    // Spans of 8 bins at the last block, of 16 at the last two, of 32 at the
    // last four: those of 16, 32 and 64 bins starting one, three or seven
    // blocks back end in the newest.
    Floats8 eight{}, sixteen1{}, sixteen2{};
    Floats8 thirtyTwos[4] = {};
    static_assert(maxLevel == 6, "the pass below makes spans of up to 64 bins");
    for (int b = 0; b < spanBlocks + tailBlocks; ++b) {
        const int i = 8 * b;
        const Floats8* in[8];
        for (int t = 0; t < 8; ++t)
            in[t] = reinterpret_cast<const Floats8*>(level0 + i + t);
        const Floats8 a0 = *in[0], a1 = *in[1], a2 = *in[2], a3 = *in[3], a4 = *in[4], a5 = *in[5], a6 = *in[6], a7 = *in[7];
        const Floats8 two0 = a0 > a1 ? a0 : a1, two2 = a2 > a3 ? a2 : a3;
        const Floats8 two4 = a4 > a5 ? a4 : a5, two6 = a6 > a7 ? a6 : a7;
        const Floats8 four0 = two0 > two2 ? two0 : two2, four4 = two4 > two6 ? two4 : two6;
        const Floats8 eight0 = four0 > four4 ? four0 : four4;
        *reinterpret_cast<Floats8*>(level[1] + i) = two0;
        *reinterpret_cast<Floats8*>(level[2] + i) = four0;
        *reinterpret_cast<Floats8*>(level[3] + i) = eight0;
        if (b >= 1) {
            // Spans of 16 starting one block back, of 32 starting three back.
            const Floats8 sixteen = eight > eight0 ? eight : eight0;
            *reinterpret_cast<Floats8*>(level[4] + i - 8) = sixteen;
            if (b >= 3) {
                const Floats8 thirtyTwo = sixteen2 > sixteen ? sixteen2 : sixteen;
                *reinterpret_cast<Floats8*>(level[5] + i - 24) = thirtyTwo;
                if (b >= 7) {
                    // Of 64 starting seven blocks back: two of 32, four blocks apart.
                    const Floats8 older = thirtyTwos[b % 4];
                    *reinterpret_cast<Floats8*>(level[6] + i - 56) = older > thirtyTwo ? older : thirtyTwo;
                }
                thirtyTwos[b % 4] = thirtyTwo;
            }
            sixteen2 = sixteen1;
            sixteen1 = sixteen;
        }
        eight = eight0;
    }
    for (const Step& step : steps) {
        const Floats8 x = *reinterpret_cast<const Floats8*>(spans + step.first);
        const Floats8 y = *reinterpret_cast<const Floats8*>(spans + step.second);
        *reinterpret_cast<Floats8*>(mx + step.bin) = x > y ? x : y;
    }
}

// The maxima over time of the searched bins' neighbourhood maxima: `pair` of
// the newest frame `now` and the one before, `recent` of the newest five.
// The older rows are null where the sound holds no such frame yet.
SONARK_VECTOR_LOOPS void timeMaxima(const float* now, const float* previous, const float* olderPair, const float* oldest,
                                    float* pair, float* recent) {
    if (!previous) {
        std::copy(now, now + judged, pair);
        std::copy(now, now + judged, recent);
        return;
    }
    for (int i = 0; i < judged; ++i)
        pair[i] = std::max(now[i], previous[i]);
    if (!olderPair) {
        std::copy(pair, pair + judged, recent);
    } else if (!oldest) {
        for (int i = 0; i < judged; ++i)
            recent[i] = std::max(pair[i], olderPair[i]);
    } else {
        for (int i = 0; i < judged; ++i)
            recent[i] = std::max(std::max(pair[i], olderPair[i]), oldest[i]);
    }
}

// Marks the searched bins of `p` that are above the floor and the loudest of
// their frequency neighbourhood `mx` (ties go to the lowest bin), and, when
// given the maxima `before` and `after` of the frames around, louder than all
// before and at least as loud as all after. One byte a bin.
SONARK_VECTOR_LOOPS void markPeaks(const float* p, const float* mx, const float* before, const float* after,
                                   std::uint8_t* flags) {
    const float* v = p + analysis::lowBin;
    const float* m = mx + analysis::lowBin;
    if (before) {
        for (int i = 0; i < judged; ++i)
            flags[i] = std::uint8_t(int(v[i] >= floorFloat) & int(v[i] == m[i]) & int(v[i - 1] != v[i]) &
                                    int(before[i] < v[i]) & int(after[i] <= v[i]));
    } else {
        for (int i = 0; i < judged; ++i)
            flags[i] = std::uint8_t(int(v[i] >= floorFloat) & int(v[i] == m[i]) & int(v[i - 1] != v[i]));
    }
}

// How many of `rank[lo .. hi)` are above `r`, and of `rank[lo .. same)` equal to it.
SONARK_VECTOR_LOOPS int countOutranking(const float* rank, std::size_t lo, std::size_t hi, std::size_t same, float r) {
    int above = 0;
    for (std::size_t j = lo; j < hi; ++j)
        above += int(rank[j] > r);
    for (std::size_t j = lo; j < same; ++j)
        above += int(rank[j] == r);
    return above;
}

}  // namespace

PeakPicker::PeakPicker(PeakSink& sink)
    : sink_(sink), rows_(std::size_t(ring) * bins), maxRows_(std::size_t(ring) * bins),
      pairRows_(std::size_t(ring) * judged), recentRows_(std::size_t(ring) * judged), prefixes_(std::size_t(ring) * prefixStride),
      prefixScratch_(prefixStride), spans_(std::size_t(maxLevel) * bins) {
    std::fill(std::begin(prefixFor_), std::end(prefixFor_), ~std::uint32_t(0));
}

const float* PeakPicker::row(std::uint32_t r) const { return rows_.data() + std::size_t(r % ring) * bins; }
const float* PeakPicker::rowMax(std::uint32_t r) const { return maxRows_.data() + std::size_t(r % ring) * bins; }
const float* PeakPicker::recentMax(std::uint32_t r) const { return recentRows_.data() + std::size_t(r % ring) * judged; }

float* PeakPicker::nextSpectrum() { return finished_ ? nullptr : rows_.data() + std::size_t(count_ % ring) * bins; }

void PeakPicker::consume(std::span<const float> power) {
    if (finished_ || power.size() != std::size_t(bins))
        return;
    const std::uint32_t r = count_++;
    float* dst = rows_.data() + std::size_t(r % ring) * bins;
    if (power.data() != dst)
        std::copy(power.begin(), power.end(), dst);
    float* mx = maxRows_.data() + std::size_t(r % ring) * bins;
    frequencyMaxima(dst, spans_.data(), mx);
    // The loudest of each searched bin's neighbourhood over the last
    // `timeReach` frames (fewer at the start): the largest of frames r and
    // r - 1, then of r .. r - 3, then of r .. r - 4. Frame c is then judged
    // over its whole time neighbourhood with two rows, frames c - 5 .. c - 1
    // and c + 1 .. c + 5, for all bins at once.
    static_assert(timeReach == 5);
    const auto searched = [](const float* row) { return row ? row + analysis::lowBin : nullptr; };
    timeMaxima(searched(mx), searched(r >= 1 ? rowMax(r - 1) : nullptr),
               r >= 2 ? pairRows_.data() + std::size_t((r - 2) % ring) * judged : nullptr,
               searched(r >= 4 ? rowMax(r - 4) : nullptr), pairRows_.data() + std::size_t(r % ring) * judged,
               recentRows_.data() + std::size_t(r % ring) * judged);
    if (r >= std::uint32_t(timeReach))
        evaluate(r - timeReach, reachBack(r - timeReach), r, sink_);
}

void PeakPicker::finish() {
    if (finished_)
        return;
    finished_ = true;
    if (count_ == 0)
        return;
    const std::uint32_t last = count_ - 1;
    const std::uint32_t first = count_ > std::uint32_t(timeReach) ? count_ - timeReach : 0;
    for (std::uint32_t c = first; c <= last; ++c)
        evaluate(c, reachBack(c), std::min(last, c + timeReach), sink_);
}

std::uint32_t PeakPicker::reachBack(std::uint32_t c) { return c >= std::uint32_t(timeReach) ? c - timeReach : 0; }

void PeakPicker::evaluateWithin(std::uint32_t c, std::uint32_t from, std::uint32_t to, PeakSink& sink) const {
    if (from > c || c > to || to - from > 2 * std::uint32_t(timeReach) || to >= count_ || count_ - to > ring - (to - from))
        throw SignatureFailure("The fingerprint analysis was asked about frames it no longer holds.");
    evaluate(c, from, to, sink);
}

void PeakPicker::evaluate(std::uint32_t c, std::uint32_t from, std::uint32_t to, PeakSink& sink) const {
    const float* p = row(c);
    const float* mx = rowMax(c);
    // A bin above the floor that is the loudest of its frequency neighbourhood
    // (ties go to the lowest bin) is looked at in the frames around it; those
    // are found without a branch, and few pass.
    constexpr int span = analysis::highBin - analysis::lowBin + 1;
    constexpr int words = (span + 7) / 8;
    alignas(8) std::uint8_t flags[words * 8] = {};
    int nBefore = int(c - from), nAfter = int(to - c);
    if (from == reachBack(c) && nAfter == timeReach) {
        // The whole neighbourhood: its maxima over time are at hand, so the
        // bins are judged over time too, in the same loop.
        static const std::vector<float> none(judged, -std::numeric_limits<float>::infinity());
        markPeaks(p, mx, c > 0 ? recentMax(c - 1) : none.data(), recentMax(to), flags);
        nBefore = nAfter = 0;
    } else {
        markPeaks(p, mx, nullptr, nullptr, flags);
    }
    // Otherwise the frames around `c`, nearest first: a bin that is not the
    // loudest over time is most often beaten by a frame next to it.
    const float* before[timeReach];
    const float* after[timeReach];
    for (int d = 0; d < nBefore; ++d)
        before[d] = rowMax(c - 1 - std::uint32_t(d));
    for (int d = 0; d < nAfter; ++d)
        after[d] = rowMax(c + 1 + std::uint32_t(d));
    const double* prefix = nullptr;
    double level = -1;  // the frame's pink level, made on first need
    for (int w = 0; w < words; ++w) {
        std::uint64_t word;
        std::memcpy(&word, flags + 8 * w, 8);
        for (; word != 0; word &= word - 1) {
            // Bytes in memory order (little-endian): the lowest set byte is the lowest bin.
            const int k = analysis::lowBin + 8 * w + std::countr_zero(word) / 8;
            const float v = p[k];
            // Ties in time go to the earliest frame, so a flat top gives one peak.
            bool isMax = true;
            for (int d = 0; d < timeReach && isMax; ++d)
                isMax = (d >= nBefore || before[d][k] < v) && (d >= nAfter || after[d][k] <= v);
            if (!isMax)
                continue;
            if (!prefix)
                prefix = prefixOf(c);
            const int bandLo = k - contrastReach(k);
            const int bandHi = std::min(bins - 1, k + contrastReach(k));
            const double mean = (prefix[bandHi + 1] - prefix[bandLo]) / (bandHi - bandLo + 1);
            const double ratio = v / std::max(mean, 1e-30);
            if (ratio < minContrast)
                continue;
            // Parabolic interpolation of the log power places the partial within a bin.
            const double l = std::log(double(p[k - 1]) + 1e-30);
            const double m = std::log(double(v));
            const double r = std::log(double(p[k + 1]) + 1e-30);
            const double denom = l - 2 * m + r;
            double delta = denom < 0 ? 0.5 * (l - r) / denom : 0.0;
            delta = std::clamp(delta, -0.5, 0.5);
            const double hz = (k + delta) * analysis::binHz;
            if (level < 0)
                level = pinkLevel(p);
            const double rank = 10.0 * std::log10(ratio) + levelWeight * 10.0 * std::log10(double(v) * k / level);
            Peak peak;
            peak.frame = c;
            peak.quarterHz = static_cast<std::uint16_t>(std::lround(hz * 4.0));
            peak.strength = static_cast<std::uint8_t>(std::clamp<long>(std::lround((rank + rankOffset) * 2.0), 0, 255));
            sink.consume(peak, float(rank));
        }
    }
}

const double* PeakPicker::prefixOf(std::uint32_t c) const {
    const auto slot = [](std::uint32_t r) { return std::size_t(r % ring); };
    double* out = prefixes_.data() + slot(c) * prefixStride;
    if (prefixFor_[slot(c)] == c)
        return out;
    // Each row's running sum is a chain of dependent additions; the sums of
    // the next rows held, which their own peaks will most likely need, are
    // run beside it in the same loop, each added in the same order as alone.
    std::uint32_t rows[prefixGroup] = {c};
    int n = 1;
    for (std::uint32_t r = c + 1; r < count_ && n < prefixGroup; ++r)
        if (prefixFor_[slot(r)] != r)
            rows[n++] = r;
    const float* in[prefixGroup];
    double* sums[prefixGroup];
    for (int g = 0; g < prefixGroup; ++g) {
        // Lanes without a row of their own repeat the first one into scratch.
        const std::uint32_t r = rows[g < n ? g : 0];
        in[g] = row(r);
        sums[g] = g < n ? prefixes_.data() + slot(r) * prefixStride : prefixScratch_.data();
        if (g < n)
            prefixFor_[slot(r)] = r;
    }
    static_assert(prefixGroup == 4, "the sums below run four rows side by side");
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    sums[0][0] = sums[1][0] = sums[2][0] = sums[3][0] = 0;
    for (int j = 0; j < prefixBins; ++j) {
        a0 += in[0][j];
        a1 += in[1][j];
        a2 += in[2][j];
        a3 += in[3][j];
        sums[0][j + 1] = a0;
        sums[1][j + 1] = a1;
        sums[2][j + 1] = a2;
        sums[3][j + 1] = a3;
    }
    return out;
}

void PeakThinner::consume(const Peak& peak, float rank) { candidates_.push_back({peak, rank}); }

std::vector<Peak> PeakThinner::thin(const std::vector<Peak>& peaks, int perSecond) {
    PeakThinner t;
    for (const Peak& p : peaks)
        t.consume(p, float(p.strength));
    return t.finish(perSecond);
}

std::vector<Peak> PeakThinner::finish(int perSecond) {
    auto& c = candidates_;
    const auto byPeak = [](const Candidate& a, const Candidate& b) { return a.peak < b.peak; };
    // Peaks mostly come in order already.
    if (!std::is_sorted(c.begin(), c.end(), byPeak))
        std::stable_sort(c.begin(), c.end(), byPeak);
    // A peak is outranked by one of higher rank, or of the same rank and an
    // earlier place (frame, then frequency). In this order the earlier places
    // are those before the first candidate of the same place, so both counts
    // run over plain arrays without a branch.
    ranks_.resize(c.size());
    samePlace_.resize(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        ranks_[i] = c[i].rank;
        samePlace_[i] = i > 0 && !(c[i - 1].peak < c[i].peak) ? samePlace_[i - 1] : i;
    }
    const float* rank = ranks_.data();
    std::vector<Peak> kept;
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::uint32_t f = c[i].peak.frame;
        while (c[lo].peak.frame + reach < f)
            ++lo;
        while (hi < c.size() && c[hi].peak.frame <= f + reach)
            ++hi;
        if (countOutranking(rank, lo, hi, samePlace_[i], rank[i]) < perSecond)
            kept.push_back(c[i].peak);
    }
    candidates_.clear();
    return kept;
}

}  // namespace sonark
