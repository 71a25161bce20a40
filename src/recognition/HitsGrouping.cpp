#include "recognition/HitsGrouping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace sonark::Fingerprint {

namespace {

// Residual sums closer than this are equal: far below any real difference of
// seconds, far above the rounding of a few hundred additions.
constexpr double sumTolerance = 1e-9;
// Window starts closer than this are one point in time for a slope.
constexpr double sameTime = 0.001;
// Pair lines join observations at most this many windows (48 s) apart: far
// enough to bridge a few missed windows, near enough to keep the pairs few.
constexpr qint64 pairReach = 8;
// Beyond this many distinct windows (an hour of video) pair lines are tried
// only once an anchor line already holds 3 windows.
constexpr qint64 pairWindowCap = 600;
// A held stretch of the track spans at most this many seconds of track time:
// less than one 6 s hop, so a track that plays on leaves it within a window.
constexpr double heldSpan = 4.5;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double residual(const Observation& o, const Line& line) {
    return std::abs(o.trackTime - (line.rate * o.windowStart + line.offset));
}

double pitchFactor(const Observation& o) { return o.variantPitch * (1 + o.skew); }

double cost(const Observation& o, double rate, double pitch) {
    return std::abs(rate / o.variantRate - 1) + std::abs(pitchFactor(o) / pitch - 1);
}

struct Score {
    qint64 windows = 0;
    double residualSum = 0;
    qint64 firstWindow = std::numeric_limits<qint64>::max();
};

bool beats(const Score& a, const Score& b) {
    if (a.windows != b.windows)
        return a.windows > b.windows;
    if (a.residualSum < b.residualSum - sumTolerance)
        return true;
    if (std::abs(a.residualSum - b.residualSum) <= sumTolerance)
        return a.firstWindow < b.firstWindow;
    return false;
}

// Observations sorted by window and the distinct windows from each position on.
struct Sorted {
    std::vector<Observation> observations;
    std::vector<qint64> suffix;
};

// The score of a line; none when, with `needed` > 0, it can no longer reach
// `needed` windows (it cannot beat a best line of that many).
std::optional<Score> scoreLine(const Line& line, const Sorted& sorted, qint64 needed) {
    Score score;
    std::optional<qint64> lastWindow;
    double windowBest = 0;
    const auto& obs = sorted.observations;
    for (std::size_t k = 0; k < obs.size(); ++k) {
        const Observation& o = obs[k];
        const bool sameWindow = lastWindow && o.index == *lastWindow;
        if (!sameWindow && needed > 0 && score.windows + sorted.suffix[k] < needed)
            return std::nullopt;
        if (!isInlier(o, line))
            continue;
        const double r = residual(o, line);
        if (sameWindow) {
            windowBest = std::min(windowBest, r);
        } else {
            if (lastWindow)
                score.residualSum += windowBest;
            ++score.windows;
            windowBest = r;
            lastWindow = o.index;
            score.firstWindow = std::min(score.firstWindow, o.index);
        }
    }
    if (lastWindow)
        score.residualSum += windowBest;
    return score;
}

// The Theil-Sen line of all the observations when its rate is plausible.
std::optional<Line> plausibleFit(const std::vector<Observation>& observations) {
    const auto fitted = theilSenLine(observations);
    return fitted && isPlausible(fitted->rate) ? fitted : std::nullopt;
}

}  // namespace

bool isPlausible(double rate) { return rate > lowestRate && rate < highestRate; }

qint64 distinctWindows(const std::vector<Observation>& observations) {
    std::set<qint64> windows;
    for (const Observation& o : observations)
        windows.insert(o.index);
    return qint64(windows.size());
}

bool isInlier(const Observation& o, const Line& line) {
    return residual(o, line) <= inlierSeconds && std::abs(o.variantRate - line.rate) <= inlierRate;
}

bool hasAdjacentWindows(const QList<qint64>& windows) {
    for (qsizetype i = 0; i + 1 < windows.size(); ++i)
        if (windows[i + 1] == windows[i] + 1)
            return true;
    return false;
}

std::optional<Line> theilSenLine(const std::vector<Observation>& observations) {
    if (observations.empty())
        return std::nullopt;
    if (observations.size() == 1)
        return Line{1, observations[0].trackTime - observations[0].windowStart};
    std::vector<double> slopes;
    for (std::size_t i = 0; i < observations.size(); ++i)
        for (std::size_t j = i + 1; j < observations.size(); ++j) {
            const double dx = observations[j].windowStart - observations[i].windowStart;
            if (std::abs(dx) > sameTime)
                slopes.push_back((observations[j].trackTime - observations[i].trackTime) / dx);
        }
    const double rate = slopes.empty() ? 1.0 : median(std::move(slopes));
    std::vector<double> intercepts;
    intercepts.reserve(observations.size());
    for (const Observation& o : observations)
        intercepts.push_back(o.trackTime - rate * o.windowStart);
    return Line{rate, median(std::move(intercepts))};
}

std::optional<Line> consensusLine(const std::vector<Observation>& observations, const std::optional<Line>& initial) {
    Sorted sorted{observations, {}};
    auto& obs = sorted.observations;
    std::stable_sort(obs.begin(), obs.end(), [](const Observation& a, const Observation& b) {
        if (a.index != b.index) return a.index < b.index;
        const Copy ca = a.copy(), cb = b.copy();
        if (ca != cb) return ca < cb;
        if (a.trackTime != b.trackTime) return a.trackTime < b.trackTime;
        return a.skew < b.skew;
    });
    sorted.suffix.assign(obs.size() + 1, 0);
    for (std::size_t k = obs.size(); k-- > 0;)
        sorted.suffix[k] = sorted.suffix[k + 1] + ((k + 1 < obs.size() && obs[k + 1].index == obs[k].index) ? 0 : 1);

    std::optional<Line> best;
    Score bestScore;
    bool bestIsInitial = false;
    if (initial) {
        if (const auto s = scoreLine(*initial, sorted, 0); s && s->windows >= 1) {
            best = initial;
            bestScore = *s;
            bestIsInitial = true;
        }
    }
    auto consider = [&](const Line& line) {
        const auto s = scoreLine(line, sorted, best ? std::max<qint64>(1, bestScore.windows) : 0);
        if (!s || s->windows == 0)
            return;
        if (!best || beats(*s, bestScore)) {
            best = line;
            bestScore = *s;
            bestIsInitial = false;
        }
    };
    for (const Observation& o : obs) {
        if (best && isInlier(o, *best))
            continue;
        consider(Line{o.variantRate, o.trackTime - o.variantRate * o.windowStart});
    }
    if (distinctWindows(obs) <= pairWindowCap || (best && bestScore.windows >= 3)) {
        for (std::size_t i = 0; i < obs.size(); ++i) {
            const bool iFitted = best && isInlier(obs[i], *best);
            for (std::size_t j = i + 1; j < obs.size() && obs[j].index - obs[i].index <= pairReach; ++j) {
                if (obs[j].index == obs[i].index)
                    continue;
                if (iFitted && best && isInlier(obs[j], *best))
                    continue;
                const double rate = (obs[j].trackTime - obs[i].trackTime) / (obs[j].windowStart - obs[i].windowStart);
                if (!isPlausible(rate))
                    continue;
                consider(Line{rate, obs[i].trackTime - rate * obs[i].windowStart});
            }
        }
    }
    if (!best || bestScore.windows < 2)
        return std::nullopt;
    if (bestIsInitial && std::all_of(obs.begin(), obs.end(), [&](const Observation& o) { return isInlier(o, *best); }))
        return best;

    std::map<qint64, Observation> perWindow;
    for (const Observation& o : obs) {
        if (!isInlier(o, *best))
            continue;
        const auto it = perWindow.find(o.index);
        if (it == perWindow.end())
            perWindow.emplace(o.index, o);
        else if (residual(o, *best) < residual(it->second, *best))
            it->second = o;
    }
    std::vector<Observation> fitted;
    for (const auto& [index, o] : perWindow)
        fitted.push_back(o);
    // Through two windows the fit is the line joining their places, whose
    // rate errs by a sixth of the places' own error (a second off over the
    // 6 s hop is 16 %): far enough from the copies' rates that neither is an
    // inlier of it, or past what is plausible. Such a fit that keeps fewer
    // windows than the line it refines is no better a line; that line
    // stands. Through more windows the fit is a median of many slopes, and
    // one that keeps too few is no line.
    const bool twoPlaces = fitted.size() == 2;
    const auto refined = theilSenLine(fitted);
    if (!refined || !isPlausible(refined->rate))
        return twoPlaces ? best : std::nullopt;
    std::set<qint64> windows;
    for (const Observation& o : obs)
        if (isInlier(o, *refined))
            windows.insert(o.index);
    if (twoPlaces && qint64(windows.size()) < bestScore.windows)
        return best;
    if (windows.size() < 2)
        return std::nullopt;
    return refined;
}

qint64 heldAfter(const std::vector<Observation>& kept, const std::vector<Observation>& observations, double rate,
                 double offset) {
    if (kept.size() < 2)
        return 0;
    if (kept.size() == 2) {
        qint64 smallest = std::numeric_limits<qint64>::max();
        for (const Observation& o : observations)
            smallest = std::min(smallest, o.index);
        if (kept[1].index != kept[0].index + 1 || kept[0].index != smallest)
            return 0;
    }
    std::map<qint64, std::vector<const Observation*>> byWindow;
    for (const Observation& o : observations)
        if (std::abs(o.variantRate - rate) <= inlierRate)
            byWindow[o.index].push_back(&o);
    const Line line{rate, offset};
    qint64 held = 0;
    qint64 offLine = 0;
    std::optional<double> low, high;
    for (qint64 w = kept.back().index + 1;; ++w) {
        const auto found = byWindow.find(w);
        if (found == byWindow.end())
            break;
        const Observation* chosen = nullptr;
        double chosenSpan = 0;
        for (const Observation* o : found->second) {
            const double span = low ? std::max(*high, o->trackTime) - std::min(*low, o->trackTime) : 0.0;
            bool better = !chosen || span < chosenSpan;
            if (chosen && span == chosenSpan) {
                const Copy a = o->copy(), b = chosen->copy();
                better = a < b || (a == b && o->trackTime < chosen->trackTime);
            }
            if (better) {
                chosen = o;
                chosenSpan = span;
            }
        }
        if (chosenSpan > heldSpan)
            break;
        low = low ? std::min(*low, chosen->trackTime) : chosen->trackTime;
        high = high ? std::max(*high, chosen->trackTime) : chosen->trackTime;
        ++held;
        if (residual(*chosen, line) > inlierSeconds)
            ++offLine;
    }
    return (offLine > 0 && held > 2) ? held : 0;
}

std::optional<Hit> hitAlongLine(const QString& trackID, const std::vector<Observation>& observations,
                                const Line& line) {
    std::vector<Observation> inliers;
    for (const Observation& o : observations)
        if (isInlier(o, line))
            inliers.push_back(o);
    if (inliers.empty())
        return std::nullopt;
    std::vector<double> factors;
    for (const Observation& o : inliers)
        factors.push_back(pitchFactor(o));
    const double m = median(std::move(factors));
    const double r = line.rate;

    std::map<qint64, Observation> perWindow;
    for (const Observation& o : inliers) {
        const auto it = perWindow.find(o.index);
        if (it == perWindow.end()) {
            perWindow.emplace(o.index, o);
            continue;
        }
        const double mine = cost(o, r, m), theirs = cost(it->second, r, m);
        if (mine < theirs || (mine == theirs && o.copy() < it->second.copy()))
            it->second = o;
    }
    std::vector<Observation> kept;
    for (const auto& [index, o] : perWindow)
        kept.push_back(o);

    const qint64 held = heldAfter(kept, observations, r, line.offset);

    struct Group {
        qint64 count = 0;
        double costSum = 0;
        double skewSum = 0;
    };
    std::map<Copy, Group> groups;  // in copy order
    for (const Observation& o : kept) {
        Group& g = groups[o.copy()];
        ++g.count;
        g.costSum += cost(o, r, m);
        g.skewSum += o.skew;
    }
    const std::pair<const Copy, Group>* chosen = nullptr;
    for (const auto& entry : groups) {
        if (!chosen || entry.second.count > chosen->second.count ||
            (entry.second.count == chosen->second.count && entry.second.costSum < chosen->second.costSum))
            chosen = &entry;
    }
    const double meanSkew = chosen->second.skewSum / double(chosen->second.count);

    Hit hit;
    hit.trackID = trackID;
    hit.windows = qint64(kept.size());
    hit.clipStart = kept.front().windowStart;
    hit.trackOffset = line.offset + r * hit.clipStart;
    if (hit.trackOffset < 0 && r > 0) {
        // The first window began before the track: the clip starts where the
        // line reaches the track's beginning, not at the window's start.
        hit.clipStart = -line.offset / r;
        hit.trackOffset = 0;
    }
    hit.trackOffset = std::max(0.0, hit.trackOffset);
    hit.skew = meanSkew;
    for (const Observation& o : kept)
        hit.windowIndices.append(o.index);
    if (kept.size() > 1) {
        hit.playedRate = r;
        hit.playedPitch = chosen->first.pitch * (1 + meanSkew) - 1;
    }
    hit.family = chosen->first.family;
    hit.heldWindows = held;
    hit.looped = held > 0;
    return hit;
}

std::optional<Hit> lineHit(const QString& trackID, const std::vector<Observation>& observations, bool consensus,
                           bool spanCheck) {
    const std::optional<Line> l0 = plausibleFit(observations);
    // The hit along the fit of all the observations: the consensus line's
    // rival, and the answer where that line makes none.
    const std::optional<Hit> fitted = l0 ? hitAlongLine(trackID, observations, *l0) : std::nullopt;
    const qint64 heard = distinctWindows(observations);
    qint64 distinct = heard;
    if (consensus && heard > 1) {
        if (const auto c = consensusLine(observations, l0)) {
            if (const auto a = hitAlongLine(trackID, observations, *c)) {
                if (fitted && fitted->windows > a->windows)
                    return fitted;
                if (spanCheck) {
                    const qint64 first = a->windowIndices.front(), last = a->windowIndices.back();
                    std::set<qint64> inside;
                    for (const Observation& o : observations)
                        if (o.index >= first && o.index <= last)
                            inside.insert(o.index);
                    distinct = qint64(inside.size());
                    if (a->windows == 2 && a->heldWindows >= 3)
                        return a;
                }
                if (a->windows >= fewestLineWindows && 2 * a->windows >= distinct)
                    return a;
                // Two neighbouring windows, all the track was heard in, on one
                // line at a copy's rate: the fit through both may err too far
                // in rate to hold either (consensusLine), and is no hit then.
                if (a->windows == 2 && heard == 2 && hasAdjacentWindows(a->windowIndices))
                    return fitted && fitted->windows == 2 ? fitted : a;
            }
        }
    }
    return fitted;
}

std::vector<std::vector<Observation>> runsOf(const std::vector<Observation>& observations) {
    std::vector<Observation> sorted = observations;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Observation& a, const Observation& b) { return a.index < b.index; });
    std::vector<std::vector<Observation>> runs;
    for (const Observation& o : sorted) {
        if (runs.empty() || o.index - runs.back().back().index > runGap)
            runs.emplace_back();
        runs.back().push_back(o);
    }
    return runs;
}

namespace {

// Whether the runs are one, no longer than a run's own gap from end to end:
// windows that close together are judged as one short stretch of the video.
bool oneShortRun(const std::vector<std::vector<Observation>>& runs) {
    return runs.size() == 1 && runs.front().back().index - runs.front().front().index <= runGap;
}

}  // namespace

std::optional<Hit> groupHit(const QString& trackID, const std::vector<Observation>& observations) {
    const auto runs = runsOf(observations);
    if (runs.empty())
        return std::nullopt;
    std::vector<Observation> all;
    for (const auto& run : runs)
        all.insert(all.end(), run.begin(), run.end());
    if (oneShortRun(runs))
        return lineHit(trackID, all, true, true);

    auto h = lineHit(trackID, all, true, false);
    if (h && (h->windows < 3 || !hasAdjacentWindows(h->windowIndices)))
        h = lineHit(trackID, all, false, false);
    if (runs.size() >= 2) {
        for (const auto& run : runs) {
            auto c = lineHit(trackID, run, true, false);
            if (c && c->windows >= fewestLineWindows && hasAdjacentWindows(c->windowIndices) &&
                (!h || h->windows < c->windows))
                h = std::move(c);
        }
    }
    return h;
}

std::optional<Hit> neighbourPair(const QString& trackID, const std::vector<Observation>& observations) {
    // The pair holds at least half of the windows the track was heard in.
    const qint64 heard = distinctWindows(observations);
    if (heard < 2 || heard > 2 * 2)
        return std::nullopt;
    const auto runs = runsOf(observations);
    if (!oneShortRun(runs))
        return std::nullopt;
    // Only where the fit of them all does not stand: otherwise groupHit has
    // judged that fit already.
    if (plausibleFit(observations))
        return std::nullopt;
    const auto line = consensusLine(observations, std::nullopt);
    if (!line)
        return std::nullopt;
    auto hit = hitAlongLine(trackID, observations, *line);
    if (!hit || hit->windows != 2 || !hasAdjacentWindows(hit->windowIndices))
        return std::nullopt;
    return hit;
}

}  // namespace sonark::Fingerprint
