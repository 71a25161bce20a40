#include "copies/SoundShift.h"

#include "copies/WindowMatch.h"

#include <cmath>

namespace sonark::NearCopies {

namespace {

// Two shifts closer than this are one: a match's offset is exact to a few
// analysis frames, but the windows of a re-encode are cut at other samples.
constexpr double agreeWithin = 1.5;
// Below this length a video has at most four windows, too few to outvote
// a chance match, so every window asked must agree.
constexpr double shortVideo = 24.0;

}  // namespace

std::optional<double> soundShift(int windows, double duration, const AskProbe& ask) {
    if (windows <= 0)
        return std::nullopt;
    std::vector<std::vector<double>> lists;
    for (const int i : spreadIndices(windows)) {
        ProbeAnswer answer = ask(i);
        if (answer)
            lists.push_back(std::move(*answer));
    }
    const int asked = int(lists.size());

    std::vector<double> candidates;
    for (const auto& list : lists)
        candidates.insert(candidates.end(), list.begin(), list.end());
    if (candidates.empty())
        return std::nullopt;

    auto support = [&](double c) {
        int n = 0;
        for (const auto& list : lists) {
            for (const double o : list) {
                if (std::abs(o - c) <= agreeWithin) {
                    ++n;
                    break;
                }
            }
        }
        return n;
    };
    double best = candidates.front();
    int bestSupport = support(best);
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        const int s = support(candidates[k]);
        if (s > bestSupport) {
            best = candidates[k];
            bestSupport = s;
        }
    }

    int needed = 1;
    if (duration < shortVideo)
        needed = std::max(asked, 1);
    else
        needed = asked >= 3 ? 3 : std::max(asked, 1);
    if (bestSupport < needed)
        return std::nullopt;

    double sum = 0;
    int count = 0;
    for (const double c : candidates) {
        if (std::abs(c - best) <= agreeWithin) {
            sum += c;
            ++count;
        }
    }
    return sum / count;
}

std::optional<double> soundShift(const QList<QByteArray>& probes, const QList<QByteArray>& references,
                                 double duration) {
    if (probes.isEmpty() || references.isEmpty())
        return std::nullopt;
    WindowMatch match(references);
    if (match.references() == 0)
        return std::nullopt;
    return soundShift(int(probes.size()), duration, [&](int i) { return match.shifts(i, probes[i]); });
}

}  // namespace sonark::NearCopies
