#include "signature/LineAgreement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace sonark::lineagreement {

namespace {

// Windows are 12 s long; their middle lies this far from their start.
constexpr double windowSeconds = 12;
constexpr double pivotSeconds = windowSeconds / 2;

// Whether `match`, heard in a window starting at `matchStart`, puts its
// reference where `line` of the window at `lineStart` does.
bool agrees(const MatchedMediaItem& line, double lineStart, const MatchedMediaItem& match, double matchStart) {
    if (std::abs(line.timeScale - match.timeScale) > changeTolerance ||
        std::abs(line.frequencySkew - match.frequencySkew) > changeTolerance)
        return false;
    const double expected = match.predictedCurrentMatchOffset + (lineStart - matchStart) * match.timeScale;
    return std::abs(line.predictedCurrentMatchOffset - expected) <= offsetSeconds &&
           line.properties == match.properties;
}

// Whether `other`, heard in a window starting at `otherStart`, puts the
// recording where `line` of the window at `lineStart` does, on the
// recording's own time line and at its own tempo: windows in turn may show
// one place through two copies of it (a semitone down through the copy a
// semitone down, and through the recording as it is).
bool agreesOnRecording(const MatchedMediaItem& line, double lineStart, const MatchedMediaItem& other,
                       double otherStart) {
    if (line.properties == other.properties)
        return agrees(line, lineStart, other, otherStart);
    const double lineRate = line.properties.number(MediaItem::rateKey).value_or(1.0);
    const double otherRate = other.properties.number(MediaItem::rateKey).value_or(1.0);
    return std::abs(line.timeScale * lineRate - other.timeScale * otherRate) <= changeTolerance &&
           onePlace(line.properties, line.predictedCurrentMatchOffset, other.properties,
                    other.predictedCurrentMatchOffset + (lineStart - otherStart) * other.timeScale, offsetSeconds);
}

// Lines of another recording, or of one recording further apart than a
// line's offset errs, are rivals; its own copies at the same place are not.
bool elsewhere(const MatchedMediaItem& a, const MatchedMediaItem& b) {
    return !onePlace(a.properties, a.predictedCurrentMatchOffset, b.properties, b.predictedCurrentMatchOffset,
                     rivalSeconds);
}

// Whether `other`, a weak line of the same window, rivals `line`.
bool rivals(const MatchedMediaItem& other, const MatchedMediaItem& line) {
    return other.score >= rivalShare * line.score && elsewhere(other, line);
}

bool rivalled(const std::vector<Session::WeakLine>& lines, std::size_t i) {
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (k != i && rivals(lines[k].match, lines[i].match))
            return true;
    return false;
}

// The windows other than `w` that start within `reachSeconds` of it, nearest
// first on each side (those before, then those after).
std::vector<std::size_t> nearby(const std::vector<Window>& windows, std::size_t w) {
    std::vector<std::size_t> near;
    for (std::size_t k = w; k-- > 0 && windows[w].start - windows[k].start <= reachSeconds;)
        near.push_back(k);
    for (std::size_t k = w + 1; k < windows.size() && windows[k].start - windows[w].start <= reachSeconds; ++k)
        near.push_back(k);
    return near;
}

// Whether a match of one of the windows `near` puts its reference where
// `line` of window `w` does.
bool agreedNearby(const std::vector<Window>& windows, std::size_t w, const std::vector<std::size_t>& near,
                  const MatchedMediaItem& line) {
    return std::any_of(near.begin(), near.end(), [&](std::size_t k) {
        return std::any_of(windows[k].matches.begin(), windows[k].matches.end(), [&](const MatchedMediaItem& m) {
            return agrees(line, windows[w].start, m, windows[k].start);
        });
    });
}

// Of one recording's lines at several places of window `w` (a loop, a
// repeated passage), the one a match of a nearby window (`near`) puts it at:
// the windows of a video hear one place of it in turn. None when no match or
// more than one place agrees.
const MatchedMediaItem* ownPlaceHeard(const std::vector<Window>& windows, std::size_t w,
                                      const std::vector<std::size_t>& near,
                                      const std::vector<const MatchedMediaItem*>& places) {
    const MatchedMediaItem* heard = nullptr;
    for (const MatchedMediaItem* place : places) {
        if (!agreedNearby(windows, w, near, *place))
            continue;
        if (heard && elsewhere(*place, *heard))
            return nullptr;
        if (!heard)
            heard = place;
    }
    return heard;
}

// Whether weak line i of window `w` stands against its rivals (`rivalled`):
// none, or only its own recording at other places, with the line the one of
// them a nearby match puts it at (`ownPlaceHeard`).
bool standsAgainstRivals(const std::vector<Window>& windows, std::size_t w, const std::vector<std::size_t>& near,
                         std::size_t i) {
    const std::vector<Session::WeakLine>& lines = windows[w].weak;
    const MatchedMediaItem& line = lines[i].match;
    std::vector<const MatchedMediaItem*> places{&line};
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k == i || !rivals(lines[k].match, line))
            continue;
        if (!sameRecording(lines[k].match.properties, line.properties))
            return false;
        places.push_back(&lines[k].match);
    }
    return places.size() == 1 || ownPlaceHeard(windows, w, near, places) == &line;
}

}  // namespace

bool atRecordingTempo(const MatchedMediaItem& line) {
    const double rate = line.properties.number(MediaItem::rateKey).value_or(1.0);
    return std::abs(line.timeScale * rate - 1.0) <= changeTolerance;
}

std::vector<std::optional<MatchedMediaItem>> confirmed(const std::vector<Window>& windows) {
    std::vector<std::optional<MatchedMediaItem>> out(windows.size());
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        if (!window.matches.empty())
            continue;
        const Session::WeakLine* best = nullptr;
        const std::vector<std::size_t> near = nearby(windows, w);
        for (std::size_t i = 0; i < window.weak.size(); ++i) {
            const Session::WeakLine& line = window.weak[i];
            if (best && line.match.score <= best->match.score)
                continue;
            if (agreedNearby(windows, w, near, line.match) && standsAgainstRivals(windows, w, near, i))
                best = &line;
        }
        if (best)
            out[w] = best->match;
    }
    return out;
}

namespace {

// The line `source`, heard in the window starting at `from`, draws at `to`. A
// line is surest about the middle of its window, and its tempo errs by a few
// thousandths, which 12 s away puts it frames off: the tempo is taken on the
// nearer axis of change (none, or speed as its pitch says) when within the
// fit's error of it, else at the recording's own tempo when that close, and
// the line drawn from that middle. A line off both
// axes predicts nothing: a stretch of tempo alone is as often a tempo fitted
// wrong (a beat lines up at several) as a change of the sound, and drawn 12 s
// on, a wrong tempo puts the line seconds off.
// The tempo of the axis of change (none, or speed as its pitch says) that a
// line's fitted tempo lies nearer, within `changeTolerance`; none off both.
std::optional<double> axisTempo(const MatchedMediaItem& line) {
    const double pitched = 1.0 + double(line.frequencySkew);
    std::optional<double> tempo;
    double nearest = changeTolerance;
    for (const double axis : {1.0, pitched})
        if (const double off = std::abs(line.timeScale - axis); off <= nearest)
            nearest = off, tempo = axis;
    return tempo;
}

std::optional<MatchedMediaItem> predicted(const MatchedMediaItem& source, double from, double to) {
    MatchedMediaItem line = source;
    std::optional<double> axis = axisTempo(source);
    if (!axis && atRecordingTempo(source))
        axis = 1.0 / source.properties.number(MediaItem::rateKey).value_or(1.0);
    if (!axis)
        return std::nullopt;
    const double tempo = *axis;
    const double middle = from + pivotSeconds;
    line.predictedCurrentMatchOffset =
        source.predictedCurrentMatchOffset + pivotSeconds * source.timeScale + (to - middle) * tempo;
    line.timeScale = tempo;
    line.score = 0;
    return line;
}

// Frames over chance of peaks met along a line; none when not measured.
std::optional<int> excessOf(const std::optional<Session::LinePeaks>& peaks) {
    if (!peaks)
        return std::nullopt;
    return peaks->frames - peaks->chanceFrames;
}

// Whether a window's peaks show a line predicted there.
bool showsPredicted(const std::optional<Session::LinePeaks>& peaks) {
    return peaks && peaks->frames >= predictedFrames && peaks->frames - peaks->chanceFrames >= predictedExcess;
}

// A match at a wrong place of a looping track predicts that place in its
// neighbours too, where the loop's passage may show as well as the right one:
// the window's own weak lines elsewhere (another reference, or this one
// further away than the loop's copies reach) are rivals of a line shown at
// `excess` over chance by their peaks (`weakExcess` of weak line i).
bool rivalledByWeakLines(const Window& window, const MatchedMediaItem& line, int excess,
                         const std::function<std::optional<int>(std::size_t)>& weakExcess) {
    for (std::size_t i = 0; i < window.weak.size(); ++i)
        if (elsewhere(window.weak[i].match, line))
            if (const auto e = weakExcess(i); e && *e >= predictedRivalShare * excess)
                return true;
    return false;
}

// Whether a window's peaks show a line a little: enough to count with another
// window's (`pairedWindowFrames`, `pairedWindowExcess`).
bool showsALittle(const std::optional<Session::LinePeaks>& peaks) {
    return peaks && peaks->frames >= pairedWindowFrames && peaks->frames - peaks->chanceFrames >= pairedWindowExcess;
}

// Whether two windows start one window's length apart: they share no sound.
bool windowApart(const Window& a, const Window& b) {
    return std::abs(std::abs(b.start - a.start) - windowSeconds) <= 1e-6;
}

// Of the lines predicted for window `w`, the one its peaks show, unless two
// are shown or a rival stands (see `shownByPeaks`). `weakExcess` gives the
// excess of the window's weak line i, measured once for all the lines tried.
// `decided` tells whether any was shown or refused for a rival.
std::optional<MatchedMediaItem> showOne(const Window& window, std::size_t w, const std::vector<MatchedMediaItem>& lines,
                                        const MeasureLine& measure,
                                        const std::function<std::optional<int>(std::size_t)>& weakExcess,
                                        bool& decided, std::vector<std::optional<Session::LinePeaks>>& measured) {
    const MatchedMediaItem* shown = nullptr;
    bool ambiguous = false;
    int excess = 0;
    measured.assign(lines.size(), std::nullopt);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const MatchedMediaItem& line = lines[l];
        // A weak line of the window at the predicted place that a rival of
        // nearly its landmarks kept from being confirmed stays so.
        bool refused = false;
        for (std::size_t i = 0; i < window.weak.size(); ++i)
            refused |= agrees(window.weak[i].match, window.start, line, window.start) && rivalled(window.weak, i);
        if (refused) {
            ambiguous = true;
            continue;
        }
        const auto& peaks = measured[l] = measure(w, line);
        if (!showsPredicted(peaks))
            continue;
        ambiguous |= shown != nullptr;
        shown = &line;
        excess = peaks->frames - peaks->chanceFrames;
    }
    decided = shown || ambiguous;
    if (!shown || ambiguous || rivalledByWeakLines(window, *shown, excess, weakExcess))
        return std::nullopt;
    return *shown;
}

}  // namespace

std::vector<std::optional<MatchedMediaItem>> shownByPeaks(const std::vector<Window>& windows,
                                                          const std::vector<std::optional<MatchedMediaItem>>& confirmed,
                                                          const MeasureLine& measure) {
    std::vector<std::optional<MatchedMediaItem>> out(windows.size());
    // The peaks' excess over chance of each window's weak lines, measured once
    // when first asked for (as a source for other windows, or as a rival in
    // its own).
    std::vector<std::vector<std::optional<int>>> weakExcess(windows.size());
    std::vector<std::vector<char>> weakMeasured(windows.size());
    auto excessOfWeak = [&](std::size_t k, std::size_t i) {
        if (weakMeasured[k].empty()) {
            weakMeasured[k].assign(windows[k].weak.size(), 0);
            weakExcess[k].resize(windows[k].weak.size());
        }
        if (!weakMeasured[k][i]) {
            weakMeasured[k][i] = 1;
            weakExcess[k][i] = excessOf(measure(k, windows[k].weak[i].match));
        }
        return weakExcess[k][i];
    };
    // A weak line that its own window's peaks show, with no rival there.
    auto sourceShown = [&](std::size_t k, std::size_t i) {
        const auto e = excessOfWeak(k, i);
        if (!e || *e < weakSourceExcess)
            return false;
        const auto& weak = windows[k].weak;
        for (std::size_t j = 0; j < weak.size(); ++j)
            if (j != i && elsewhere(weak[j].match, weak[i].match)) {
                const auto r = excessOfWeak(k, j);
                if (r && *r >= predictedRivalShare * *e)
                    return false;
            }
        return true;
    };
    std::vector<MatchedMediaItem> lines;
    // The peaks along each of `lines` that `showOne` measured.
    std::vector<std::optional<Session::LinePeaks>> measured;
    // Each line a shown weak line predicts, with that weak line (its window
    // and index) and, when it is one of `lines` itself, its place there.
    struct Source {
        MatchedMediaItem line;
        std::size_t window, weak;
        std::optional<std::size_t> inLines;
    };
    std::vector<Source> sources;
    // The line's place in `lines` when it is added, none when one there agrees.
    auto add = [&](std::optional<MatchedMediaItem> line, double at) -> std::optional<std::size_t> {
        if (!line)
            return std::nullopt;
        const bool known = std::any_of(lines.begin(), lines.end(),
                                       [&](const MatchedMediaItem& l) { return agrees(*line, at, l, at); });
        if (known)
            return std::nullopt;
        lines.push_back(std::move(*line));
        return lines.size() - 1;
    };
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        if (!window.matches.empty() || (w < confirmed.size() && confirmed[w]))
            continue;
        const std::vector<std::size_t> near = nearby(windows, w);
        // The lines the nearby matches predict, each once (a match in the
        // window before and one after put the reference at one place).
        lines.clear();
        for (const std::size_t k : near)
            for (const MatchedMediaItem& match : windows[k].matches)
                add(predicted(match, windows[k].start, window.start), window.start);
        const auto weakExcess = [&](std::size_t i) { return excessOfWeak(w, i); };
        bool decided = false;
        out[w] = showOne(window, w, lines, measure, weakExcess, decided, measured);
        if (decided)
            continue;
        // Then those of the weak lines that their own windows' peaks show,
        // from windows that share no sound with this one (a chance line made
        // of the sound two windows share would show in both).
        lines.clear();
        sources.clear();
        for (const std::size_t k : near) {
            if (std::abs(windows[k].start - window.start) < windowSeconds - 1e-6)
                continue;
            for (std::size_t i = 0; i < windows[k].weak.size(); ++i)
                if (sourceShown(k, i))
                    if (std::optional<MatchedMediaItem> line =
                            predicted(windows[k].weak[i].match, windows[k].start, window.start)) {
                        sources.push_back({*line, k, i, std::nullopt});
                        sources.back().inLines = add(std::move(line), window.start);
                    }
        }
        out[w] = showOne(window, w, lines, measure, weakExcess, decided, measured);
        if (decided)
            continue;
        // Failing that, the line such a weak line predicts that the window's
        // peaks show a little, when the two windows' excess comes to
        // `pairedWeakExcess` together: one line, with no rival among the
        // window's own weak lines.
        struct Together {
            MatchedMediaItem line;
            int sum, own;
        };
        std::vector<Together> shown;
        // Undecided, `showOne` measured every one of `lines`; a line that only
        // agrees with one of them is measured here.
        for (Source& source : sources) {
            const std::optional<Session::LinePeaks> peaks =
                source.inLines ? measured[*source.inLines] : measure(w, source.line);
            if (!showsALittle(peaks))
                continue;
            const int own = *excessOf(peaks), together = own + *excessOfWeak(source.window, source.weak);
            if (together >= pairedWeakExcess)
                shown.push_back({std::move(source.line), together, own});
        }
        if (shown.empty())
            continue;
        const auto best = std::max_element(shown.begin(), shown.end(),
                                           [](const Together& a, const Together& b) { return a.sum < b.sum; });
        const bool ambiguous = std::any_of(shown.begin(), shown.end(), [&](const Together& t) {
            return !agrees(t.line, window.start, best->line, window.start);
        });
        if (!ambiguous && !rivalledByWeakLines(window, best->line, best->own, weakExcess))
            out[w] = best->line;
    }
    return out;
}

namespace {

// Of the lines window `w`'s regions showed too little to count alone, the
// one a window 12 s away without a match of its own shows too, with
// `pairedLineExcess` frames over chance in the two together and, in each,
// `pairedWindowExcess` over chance on `pairedWindowFrames` or more, when no
// line elsewhere in `w` shows `predictedRivalShare` of its own excess.
std::optional<MatchedMediaItem> shownWithPartner(const std::vector<Window>& windows, std::size_t w,
                                                 const std::vector<Session::WeakLine>& lines,
                                                 const MeasureLine& measureLine) {
    const auto excess = [](const Session::WeakLine& l) { return l.frames - l.chanceFrames; };
    const Session::WeakLine* best = nullptr;
    int bestTogether = 0;
    const std::vector<std::size_t> near = nearby(windows, w);
    for (const Session::WeakLine& line : lines) {
        if (!showsALittle(Session::LinePeaks{line.frames, line.chanceFrames}) || !axisTempo(line.match))
            continue;
        for (const std::size_t k : near) {
            if (!windowApart(windows[w], windows[k]) || !windows[k].matches.empty())
                continue;
            const std::optional<MatchedMediaItem> there = predicted(line.match, windows[w].start, windows[k].start);
            if (!there)
                continue;
            const std::optional<Session::LinePeaks> peaks = measureLine(k, *there);
            if (!showsALittle(peaks))
                continue;
            if (const int together = excess(line) + *excessOf(peaks); together > bestTogether)
                best = &line, bestTogether = together;
        }
    }
    if (!best || bestTogether < pairedLineExcess)
        return std::nullopt;
    for (const Session::WeakLine& other : lines)
        if (&other != best && elsewhere(other.match, best->match) &&
            excess(other) >= predictedRivalShare * excess(*best))
            return std::nullopt;
    return best->match;
}

}  // namespace

std::vector<std::optional<MatchedMediaItem>> shownThroughLeads(
    const std::vector<Window>& windows, const MeasureLeads& measure,
    std::vector<std::optional<MatchedMediaItem>>* leftAmongOwnPlaces, const MeasureLine& measureLine) {
    std::vector<std::optional<MatchedMediaItem>> out(windows.size());
    if (leftAmongOwnPlaces)
        leftAmongOwnPlaces->assign(windows.size(), std::nullopt);
    auto byPlace = [](const Session::Lead& a, const Session::Lead& b) {
        return a.ref != b.ref ? a.ref < b.ref : a.cell < b.cell;
    };
    // Each window's regions by reference and cell, to find a partner's.
    std::vector<std::vector<Session::Lead>> sorted(windows.size());
    for (std::size_t k = 0; k < windows.size(); ++k) {
        sorted[k] = windows[k].leads;
        std::sort(sorted[k].begin(), sorted[k].end(), byPlace);
    }
    struct Paired {
        std::uint32_t votes;
        Session::Lead lead;
    };
    std::vector<Paired> paired;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        if (!window.matches.empty() || window.leads.empty())
            continue;
        paired.clear();
        for (std::size_t k = 0; k < windows.size(); ++k) {
            if (!windowApart(window, windows[k]))
                continue;
            const double apart = windows[k].start - window.start;
            // A second of offset a cell: the line moves 12 cells in 12 s (a
            // tempo change within the search, under one more).
            const auto shift = std::int64_t(std::lround(apart));
            for (const Session::Lead& a : window.leads) {
                const std::int64_t at = std::int64_t(a.cell) + shift;
                if (at < 1)
                    continue;
                auto it = std::lower_bound(sorted[k].begin(), sorted[k].end(),
                                           Session::Lead{a.ref, std::uint32_t(at - 1), 0}, byPlace);
                std::uint32_t most = 0;
                for (; it != sorted[k].end() && it->ref == a.ref && std::int64_t(it->cell) <= at + 1; ++it)
                    most = std::max(most, it->votes);
                if (most > 0 && a.votes + most >= leastPairedVotes)
                    paired.push_back({a.votes + most, a});
            }
        }
        std::stable_sort(paired.begin(), paired.end(), [](const Paired& x, const Paired& y) { return x.votes > y.votes; });
        // At most `leadsPerReference` regions a reference are looked
        // through: among thousands of references a few draw votes at every
        // place of every window (dense recordings), pair with themselves 12 s
        // on at many places and would otherwise take every place looked at.
        // The further places a reference holds among the strongest
        // `leadsLooked` are looked through only as the rivals of a line of
        // its recording.
        const auto sameRegion = [](const Session::Lead& a, const Session::Lead& b) {
            return a.ref == b.ref && (a.cell > b.cell ? a.cell - b.cell : b.cell - a.cell) <= 1;
        };
        std::vector<Session::Lead> regions, strongest, others;
        for (const Paired& p : paired) {
            const auto near = [&](const Session::Lead& r) { return sameRegion(r, p.lead); };
            const bool strong = strongest.size() < leadsLooked && std::none_of(strongest.begin(), strongest.end(), near);
            if (strong)
                strongest.push_back(p.lead);
            const auto held = std::count_if(regions.begin(), regions.end(),
                                            [&](const Session::Lead& r) { return r.ref == p.lead.ref; });
            if (regions.size() < leadsLooked && std::size_t(held) < leadsPerReference &&
                std::none_of(regions.begin(), regions.end(), near))
                regions.push_back(p.lead);
            else if (strong)
                others.push_back(p.lead);
        }
        if (regions.empty())
            continue;
        const std::vector<Session::WeakLine> lines = measure(w, regions);
        // Lines at the further places of the references looked through,
        // measured once a line shows: those of its own recording (a loop, a
        // repeated passage) are its rivals as the lines looked through are.
        std::vector<Session::WeakLine> places;
        auto excess = [](const Session::WeakLine& l) { return l.frames - l.chanceFrames; };
        // The place a line shown is left at among its recording's, if any.
        std::optional<MatchedMediaItem> left;
        // The line of most excess that `shows` lets count, unless a line
        // elsewhere shows `predictedRivalShare` of that; `found` tells whether
        // any was let count. When every rival is the shown line's own
        // recording at another place, the one place that a nearby window's
        // match puts it at (`ownPlaceHeard`) is the line; with none, the
        // place of them its peaks show best is `left`.
        auto shownOf = [&](const std::function<bool(const Session::WeakLine&)>& shows, bool& found)
            -> std::optional<MatchedMediaItem> {
            const Session::WeakLine* shown = nullptr;
            for (const Session::WeakLine& line : lines)
                if (line.frames >= predictedFrames && shows(line) && (!shown || excess(line) > excess(*shown)))
                    shown = &line;
            found = shown != nullptr;
            if (!shown)
                return std::nullopt;
            const auto rival = [&](const Session::WeakLine& l) {
                return elsewhere(l.match, shown->match) && excess(l) >= predictedRivalShare * excess(*shown);
            };
            const auto own = [&](const Session::WeakLine& l) {
                return sameRecording(l.match.properties, shown->match.properties);
            };
            // Rivals of its own recording leave the place heard in question
            // among those of them a line could itself show.
            std::vector<const MatchedMediaItem*> ownPlaces{&shown->match};
            // Of those places, the one its peaks show best.
            const Session::WeakLine* best = shown;
            bool anyRival = false, otherRival = false;
            auto weigh = [&](const Session::WeakLine& l, bool ownOnly) {
                if (!rival(l) || (ownOnly && !own(l)))
                    return;
                anyRival = true;
                if (!own(l))
                    otherRival = true;
                else if (l.frames >= predictedFrames && shows(l)) {
                    ownPlaces.push_back(&l.match);
                    if (excess(l) > excess(*best))
                        best = &l;
                }
            };
            for (const Session::WeakLine& l : lines)
                weigh(l, false);
            for (const Session::WeakLine& l : places)
                weigh(l, true);
            if (!anyRival)
                return shown->match;
            if (otherRival)
                return std::nullopt;
            if (const MatchedMediaItem* heard = ownPlaceHeard(windows, w, nearby(windows, w), ownPlaces))
                return *heard;
            left = best->match;
            return std::nullopt;
        };
        // A line through a copy at the copy's inverse tempo plays the
        // recording as it is, off the copy's own axes: it counts at more
        // frames over chance. Returns whether any line was let count.
        const auto decide = [&] {
            bool found = false;
            left.reset();
            out[w] = shownOf(
                [&](const Session::WeakLine& l) { return excess(l) >= predictedExcess && axisTempo(l.match); }, found);
            if (!found)
                out[w] = shownOf([&](const Session::WeakLine& l) {
                    return excess(l) >= recordingTempoExcess && atRecordingTempo(l.match);
                }, found);
            return found;
        };
        const bool anyShown = decide();
        if (anyShown && !others.empty()) {
            places = measure(w, others);
            decide();
        }
        if (!anyShown && measureLine)
            out[w] = shownWithPartner(windows, w, lines, measureLine);
        if (leftAmongOwnPlaces)
            (*leftAmongOwnPlaces)[w] = std::move(left);
    }
    return out;
}

std::size_t glanceLineFrom(const std::vector<std::vector<Session::Lead>>& glances, std::size_t k, double hopSeconds,
                           std::uint32_t neighbourVotes) {
    if (k >= glances.size())
        return 0;
    const auto line = [&](std::size_t d) {
        const std::uint32_t least = d == 1 ? std::max(glanceVotes, neighbourVotes) : glanceVotes;
        const auto strong = [least](const Session::Lead& l) { return l.votes >= least; };
        for (const Session::Lead& a : glances[k - d]) {
            if (!strong(a))
                continue;
            // Cells are of 1 s of the reference.
            const auto moved = std::lround(double(a.cell) + hopSeconds * double(d));
            for (const Session::Lead& b : glances[k])
                if (b.ref == a.ref && strong(b) && std::abs(long(b.cell) - moved) <= 1)
                    return true;
        }
        return false;
    };
    for (std::size_t d = std::min(std::size_t(glanceReach), k); d >= 1; --d)
        if (line(d))
            return d;
    return 0;
}

std::vector<std::optional<MatchedMediaItem>> agreedAmongOwnPlaces(const std::vector<Window>& windows) {
    // Each window's lines so left.
    std::vector<std::vector<const MatchedMediaItem*>> left(windows.size());
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        if (!window.matches.empty())
            continue;
        for (const Session::WeakLine& line : window.weak) {
            if (!line.amongOwnPlaces)
                continue;
            const auto otherRival = [&](const Session::WeakLine& o) {
                return !sameRecording(o.match.properties, line.match.properties) && rivals(o.match, line.match);
            };
            if (std::none_of(window.weak.begin(), window.weak.end(), otherRival))
                left[w].push_back(&line.match);
        }
        for (const MatchedMediaItem& line : window.leftAmongOwnPlaces)
            left[w].push_back(&line);
    }
    std::vector<std::optional<MatchedMediaItem>> out(windows.size());
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const MatchedMediaItem* heard = nullptr;
        const std::vector<std::size_t> near = left[w].empty() ? std::vector<std::size_t>{} : nearby(windows, w);
        for (const MatchedMediaItem* line : left[w]) {
            const bool agreed = std::any_of(near.begin(), near.end(), [&](std::size_t k) {
                return std::any_of(left[k].begin(), left[k].end(), [&](const MatchedMediaItem* other) {
                    return agreesOnRecording(*line, windows[w].start, *other, windows[k].start);
                });
            });
            if (!agreed || (heard && !elsewhere(*line, *heard)))
                continue;
            if (heard) {
                heard = nullptr;
                break;
            }
            heard = line;
        }
        if (heard)
            out[w] = *heard;
    }
    return out;
}

void addAgreedLines(std::vector<Window>& windows, const MeasureLine& measure, const MeasureLeads& measureLeads) {
    if (measureLeads) {
        std::vector<std::optional<MatchedMediaItem>> left;
        const auto throughLeads = shownThroughLeads(windows, measureLeads, &left, measure);
        for (std::size_t w = 0; w < windows.size(); ++w) {
            if (throughLeads[w])
                windows[w].matches.push_back(*throughLeads[w]);
            if (left[w])
                windows[w].leftAmongOwnPlaces.push_back(std::move(*left[w]));
        }
    }
    const auto amongOwnPlaces = agreedAmongOwnPlaces(windows);
    for (std::size_t w = 0; w < windows.size(); ++w)
        if (amongOwnPlaces[w])
            windows[w].matches.push_back(*amongOwnPlaces[w]);
    const auto confirmedLines = confirmed(windows);
    const auto shown = shownByPeaks(windows, confirmedLines, measure);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (confirmedLines[w])
            windows[w].matches.push_back(*confirmedLines[w]);
        if (shown[w])
            windows[w].matches.push_back(*shown[w]);
    }
}

std::vector<std::vector<MatchedMediaItem>> otherPlaces(const std::vector<Window>& windows, const MeasureLine& measure,
                                                       const std::function<bool(const MatchedMediaItem&)>& wanted) {
    std::vector<std::vector<MatchedMediaItem>> out(windows.size());
    std::vector<MatchedMediaItem> lines;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        const std::vector<std::size_t> near = nearby(windows, w);
        lines.clear();
        for (const std::size_t k : near)
            for (const MatchedMediaItem& match : windows[k].matches) {
                if (match.score <= 0 || !wanted(match))
                    continue;
                const bool heard = std::any_of(window.matches.begin(), window.matches.end(),
                                               [&](const MatchedMediaItem& m) {
                                                   return sameRecording(m.properties, match.properties);
                                               });
                if (!heard)
                    continue;
                auto line = predicted(match, windows[k].start, window.start);
                if (!line)
                    continue;
                // Where the window already puts the recording, or a line
                // already tried does, there is nothing more to learn.
                auto samePlace = [&](const MatchedMediaItem& m) { return !elsewhere(m, *line); };
                if (std::any_of(window.matches.begin(), window.matches.end(), samePlace) ||
                    std::any_of(lines.begin(), lines.end(), samePlace))
                    continue;
                lines.push_back(std::move(*line));
            }
        for (const MatchedMediaItem& line : lines)
            if (showsPredicted(measure(w, line)))
                out[w].push_back(line);
    }
    return out;
}

}  // namespace sonark::lineagreement
