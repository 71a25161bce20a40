#include "signature/LineAgreement.h"

#include <cmath>

namespace sonark::lineagreement {

namespace {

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

}  // namespace sonark::lineagreement
