#include "signature/Verify.h"

#include "signature/Analysis.h"
#include "signature/Landmarks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace sonark::peakcheck {

namespace {
// The furthest a moved copy reaches (`controlShifts` are in order).
constexpr double controlReach = controlShifts[std::size(controlShifts) - 1];
// The nearby tempos a line's peaks are also counted along, beside its own (`measure`).
constexpr double tempoNudges[] = {-0.003, -0.0015, 0.0015, 0.003};

// std::lround of a float, half away from zero, without the library call it
// makes at every pair: exact, as a float plus a half is in a double.
int roundedSteps(float x) {
    const double d = x;
    return d >= 0 ? int(std::floor(d + 0.5)) : -int(std::floor(-d + 0.5));
}

// Calls `use(k)` for each of the entries [`cursor`, `end`) of one pitch step,
// in order of frame, whose frame lies within [`low`, `high`]. A walk asks with
// `low` never decreasing, so the entries before it are passed for good: the
// cursor moves past them.
template <class FrameOf, class Use>
inline void withinFrames(std::uint32_t& cursor, std::uint32_t end, double low, double high, FrameOf frameOf,
                         Use use) {
    std::uint32_t k = cursor;
    while (k < end && double(frameOf(k)) < low)
        ++k;
    cursor = k;
    for (; k < end && double(frameOf(k)) <= high; ++k)
        use(k);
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
    // Each step's first query peak not too early for the reference peaks to
    // come: they are in order of frame, and so are the query frames within
    // reach of each.
    thread_local std::vector<std::uint32_t> cursor;
    cursor.assign(query.from.begin(), query.from.end());
    const PeaksByStep::Entry* const entries = query.peaks.data();
    for (const ReferencePeaks::Coded& r : scratch) {
        // The query frames that put this peak's offset within reach.
        const double first = double(r.frame) - to - slack, last = double(r.frame) - from + slack;
        const long low = std::max(0L, long(r.step) - reach), high = std::min(lastStep, long(r.step) + reach);
        for (long step = low; step <= high; ++step)
            withinFrames(
                cursor[std::size_t(step)], query.from[std::size_t(step) + 1], first, last,
                [&](std::uint32_t k) { return entries[k].frame; },
                [&](std::uint32_t k) {
                    const float d = entries[k].step - float(r.step);
                    if (std::abs(d) <= skewSteps)
                        pairs.push_back({float(r.frame), float(double(entries[k].frame) - middle), d});
                });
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

// The moved copies of a line: both signs of every control shift.
constexpr std::size_t movedCount = 2 * std::size(controlShifts);
static_assert(movedCount <= 32, "a query peak's copies are noted as bits of a word");
constexpr double movedShift(std::size_t j) {
    const double s = controlShifts[j / 2];
    return j % 2 ? s : -s;
}
// Which moved copy, if any, a pair of peaks this many whole frames apart
// along the line could count for. A pair counts for a copy when its distance
// lies within `frameReach` of the copy's shift, so within 2 of its rounding;
// the shifts lie more than 4 frames apart, so at most one does. -1 for none.
constexpr bool shiftsApart() {
    double last = -controlShifts[0];  // the first's window and its negative's stay apart too
    for (const double s : controlShifts) {
        if (s != double(int(s)) || s - last <= 4)
            return false;
        last = s;
    }
    return frameReach < 2;
}
static_assert(shiftsApart());
constexpr int movedReach = int(controlReach) + 3;
constexpr std::array<std::int8_t, 2 * movedReach + 1> movedOfDistance = [] {
    std::array<std::int8_t, 2 * movedReach + 1> t{};
    t.fill(-1);
    for (std::size_t j = 0; j < movedCount; ++j)
        for (int r = -2; r <= 2; ++r)
            t[std::size_t(int(movedShift(j)) + r + movedReach)] = std::int8_t(j);
    return t;
}();

// A reference's peaks by pitch step, each step's in order of frame. Few
// reference peaks share a query peak's pitch steps, so the pairs a line could
// count are found step by step, for several lines at once, rather than by
// walking the frames around each peak for each line in turn.
struct ReferenceBySteps {
    std::array<std::uint32_t, 257> from;  // where each step's peaks begin, and one past the last
    std::vector<std::uint32_t> frames;

    void fill(const std::vector<ReferencePeaks::Coded>& peaks) {
        from.fill(0);
        for (const ReferencePeaks::Coded& r : peaks)
            ++from[std::size_t(r.step) + 1];
        for (std::size_t t = 0; t < 256; ++t)
            from[t + 1] += from[t];
        frames.resize(peaks.size());
        std::array<std::uint32_t, 256> next;
        std::copy(from.begin(), from.end() - 1, next.begin());
        for (const ReferencePeaks::Coded& r : peaks)
            frames[next[r.step]++] = r.frame;
    }

    // Calls `use(f)` for the frame of every peak within `stepReach` of a
    // query peak's `step` whose frame lies within `reach` of `at`. The calls
    // for one walk must come with `at - reach` never decreasing: each step's
    // peaks too early for the calls to come are passed once, in `cursor`.
    template <class Use>
    void near(double step, double at, double reach, std::array<std::uint32_t, 256>& cursor, Use use) const {
        const int low = std::max(0, int(std::floor(step - stepReach)));
        const int high = std::min(255, int(std::ceil(step + stepReach)));
        for (int t = low; t <= high; ++t) {
            if (std::abs(double(t) - step) > stepReach)
                continue;
            withinFrames(
                cursor[std::size_t(t)], from[std::size_t(t) + 1], at - reach, at + reach,
                [&](std::uint32_t k) { return frames[k]; }, [&](std::uint32_t k) { use(double(frames[k])); });
        }
    }
    std::array<std::uint32_t, 256> walk() const {
        std::array<std::uint32_t, 256> cursor;
        std::copy(from.begin(), from.end() - 1, cursor.begin());
        return cursor;
    }
};

// Whether a reference peak at `frame` meets a query peak that a line puts at `at`.
inline bool meets(double frame, double at) { return frame >= at - frameReach && frame <= at + frameReach; }

// The peaks and distinct frames of a query along one line.
struct Tally {
    int peaks = 0, frames = 0;
    std::int64_t last = -1;
    void add(std::uint32_t frame) {
        ++peaks;
        frames += std::int64_t(frame) != last;
        last = frame;
    }
};

// The query peaks met along each of a few lines (`starts[k] + scales[k]` x
// query frame), as `measure` counts them, and how many of them lie inside the
// reference along the first; a reference peak lies within `reach` of where
// the first puts a query peak whenever it meets that peak along any of them.
template <std::size_t N>
std::array<Tally, N> alongLines(const ReferenceBySteps& reference, const QueryPeaks& query,
                                std::uint32_t referenceFrames, double skewSteps, const std::array<double, N>& starts,
                                const std::array<double, N>& scales, double reach, int& inside) {
    static_assert(N <= 32);
    std::array<Tally, N> tally;
    auto cursor = reference.walk();
    for (std::size_t i = 0; i < query.frames.size(); ++i) {
        std::array<double, N> at;
        std::uint32_t placed = 0;  // lines that put the peak inside the reference
        for (std::size_t k = 0; k < N; ++k) {
            at[k] = starts[k] + scales[k] * query.frames[i];
            placed |= std::uint32_t(at[k] >= 0 && at[k] < referenceFrames) << k;
        }
        inside += int(placed & 1);
        if (!placed)
            continue;
        std::uint32_t hits = 0;
        reference.near(query.steps[i] - skewSteps, at[0], reach, cursor, [&](double frame) {
            for (std::size_t k = 0; k < N; ++k)
                hits |= std::uint32_t(meets(frame, at[k])) << k;
        });
        for (hits &= placed; hits; hits &= hits - 1)
            tally[std::size_t(std::countr_zero(hits))].add(query.frames[i]);
    }
    return tally;
}

// The most distinct query frames whose peaks meet a reference peak along any
// moved copy of the line `place` draws, each copy counted as a line of its
// own, all in one walk: a pair of peaks counts only for the copy its distance
// along the line names (`movedOfDistance`).
template <class Place>
int movedFrames(const ReferenceBySteps& reference, const QueryPeaks& query, std::uint32_t referenceFrames,
                double skewSteps, const Place& place) {
    auto cursor = reference.walk();
    std::array<Tally, movedCount> tally;
    for (std::size_t i = 0; i < query.frames.size(); ++i) {
        const double at = place(query.frames[i]);
        std::uint32_t hits = 0;
        reference.near(query.steps[i] - skewSteps, at, movedReach, cursor, [&](double frame) {
            // Rounded by conversion: the distance plus `movedReach` is not negative.
            const int j = movedOfDistance[std::size_t(frame - at + (movedReach + 0.5))];
            if (j < 0)
                return;
            // As the copy's own count would judge the pair.
            const double moved = at + movedShift(std::size_t(j));
            if (moved >= 0 && moved < referenceFrames && meets(frame, moved))
                hits |= std::uint32_t(1) << j;
        });
        for (; hits; hits &= hits - 1)
            tally[std::size_t(std::countr_zero(hits))].add(query.frames[i]);
    }
    int most = 0;
    for (const Tally& t : tally)
        most = std::max(most, t.frames);
    return most;
}

// The moved copies reach this far along the reference beyond a line's own
// peaks, and the nudged tempos below a little further.
constexpr double copiesReach = frameReach + controlReach + 2;

// Gathers the reference peaks from `reach` before the line's place of the
// query's first peak to `reach` after its last, by pitch step.
const ReferenceBySteps& gathered(const ReferencePeaks& reference, const QueryPeaks& query, const Line& line,
                                 double reach, std::vector<ReferencePeaks::Coded>& scratch) {
    const double first = line.refFrameAtStart + line.scale * query.frames.front();
    const double last = line.refFrameAtStart + line.scale * query.frames.back();
    reference.collect(line.ref, std::int64_t(std::floor(first - reach)), std::int64_t(std::ceil(last + reach)),
                      scratch);
    thread_local ReferenceBySteps bySteps;
    bySteps.fill(scratch);
    return bySteps;
}

// Whether a line's moved copies are counted: only for a line that meets
// `controlsFrom` frames, when the query has that many.
bool countsCopies(const QueryPeaks& query, int frames, int controlsFrom) {
    return controlsFrom <= int(query.frames.size()) && frames >= controlsFrom;
}

// The middle of the query, about which a line's tempo is nudged.
double middleOf(const QueryPeaks& query) { return (query.frames.front() + query.frames.back()) / 2.0; }

// The most frames the line's moved copies meet, moved from the line at
// `scale` (its own tempo or a nudge of it) turned about the query's middle.
int copiesOf(const ReferenceBySteps& bySteps, std::uint32_t referenceFrames, const QueryPeaks& query,
             const Line& line, double scale) {
    const double start = line.refFrameAtStart - (scale - line.scale) * middleOf(query);
    return movedFrames(bySteps, query, referenceFrames, line.skewOctaves * ReferencePeaks::stepsPerOctave,
                       [&](std::uint32_t frame) { return start + scale * frame; });
}

// Query peaks met along `line`, and along its moved copies when the line
// meets them on at least `controlsFrom` frames.
Shared measure(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
               const Line& line, int controlsFrom, std::vector<ReferencePeaks::Coded>& scratch) {
    Shared out;
    if (query.frames.empty() || line.scale <= 0)
        return out;
    // The moved copies reach far along the reference; a line that cannot meet
    // `controlsFrom` frames (more than the query has) never counts them.
    const bool copies = controlsFrom <= int(query.frames.size());
    const ReferenceBySteps& bySteps =
        gathered(reference, query, line, copies ? copiesReach : frameReach + 2, scratch);
    const double skewSteps = line.skewOctaves * ReferencePeaks::stepsPerOctave;
    // A line fitted from few landmarks may be a little off in tempo (a
    // landmark's frames move by one when a neighbouring peak comes or goes):
    // turned about the query's middle by 0.3 %, its ends move by nearly 2
    // frames. The peaks are counted along whichever nearby tempo meets most of
    // them (the line's own unless another meets more), and its copies moved
    // from there.
    const double mid = middleOf(query);
    constexpr std::size_t tempos = 1 + std::size(tempoNudges);
    std::array<double, tempos> starts{line.refFrameAtStart}, scales{line.scale};
    double drift = 0;  // the furthest a nudged line puts a peak from the line's own place
    for (std::size_t k = 0; k < std::size(tempoNudges); ++k) {
        scales[k + 1] = line.scale + tempoNudges[k];
        starts[k + 1] = line.refFrameAtStart - tempoNudges[k] * mid;
        drift = std::max(drift, std::abs(tempoNudges[k]) * (mid - query.frames.front()));
    }
    const auto tally =
        alongLines(bySteps, query, referenceFrames, skewSteps, starts, scales, frameReach + drift + 1, out.inside);
    out.peaks = tally[0].peaks;
    out.frames = tally[0].frames;
    out.scale = line.scale;
    for (std::size_t k = 1; k < tempos; ++k)
        if (tally[k].frames > out.frames) {
            out.frames = tally[k].frames;
            out.peaks = tally[k].peaks;
            out.scale = scales[k];
        }
    if (countsCopies(query, out.frames, controlsFrom))
        out.chanceFrames = copiesOf(bySteps, referenceFrames, query, line, out.scale);
    return out;
}

}  // namespace

Shared shared(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
              const Line& line, std::vector<ReferencePeaks::Coded>& scratch, int controlsFrom) {
    return measure(reference, referenceFrames, query, line, controlsFrom, scratch);
}

Shared withCopies(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
                  const Line& line, const Shared& own, std::vector<ReferencePeaks::Coded>& scratch, int controlsFrom) {
    Shared out = own;
    // `scale` is 0 where `measure` counted nothing.
    if (own.scale <= 0 || !countsCopies(query, own.frames, controlsFrom))
        return out;
    out.chanceFrames =
        copiesOf(gathered(reference, query, line, copiesReach, scratch), referenceFrames, query, line, own.scale);
    return out;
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
