#include "signature/PeakPicker.h"

#include "signature/Analysis.h"
#include "signature/Spectrogram.h"

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

constexpr int ring = 2 * PeakPicker::timeReach + 1;
constexpr int bins = analysis::bins;

// Half-width of the frequency neighbourhood of bin k: about 5 % (just under a
// semitone), at least one bin. Grows by at most one bin per bin, which the
// sliding maximum below relies on.
int freqReach(int k) { return std::max(1, int(k * 0.05 + 0.5)); }

// Half-width of the band whose average a peak must stand above: about +-15 %.
int contrastReach(int k) { return std::max(3, int(k * 0.15 + 0.5)); }

// -70 dB below a full-scale sine: quieter than any music worth matching, louder
// than dither, so digital silence and near-silence give no peaks at all.
const double floorPower = Spectrogram::fullScalePower() * 1e-7;

// A peak must carry at least 4x (6 dB) the average power around it; measured
// with bench_signature_engine (lower lets noise in, higher loses quiet chords).
constexpr double minContrast = 4.0;

}  // namespace

PeakPicker::PeakPicker(PeakSink& sink)
    : sink_(sink), rows_(std::size_t(ring) * bins), maxRows_(std::size_t(ring) * bins), prefix_(bins + 1) {
    deque_.reserve(bins);
}

const float* PeakPicker::row(std::uint32_t r) const { return rows_.data() + std::size_t(r % ring) * bins; }
const float* PeakPicker::rowMax(std::uint32_t r) const { return maxRows_.data() + std::size_t(r % ring) * bins; }

void PeakPicker::consume(std::span<const float> power) {
    if (finished_ || power.size() != std::size_t(bins))
        return;
    const std::uint32_t r = count_++;
    float* dst = rows_.data() + std::size_t(r % ring) * bins;
    std::copy(power.begin(), power.end(), dst);
    float* mx = maxRows_.data() + std::size_t(r % ring) * bins;
    // Sliding maximum over [k - reach(k), k + reach(k)]; both ends only move up.
    deque_.clear();
    std::size_t head = 0;
    int next = analysis::lowBin - freqReach(analysis::lowBin);
    for (int k = analysis::lowBin; k <= analysis::highBin; ++k) {
        const int lo = k - freqReach(k);
        const int hi = std::min(bins - 1, k + freqReach(k));
        for (; next <= hi; ++next) {
            while (deque_.size() > head && dst[deque_.back()] <= dst[next])
                deque_.pop_back();
            deque_.push_back(next);
        }
        while (deque_[head] < lo)
            ++head;
        mx[k] = dst[deque_[head]];
    }
    if (r >= std::uint32_t(timeReach))
        evaluate(r - timeReach, r);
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
        evaluate(c, last);
}

void PeakPicker::evaluate(std::uint32_t c, std::uint32_t lastRow) {
    const float* p = row(c);
    const float* mx = rowMax(c);
    const std::uint32_t from = c >= std::uint32_t(timeReach) ? c - timeReach : 0;
    const std::uint32_t to = std::min(lastRow, c + timeReach);
    bool prefixReady = false;
    for (int k = analysis::lowBin; k <= analysis::highBin; ++k) {
        const float v = p[k];
        if (v < floorPower || v != mx[k] || p[k - 1] == v)
            continue;
        bool isMax = true;
        // Ties in time go to the earliest frame, so a flat top gives one peak.
        for (std::uint32_t t = from; t < c && isMax; ++t)
            isMax = rowMax(t)[k] < v;
        for (std::uint32_t t = c + 1; t <= to && isMax; ++t)
            isMax = rowMax(t)[k] <= v;
        if (!isMax)
            continue;
        if (!prefixReady) {
            prefix_[0] = 0;
            for (int i = 0; i < bins; ++i)
                prefix_[i + 1] = prefix_[i] + p[i];
            prefixReady = true;
        }
        const int lo = k - contrastReach(k);
        const int hi = std::min(bins - 1, k + contrastReach(k));
        const double mean = (prefix_[hi + 1] - prefix_[lo]) / (hi - lo + 1);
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
        const double db = 10.0 * std::log10(ratio);
        Peak peak;
        peak.frame = c;
        peak.quarterHz = static_cast<std::uint16_t>(std::lround(hz * 4.0));
        peak.strength = static_cast<std::uint8_t>(std::clamp<long>(std::lround(db * 2.0), 0, 255));
        sink_.consume(peak, float(db));
    }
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
    std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) { return a.peak < b.peak; });
    auto outranks = [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank)
            return a.rank > b.rank;
        return a.peak < b.peak;
    };
    std::vector<Peak> kept;
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::uint32_t f = c[i].peak.frame;
        while (c[lo].peak.frame + reach < f)
            ++lo;
        while (hi < c.size() && c[hi].peak.frame <= f + reach)
            ++hi;
        int above = 0;
        for (std::size_t j = lo; j < hi && above < perSecond; ++j)
            if (j != i && outranks(c[j], c[i]))
                ++above;
        if (above < perSecond)
            kept.push_back(c[i].peak);
    }
    candidates_.clear();
    return kept;
}

}  // namespace sonark
