#include "signature/LineAgreement.h"

#include <algorithm>
#include <cmath>

namespace sonark::lineagreement {

namespace {

// A window's middle, seconds from its start (windows of 12 s).
constexpr double pivotSeconds = 6;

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

bool rivalled(const std::vector<Session::WeakLine>& lines, std::size_t i) {
    const MatchedMediaItem& line = lines[i].match;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const MatchedMediaItem& other = lines[k].match;
        if (k == i || other.score < rivalShare * line.score)
            continue;
        if (std::abs(other.predictedCurrentMatchOffset - line.predictedCurrentMatchOffset) > rivalSeconds ||
            other.properties != line.properties)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::optional<MatchedMediaItem>> confirmed(const std::vector<Window>& windows) {
    std::vector<std::optional<MatchedMediaItem>> out(windows.size());
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        if (!window.matches.empty())
            continue;
        const Session::WeakLine* best = nullptr;
        for (std::size_t i = 0; i < window.weak.size(); ++i) {
            const Session::WeakLine& line = window.weak[i];
            if (best && line.match.score <= best->match.score)
                continue;
            bool confirmedHere = false;
            auto lookAt = [&](const Window& other) {
                for (const MatchedMediaItem& match : other.matches)
                    confirmedHere |= agrees(line.match, window.start, match, other.start);
            };
            for (std::size_t k = w; k-- > 0 && window.start - windows[k].start <= reachSeconds;)
                lookAt(windows[k]);
            for (std::size_t k = w + 1; k < windows.size() && windows[k].start - window.start <= reachSeconds; ++k)
                lookAt(windows[k]);
            if (confirmedHere && !rivalled(window.weak, i))
                best = &line;
        }
        if (best)
            out[w] = best->match;
    }
    return out;
}

std::vector<std::optional<MatchedMediaItem>> shownByPeaks(const std::vector<Window>& windows,
                                                          const std::vector<std::optional<MatchedMediaItem>>& confirmed,
                                                          const MeasureLine& measure) {
    std::vector<std::optional<MatchedMediaItem>> out(windows.size());
    std::vector<MatchedMediaItem> lines;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Window& window = windows[w];
        if (!window.matches.empty() || (w < confirmed.size() && confirmed[w]))
            continue;
        // The lines the nearby matches predict, each once (a match in the
        // window before and one after put the reference at one place).
        lines.clear();
        auto predictFrom = [&](const Window& other) {
            for (const MatchedMediaItem& match : other.matches) {
                MatchedMediaItem line = match;
                // A match's line is surest about the middle of its window, and
                // its tempo errs by a few thousandths, which 12 s away puts
                // the line frames off: the tempo is taken on the nearer axis of
                // change (none, or speed as its pitch says) when within the
                // fit's error of it, and the line drawn from that middle.
                const double pitched = 1.0 + double(match.frequencySkew);
                double tempo = match.timeScale, nearest = changeTolerance;
                for (const double axis : {1.0, pitched})
                    if (const double off = std::abs(match.timeScale - axis); off <= nearest)
                        nearest = off, tempo = axis;
                const double middle = other.start + pivotSeconds;
                line.predictedCurrentMatchOffset = match.predictedCurrentMatchOffset + pivotSeconds * match.timeScale +
                                                   (window.start - middle) * tempo;
                line.timeScale = tempo;
                line.score = 0;
                const bool known = std::any_of(lines.begin(), lines.end(), [&](const MatchedMediaItem& l) {
                    return agrees(line, window.start, l, window.start);
                });
                if (!known)
                    lines.push_back(std::move(line));
            }
        };
        for (std::size_t k = w; k-- > 0 && window.start - windows[k].start <= reachSeconds;)
            predictFrom(windows[k]);
        for (std::size_t k = w + 1; k < windows.size() && windows[k].start - window.start <= reachSeconds; ++k)
            predictFrom(windows[k]);
        const MatchedMediaItem* shown = nullptr;
        bool ambiguous = false;
        int excess = 0;
        for (const MatchedMediaItem& line : lines) {
            // A weak line of the window at the predicted place that a rival
            // of nearly its landmarks kept from being confirmed stays so.
            bool refused = false;
            for (std::size_t i = 0; i < window.weak.size(); ++i)
                refused |= agrees(window.weak[i].match, window.start, line, window.start) && rivalled(window.weak, i);
            if (refused) {
                ambiguous = true;
                continue;
            }
            const auto peaks = measure(w, line);
            if (!peaks || peaks->frames < predictedFrames || peaks->frames - peaks->chanceFrames < predictedExcess)
                continue;
            ambiguous |= shown != nullptr;
            shown = &line;
            excess = peaks->frames - peaks->chanceFrames;
        }
        if (!shown || ambiguous)
            continue;
        // A match at a wrong place of a looping track predicts that place in
        // its neighbours too, where the loop's passage may show as well as
        // the right one: the window's own weak lines elsewhere (another
        // reference, or this one further away than the loop's copies reach)
        // are rivals by their peaks.
        const bool rivalled = std::any_of(window.weak.begin(), window.weak.end(), [&](const Session::WeakLine& weak) {
            const MatchedMediaItem& line = weak.match;
            if (line.properties == shown->properties &&
                std::abs(line.predictedCurrentMatchOffset - shown->predictedCurrentMatchOffset) <= rivalSeconds)
                return false;
            const auto peaks = measure(w, line);
            return peaks && peaks->frames - peaks->chanceFrames >= predictedRivalShare * excess;
        });
        if (!rivalled)
            out[w] = *shown;
    }
    return out;
}

}  // namespace sonark::lineagreement
