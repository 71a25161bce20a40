#include "signature/Verify.h"

#include "signature/Analysis.h"
#include "signature/Landmarks.h"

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

// std::lround of a float, half away from zero, without the library call it
// makes at every pair: exact, as a float plus a half is in a double.
int roundedSteps(float x) {
    const double d = x;
    return d >= 0 ? int(std::floor(d + 0.5)) : -int(std::floor(-d + 0.5));
}
}  // namespace

void QueryPeaks::prepare(const std::vector<Peak>& peaks) {
    frames.clear();
    steps.clear();
    for (const Peak& p : peaks) {
        frames.push_back(p.frame);
        steps.push_back(float(std::log2(std::max(p.hz(), 1.0) / analysis::lowHz) * ReferencePeaks::stepsPerOctave));
    }
}

void PeaksByStep::prepare(const QueryPeaks& query) {
    const std::size_t count = ReferencePeaks::stepsPerOctave * 5 + 8;
    auto stepOf = [&](float step) { return std::size_t(std::clamp(std::lround(step), 0L, long(count) - 1)); };
    from.assign(count + 1, 0);
    lastFrame = 0;
    for (std::size_t j = 0; j < query.frames.size(); ++j) {
        ++from[stepOf(query.steps[j]) + 1];
        lastFrame = std::max(lastFrame, query.frames[j]);
    }
    for (std::size_t k = 0; k < count; ++k)
        from[k + 1] += from[k];
    peaks.resize(query.frames.size());
    std::vector<std::uint32_t> next(from.begin(), from.end() - 1);
    for (std::size_t j = 0; j < query.frames.size(); ++j)
        peaks[next[stepOf(query.steps[j])]++] = {query.frames[j], query.steps[j]};
    for (std::size_t k = 0; k < count; ++k)
        std::sort(peaks.begin() + from[k], peaks.begin() + from[k + 1],
                  [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
}

FoundLine lineThrough(const ReferencePeaks& reference, std::uint32_t ref, double from, double to,
                      const PeaksByStep& query, std::vector<ReferencePeaks::Coded>& scratch) {
    FoundLine out;
    out.line.ref = ref;
    if (!(to > from))
        return out;
    // Tempos within the search in steps of 0.01, about the query's middle
    // (half a step puts its ends 3 frames off, within the two bins of 4
    // frames a line is counted over); pitch steps within the skew searched
    // and a peak's error. The fit below finds the tempo closer.
    constexpr double tempoStep = 0.01, offsetBin = 4;
    const int tempoSteps = int(std::ceil(landmarks::maxTimeScale / tempoStep));
    const int tempos = 2 * tempoSteps + 1;
    const double skewSteps = std::log2(1.0 + landmarks::maxSkew) * ReferencePeaks::stepsPerOctave + stepReach;
    const int reach = int(std::ceil(skewSteps));
    const int skews = 2 * reach + 1;
    const int bins = int(std::ceil((to - from) / offsetBin));
    const double middle = query.lastFrame / 2.0;
    const double slack = landmarks::maxTimeScale * middle + 1;
    // Offsets are counted at the middle: o = reference frame - tempo x (query
    // frame - middle), in [from + middle, to + middle) at the line's tempo.
    const double lo = from + middle;
    reference.collect(ref, std::int64_t(std::floor(from - slack)),
                      std::int64_t(std::ceil(to + query.lastFrame + slack)), scratch);
    struct Pair {
        float refFrame, queryFrame, steps;  // query frame from the middle
    };
    thread_local std::vector<Pair> pairs;
    thread_local std::vector<std::uint8_t> votes;
    pairs.clear();
    // Cleared whole each time: some 12 KB, less than keeping a list of the
    // cells voted for costs in the loop below.
    votes.assign(std::size_t(tempos) * std::size_t(bins + 1) * std::size_t(skews), 0);
    // The query's peaks of the pitch steps within reach of a reference peak
    // lie together (by step, then frame), in the order the votes and the fit
    // below take them.
    const long lastStep = long(query.steps()) - 1;
    for (const ReferencePeaks::Coded& r : scratch) {
        // The query frames that put this peak's offset within reach.
        const double first = double(r.frame) - to - slack, last = double(r.frame) - from + slack;
        const long low = std::max(0L, long(r.step) - reach), high = std::min(lastStep, long(r.step) + reach);
        if (low > high)
            continue;
        const PeaksByStep::Entry* const end = query.peaks.data() + query.from[std::size_t(high) + 1];
        for (const PeaksByStep::Entry* e = query.peaks.data() + query.from[std::size_t(low)]; e != end; ++e) {
            if (double(e->frame) < first || double(e->frame) > last)
                continue;
            const float d = e->step - float(r.step);
            if (std::abs(d) <= skewSteps)
                pairs.push_back({float(r.frame), float(double(e->frame) - middle), d});
        }
    }
    // A pair's offset in bins from `lo` at the lowest tempo searched, then `per`
    // bins less at each step up. The counts go through a plain pointer: a byte
    // store may alias anything, so the vectors' own fields would be read again
    // at every vote.
    const std::size_t perTempo = std::size_t(bins + 1) * std::size_t(skews);
    const float top = float(bins);
    std::uint8_t* const count = votes.data();
    const Pair* const pairsEnd = pairs.data() + pairs.size();
    for (const Pair* p = pairs.data(); p != pairsEnd; ++p) {
        const std::size_t skew = std::size_t(roundedSteps(p->steps) + reach);
        const float per = float(tempoStep / offsetBin) * p->queryFrame;
        float bin = float((p->refFrame - (1.0 - tempoSteps * tempoStep) * p->queryFrame - lo) / offsetBin);
        for (std::size_t k = 0, at = skew; k < std::size_t(tempos); ++k, at += perTempo, bin -= per) {
            if (bin < 0 || bin >= top)
                continue;
            std::uint8_t& c = count[at + std::size_t(bin) * std::size_t(skews)];
            c = std::uint8_t(c + (c < 255));
        }
    }
    // The strongest bin with the next offset's (a line between two bins),
    // among the bins voted for; the first of equals. Found block by block,
    // each block's best in one pass the compiler can run several bins at a
    // time, then the first bin of the first best block.
    constexpr std::size_t block = 64;
    const std::size_t cells = votes.size() - std::size_t(skews);
    const std::uint8_t* const next = count + skews;
    auto pairOf = [&](std::size_t at) -> std::uint16_t {
        const std::uint16_t c = count[at], n = next[at];
        return std::uint16_t((c + n) & -std::uint16_t(c != 0));  // no branch: the loop below runs wide
    };
    int best = 0;
    std::size_t bestBlock = 0;
    for (std::size_t b = 0; b < cells; b += block) {
        const std::size_t end = std::min(cells, b + block);
        std::uint16_t most = 0;
        for (std::size_t at = b; at < end; ++at) {
            const std::uint16_t v = pairOf(at);
            most = v > most ? v : most;
        }
        if (most > best)
            best = most, bestBlock = b;
    }
    std::uint32_t bestAt = std::uint32_t(bestBlock);
    while (best > 0 && pairOf(bestAt) != best)
        ++bestAt;
    if (best == 0)
        return out;
    const int k = int(bestAt / std::uint32_t(skews) / std::uint32_t(bins + 1));
    const int bin = int(bestAt / std::uint32_t(skews) % std::uint32_t(bins + 1));
    double scale = 1.0 + (k - tempoSteps) * tempoStep;
    double offset = lo + (bin + 1) * offsetBin;  // at the middle
    double steps = int(bestAt % std::uint32_t(skews)) - reach;
    // Fitted to the pairs near it, then again to those nearer the fit.
    for (const double near : {6.0, 2.0}) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, sd = 0;
        int n = 0;
        for (const Pair& p : pairs) {
            if (std::abs(p.refFrame - (offset + scale * p.queryFrame)) > near || std::abs(p.steps - steps) > stepReach)
                continue;
            sx += p.queryFrame, sy += p.refFrame, sxx += double(p.queryFrame) * p.queryFrame;
            sxy += double(p.queryFrame) * p.refFrame, sd += p.steps, ++n;
        }
        if (n < 2)
            break;
        const double den = n * sxx - sx * sx;
        if (den > 0) {
            const double fitted = (n * sxy - sx * sy) / den;
            if (std::abs(fitted - 1.0) <= landmarks::maxTimeScale + tempoStep)
                scale = fitted;
        }
        offset = (sy - scale * sx) / n;
        steps = sd / n;
        out.pairs = n;
    }
    out.line.refFrameAtStart = offset - scale * middle;
    out.line.scale = scale;
    out.line.skewOctaves = steps / ReferencePeaks::stepsPerOctave;
    return out;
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
    // The moved copies reach far along the reference; a line that cannot meet
    // `controlsFrom` frames (more than the query has) never counts them.
    const bool copies = controlsFrom <= int(query.frames.size());
    const double reach = frameReach + (copies ? controlReach : 0) + 2;  // and the nudges below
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
    if (copies && out.frames >= controlsFrom)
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
           std::vector<ReferencePeaks::Coded>& scratch, int* amongOwnPlaces) {
    if (amongOwnPlaces)
        *amongOwnPlaces = -1;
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
    bool rivalled = false;
    for (const Candidate& c : candidates) {
        const bool elsewhere = !onePlace(items[c.line.ref], c.line.refFrameAtStart, items[chosen.line.ref],
                                         chosen.line.refFrameAtStart, rivalOffset);
        if (!elsewhere || excess(c) < rivalShare * excess(chosen))
            continue;
        if (!sameRecording(items[c.line.ref], items[chosen.line.ref]))
            return -1;
        rivalled = true;
    }
    if (!rivalled)
        return best;
    if (amongOwnPlaces)
        *amongOwnPlaces = best;
    return -1;
}

}  // namespace sonark::peakcheck
