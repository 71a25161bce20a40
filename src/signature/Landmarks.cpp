#include "signature/Landmarks.h"

#include "signature/Analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonark::landmarks {

namespace {

// Target zone: from 30 ms to 1 s after the anchor (time steps shorter than three
// frames carry no usable ratio), within an octave up or down.
constexpr std::uint32_t minSpan = 3;
constexpr std::uint32_t maxSpan = 100;
constexpr double maxStep = 1.0;
// A target at the anchor's own pitch (a held or repeated note) says little:
// every song in that key has such pairs. Targets must lie at least a quarter
// tone away (bench_signature_engine: false matches).
constexpr double minStep = 1.0 / 24;
// References: the first three targets give two triplets per anchor (memory
// budget of a 3,000-track catalog, bench_signature_engine). Queries: all
// pairs of the first five targets.
constexpr int referenceTargets = 3;
constexpr int queryTargets = 5;
// Error of a peak's place in time (frames), and in frequency: parabolic
// interpolation places a partial within about a tenth of a bin, which is more
// octaves at low frequencies; plus a floor for partials that beat.
constexpr double frameError = 1.2;
double pitchError(double octavesAbove250) {
    const double hz = analysis::lowHz * std::exp2(octavesAbove250);
    return 0.003 + 0.12 * analysis::binHz / (hz * std::numbers::ln2);
}

double octavesAbove250(const Peak& p) { return std::log2(std::max(p.hz(), 1.0) / analysis::lowHz); }

Range cells(double lo, double hi, double perUnit, int minCell, int maxCell, double shift = 0) {
    Range r{int(std::floor(lo * perUnit + shift)), int(std::floor(hi * perUnit + shift))};
    r.lo = std::clamp(r.lo, minCell, maxCell);
    r.hi = std::clamp(r.hi, minCell, maxCell);
    return r;
}

}  // namespace

std::vector<Triplet> make(const std::vector<Peak>& peaks, Side side) {
    std::vector<Triplet> out;
    const int wanted = side == Side::reference ? referenceTargets : queryTargets;
    out.reserve(peaks.size() * (side == Side::reference ? 2 : 10));
    std::vector<double> pitch(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i)
        pitch[i] = octavesAbove250(peaks[i]);
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        targets.clear();
        for (std::size_t j = i + 1; j < peaks.size() && int(targets.size()) < wanted; ++j) {
            const std::uint32_t dt = peaks[j].frame - peaks[i].frame;
            if (dt > maxSpan)
                break;
            const double step = std::abs(pitch[j] - pitch[i]);
            if (dt < minSpan || step > maxStep || step < minStep)
                continue;
            targets.push_back(j);
        }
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
    return (std::uint32_t(c.pitch) << pitchShift) | (std::uint32_t(c.step1 + 32) << 14) | (std::uint32_t(c.step2 + 32) << 8) |
           (std::uint32_t(c.span) << 3) | std::uint32_t(c.ratio);
}

double pitchOfCell(int pitch, int fine) { return (pitch + (fine + 0.5) / pitchFine) / pitchCells; }

Probe probeOf(const Triplet& t) {
    Probe p;
    const double anchorError = pitchError(t.pitch);
    const double skew = std::log2(1.0 + maxSkew) + anchorError;
    p.fine = cells(t.pitch - skew, t.pitch + skew, pitchCells * pitchFine, 0, (maxPitchCell + 1) * pitchFine - 1);
    p.pitch = {p.fine.lo / pitchFine, p.fine.hi / pitchFine};
    const double e1 = anchorError + pitchError(t.pitch + t.step1);
    const double e2 = anchorError + pitchError(t.pitch + t.step2);
    p.step1 = cells(t.step1 - e1, t.step1 + e1, stepCells, -stepCells, stepCells, 0.5);
    p.step2 = cells(t.step2 - e2, t.step2 + e2, stepCells, -stepCells, stepCells, 0.5);
    const double span = std::log2(double(t.span));
    const double spanReach = std::log2(1.0 + maxTimeScale) + std::log2(1.0 + frameError / t.span);
    p.span = cells(span - spanReach, span + spanReach, spanCells, 0, 31);
    const double ratioReach = frameError / t.span;
    p.ratio = cells(t.ratio - ratioReach, t.ratio + ratioReach, ratioCells, 0, ratioCells, 0.5);
    return p;
}

}  // namespace sonark::landmarks
