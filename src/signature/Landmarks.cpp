#include "signature/Landmarks.h"

#include "signature/Analysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace sonark::landmarks {

namespace {

// Target zone: from 30 ms to 1 s (`maxSpan`) after the anchor (time steps
// shorter than three frames carry no usable ratio), within an octave up or down.
constexpr std::uint32_t minSpan = 3;
constexpr double maxStep = 1.0;
// A target at the anchor's own pitch (a held or repeated note) says little:
// every song in that key has such pairs. Targets must lie at least a quarter
// tone away (bench_signature_engine: false matches).
constexpr double minStep = 1.0 / 24;
// Error of a peak's place in time (frames), and in frequency: a part of a bin
// from parabolic interpolation, which is more octaves at low frequencies, plus
// a floor for partials that beat. A probe reaches into a step's neighbouring
// cell whenever the step lies within the two peaks' errors of its border, and
// that lookup finds the reference's triplet only when the error does cross
// the border: one of 0.002 octaves crosses a quarter-tone cell once in twenty
// steps. Measured between windows' peaks and their references' on real
// recordings under speech (a development corpus, at +10 and 0 dB), nine
// peaks in ten lie within 0.002 octaves above 2.5 kHz, 0.003 from 1.25 kHz and
// 0.005 from 0.6 kHz, about what this error gives. Twice its bin part and 1.5
// times its floor cost real music's windows 30 % more lookups for as many
// windows found (474 of 542 against 475).
constexpr double frameError = 1.2;
double pitchError(double octavesAbove250) {
    const double hz = analysis::lowHz * std::exp2(octavesAbove250);
    return 0.002 + 0.06 * analysis::binHz / (hz * std::numbers::ln2);
}

double octavesAbove250(const Peak& p) { return std::log2(std::max(p.hz(), 1.0) / analysis::lowHz); }

// The floor of `x` as an int, for any `x` an int holds: the same as
// int(std::floor(x)) for less, as a query works out some 40,000 of them and
// a processor without a rounding instruction floors a double in a dozen.
inline int floorToInt(double x) {
    const int i = int(x);
    return i - (double(i) > x);
}

Range cells(double lo, double hi, double perUnit, int minCell, int maxCell, double shift = 0) {
    Range r{floorToInt(lo * perUnit + shift), floorToInt(hi * perUnit + shift)};
    r.lo = std::clamp(r.lo, minCell, maxCell);
    r.hi = std::clamp(r.hi, minCell, maxCell);
    return r;
}

}  // namespace

std::vector<double> pitchesOf(const std::vector<Peak>& peaks) {
    std::vector<double> pitch(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i)
        pitch[i] = octavesAbove250(peaks[i]);
    return pitch;
}

void targetsOf(const std::vector<Peak>& peaks, const std::vector<double>& pitch, std::size_t anchor, int most,
               std::vector<std::size_t>& targets) {
    targets.clear();
    for (std::size_t j = anchor + 1; j < peaks.size() && int(targets.size()) < most; ++j) {
        const std::uint32_t dt = peaks[j].frame - peaks[anchor].frame;
        if (dt > maxSpan)
            break;
        const double step = std::abs(pitch[j] - pitch[anchor]);
        if (dt < minSpan || step > maxStep || step < minStep)
            continue;
        targets.push_back(j);
    }
}

std::vector<Triplet> make(const std::vector<Peak>& peaks, Side side) {
    std::vector<Triplet> out;
    const int wanted = side == Side::reference ? referenceTargets : queryTargets;
    out.reserve(peaks.size() * (side == Side::reference ? 2 : 10));
    const std::vector<double> pitch = pitchesOf(peaks);
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        targetsOf(peaks, pitch, i, wanted, targets);
        auto add = [&](std::size_t b, std::size_t c) {
            Triplet t;
            t.anchorFrame = peaks[i].frame;
            t.anchorIndex = std::uint32_t(i);
            t.pitch = float(pitch[i]);
            t.step1 = float(pitch[b] - pitch[i]);
            t.step2 = float(pitch[c] - pitch[i]);
            t.span = std::uint16_t(peaks[c].frame - peaks[i].frame);
            t.ratio = float(double(peaks[b].frame - peaks[i].frame) / t.span);
            out.push_back(t);
        };
        if (side == Side::reference) {
            for (std::size_t c = 1; c < targets.size(); ++c)
                add(targets[0], targets[c]);
        } else {
            for (std::size_t b = 0; b < targets.size(); ++b)
                for (std::size_t c = b + 1; c < targets.size(); ++c)
                    add(targets[b], targets[c]);
        }
    }
    return out;
}

Cell cellOf(const Triplet& t) {
    Cell c;
    c.pitch = std::clamp(int(std::floor(t.pitch * pitchCells)), 0, maxPitchCell);
    // Steps and ratios are centred on their cells: the intervals of tuned music
    // (whole semitones) and even rhythms (halves, quarters) then sit in the
    // middle of a cell, not on a border where every error flips the cell.
    c.step1 = std::clamp(int(std::floor(t.step1 * stepCells + 0.5)), -stepCells, stepCells);
    c.step2 = std::clamp(int(std::floor(t.step2 * stepCells + 0.5)), -stepCells, stepCells);
    c.span = int(std::floor(std::log2(double(t.span)) * spanCells));
    c.ratio = std::clamp(int(std::floor(t.ratio * ratioCells + 0.5)), 0, ratioCells);
    return c;
}

int fineOf(const Triplet& t) {
    const double cell = t.pitch * pitchCells;
    const int pitch = std::clamp(int(std::floor(cell)), 0, maxPitchCell);
    return std::clamp(int(std::floor((cell - pitch) * pitchFine)), 0, pitchFine - 1);
}

std::uint32_t key(const Cell& c) {
    return (std::uint32_t(c.pitch) << pitchShift) | (std::uint32_t(c.step1 + stepOffset) << step1Shift) |
           (std::uint32_t(c.step2 + stepOffset) << step2Shift) | (std::uint32_t(c.span) << spanShift) |
           std::uint32_t(c.ratio);
}

double pitchOfCell(int pitch, int fine) { return (pitch + (fine + 0.5) / pitchFine) / pitchCells; }

namespace {

// The part of a probe that follows from the span alone.
struct SpanReach {
    double span;       // log2 of the span
    double spanReach;  // octaves of span the tolerated tempo and a frame's error reach
    double ratioReach;
};

SpanReach spanReachOf(std::uint16_t frames) {
    const double span = std::log2(double(frames));
    return {span, std::log2(1.0 + maxTimeScale) + std::log2(1.0 + frameError / frames), frameError / frames};
}

// Every span a triplet can have (landmarks::make), worked out once.
const std::array<SpanReach, maxSpan + 1>& spanReaches() {
    static const auto table = [] {
        std::array<SpanReach, maxSpan + 1> t{};
        for (std::uint16_t s = 0; s <= maxSpan; ++s)
            t[s] = spanReachOf(s);
        return t;
    }();
    return table;
}

Probe probeFrom(const Triplet& t, double anchorError, double targetError1, double targetError2, const SpanReach& s) {
    Probe p;
    const double skew = std::log2(1.0 + maxSkew) + anchorError;
    p.fine = cells(t.pitch - skew, t.pitch + skew, pitchCells * pitchFine, 0, (maxPitchCell + 1) * pitchFine - 1);
    p.pitch = {p.fine.lo / pitchFine, p.fine.hi / pitchFine};
    const double e1 = anchorError + targetError1;
    const double e2 = anchorError + targetError2;
    p.step1 = cells(t.step1 - e1, t.step1 + e1, stepCells, -stepCells, stepCells, 0.5);
    p.step2 = cells(t.step2 - e2, t.step2 + e2, stepCells, -stepCells, stepCells, 0.5);
    p.span = cells(s.span - s.spanReach, s.span + s.spanReach, spanCells, 0, maxSpanCell);
    p.ratio = cells(t.ratio - s.ratioReach, t.ratio + s.ratioReach, ratioCells, 0, ratioCells, 0.5);
    return p;
}

}  // namespace

Probe probeOf(const Triplet& t) {
    // The sums in float, as the triplet holds them.
    return probeFrom(t, pitchError(t.pitch), pitchError(t.pitch + t.step1), pitchError(t.pitch + t.step2),
                     spanReachOf(t.span));
}

Prober::Prober() { spanReaches(); }

double Prober::errorOf(float pitch) {
    const auto bits = std::bit_cast<std::uint32_t>(pitch);
    Memo& m = memo_[(bits * 0x9E3779B1u) >> (32 - memoBits)];
    if (m.bits != bits) {
        m.bits = bits;
        m.error = pitchError(pitch);
    }
    return m.error;
}

Probe Prober::operator()(const Triplet& t) {
    return probeFrom(t, errorOf(t.pitch), errorOf(t.pitch + t.step1), errorOf(t.pitch + t.step2),
                     t.span <= maxSpan ? spanReaches()[t.span] : spanReachOf(t.span));
}

}  // namespace sonark::landmarks
