#include "signature/Verify.h"

#include "signature/Analysis.h"

#include <algorithm>
#include <cmath>

namespace sonark::peakcheck {

namespace {
// A peak moves by a frame when a neighbour of similar strength comes or goes,
// and its pitch step is rounded (half a step) on top of its own error.
constexpr double frameReach = 1.5;
constexpr double stepReach = 1.0;
// The line moved in time, each way, counts what chance gives on it: moved a
// little, what held notes, chords in the same key and a shared beat give at any
// offset; moved by up to 7 s, what a reference that repeats itself gives (a
// loop, a chorus, the same drum sample in the same pattern at the same tempo),
// so a self-similar reference needs more than one that never repeats.
constexpr double controlShifts[] = {24, 40, 100, 170, 250, 330, 420, 510, 600, 700};
constexpr double controlReach = 700;
// The nearby tempos a line's peaks are also counted along, beside its own (`measure`).
constexpr double tempoNudges[] = {-0.003, -0.0015, 0.0015, 0.003};
}  // namespace

void QueryPeaks::prepare(const std::vector<Peak>& peaks) {
    frames.clear();
    steps.clear();
    for (const Peak& p : peaks) {
        frames.push_back(p.frame);
        steps.push_back(float(std::log2(std::max(p.hz(), 1.0) / analysis::lowHz) * ReferencePeaks::stepsPerOctave));
    }
}

namespace {

// Query peaks met along `line`, and along its moved copies when the line
// meets them on at least `controlsFrom` frames.
Shared measure(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
               const Line& line, int controlsFrom, std::vector<ReferencePeaks::Coded>& scratch) {
    Shared out;
    if (query.frames.empty() || line.scale <= 0)
        return out;
    double start = line.refFrameAtStart, scale = line.scale;
    auto place = [&](std::uint32_t frame) { return start + scale * frame; };
    const double reach = frameReach + controlReach + 2;  // and the nudges below
    const double first = place(query.frames.front()), last = place(query.frames.back());
    reference.collect(line.ref, std::int64_t(std::floor(first - reach)), std::int64_t(std::ceil(last + reach)),
                      scratch);
    const double skewSteps = line.skewOctaves * ReferencePeaks::stepsPerOctave;
    // Query peaks found at `shift` frames from the line, and their distinct frames.
    auto count = [&](double shift, int& peaks, int& frames, int* inside) {
        std::size_t lo = 0;
        std::int64_t lastFrame = -1;
        for (std::size_t i = 0; i < query.frames.size(); ++i) {
            const double at = place(query.frames[i]) + shift;
            if (at < 0 || at >= referenceFrames)
                continue;
            if (inside)
                ++*inside;
            while (lo < scratch.size() && scratch[lo].frame < at - frameReach)
                ++lo;
            const double step = query.steps[i] - skewSteps;
            for (std::size_t k = lo; k < scratch.size() && scratch[k].frame <= at + frameReach; ++k)
                if (std::abs(scratch[k].step - step) <= stepReach) {
                    ++peaks;
                    frames += std::int64_t(query.frames[i]) != lastFrame;
                    lastFrame = query.frames[i];
                    break;
                }
        }
    };
    count(0, out.peaks, out.frames, &out.inside);
    // A line fitted from few landmarks may be a little off in tempo (a
    // landmark's frames move by one when a neighbouring peak comes or goes):
    // turned about the query's middle by 0.3 %, its ends move by nearly 2
    // frames. The peaks are counted along whichever nearby tempo meets most of
    // them, and its copies moved from there.
    const double mid = (query.frames.front() + query.frames.back()) / 2.0;
    double bestScale = line.scale;
    for (const double nudge : tempoNudges) {
        scale = line.scale + nudge;
        start = line.refFrameAtStart - nudge * mid;
        int peaks = 0, frames = 0;
        count(0, peaks, frames, nullptr);
        if (frames > out.frames) {
            out.frames = frames;
            out.peaks = peaks;
            bestScale = scale;
        }
    }
    scale = bestScale;
    start = line.refFrameAtStart - (bestScale - line.scale) * mid;
    if (out.frames >= controlsFrom)
        for (const double shift : controlShifts)
            for (const double signedShift : {-shift, shift}) {
                int peaks = 0, frames = 0;
                count(signedShift, peaks, frames, nullptr);
                out.chanceFrames = std::max(out.chanceFrames, frames);
            }
    return out;
}

}  // namespace

Shared shared(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
              const Line& line, std::vector<ReferencePeaks::Coded>& scratch, int controlsFrom) {
    return measure(reference, referenceFrames, query, line, controlsFrom, scratch);
}

bool clearOfChance(int landmarks, int least, double chancePerCell) {
    return landmarks >= least + chanceWeight * chancePerCell;
}

bool standsAlone(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
                 const Line& line, int landmarks, int least, double chancePerCell,
                 std::vector<ReferencePeaks::Coded>& scratch) {
    if (clearOfChance(landmarks, least, chancePerCell))
        return true;
    const Shared s = measure(reference, referenceFrames, query, line, minFrames, scratch);
    return s.frames >= minFrames && s.frames - s.chanceFrames >= aloneExcess;
}

int choose(const ReferencePeaks& reference, const std::vector<std::uint32_t>& referenceFrames,
           const std::vector<MediaItem>& items, const QueryPeaks& query, std::vector<Candidate>& candidates,
           std::vector<ReferencePeaks::Coded>& scratch) {
    auto excess = [](const Candidate& c) { return c.shared.frames - c.shared.chanceFrames; };
    auto onAxis = [](const Line& l) {
        const double tempo = l.scale - 1, pitch = std::exp2(l.skewOctaves) - 1;
        return std::abs(tempo) <= axisTolerance || std::abs(tempo - pitch) <= axisTolerance;
    };
    const int leastRival = int(std::ceil(rivalShare * minExcess));
    int best = -1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Candidate& c = candidates[i];
        // Lines with fewer frames than a rival needs are neither chosen nor
        // rivals: their chance is not worth counting.
        c.shared = measure(reference, referenceFrames[c.line.ref], query, c.line, leastRival, scratch);
        const int neededExcess = c.moments >= minMoments ? minExcess : fewMomentsExcess;
        if (c.landmarks < minLandmarks || c.moments < fewMoments || c.shared.frames < minFrames ||
            excess(c) < neededExcess || !onAxis(c.line))
            continue;
        const Candidate* b = best < 0 ? nullptr : &candidates[std::size_t(best)];
        if (!b || excess(c) > excess(*b) || (excess(c) == excess(*b) && c.landmarks > b->landmarks))
            best = int(i);
    }
    if (best < 0)
        return -1;
    const Candidate& chosen = candidates[std::size_t(best)];
    for (const Candidate& c : candidates) {
        const bool elsewhere = !onePlace(items[c.line.ref], c.line.refFrameAtStart, items[chosen.line.ref],
                                         chosen.line.refFrameAtStart, rivalOffset);
        if (elsewhere && excess(c) >= rivalShare * excess(chosen))
            return -1;
    }
    return best;
}

}  // namespace sonark::peakcheck
