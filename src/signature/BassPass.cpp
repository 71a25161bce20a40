/*
 * Decides which windows the engine left unmatched may take their bass match instead. windowsOf
 * copies the engine's answers and has `hear` fill the unmatched windows through Window::add, which
 * keeps the top match and the runner-up's score. accepted needs that list complete, since a
 * window's verdict rests on its direct neighbours as well as on its own votes. leads puts one
 * shard's answer alone to a lower vote bar.
 */
#include "signature/BassPass.h"

#include "signature/MediaItem.h"

#include <algorithm>

namespace sonark::basspass {

namespace {

// Whether each of the windows holds `ownSeconds` of sound the other does not.
bool apart(const Window& a, const Window& b) {
    const double shared = std::min(a.start + a.seconds, b.start + b.seconds) - std::max(a.start, b.start);
    // Negative when the windows do not meet, hence the clamp below. Windows of 12 s starting at 0
    // and 6 keep 6 s each and pass; a 4 s window at 8 lies wholly inside the first, keeps nothing
    // and fails.
    const double overlap = std::max(0.0, shared);
    return a.seconds - overlap >= ownSeconds && b.seconds - overlap >= ownSeconds;
}

// Whether the window's best bass match draws `votes` and `overOthers` times
// what any other reference draws there.
bool standsOver(const Window& w, double votes) {
    return w.best && w.best->score >= votes && w.best->score >= overOthers * w.other;
}

bool standsOut(const Window& w) { return w.matches.empty() && standsOver(w, leastVotes); }

bool agrees(const Window& w) {
    return w.matches.empty() && w.best && w.best->score >= agreeingVotes;
}

// Whether `theirs`, a match of window `other`, puts its recording where
// `own`, window `w`'s bass match, predicts it at `other`'s start.
bool onLine(const Window& w, const MatchedMediaItem& own, const Window& other, const MatchedMediaItem& theirs) {
    return onePlace(own.properties, own.predictedCurrentMatchOffset + (other.start - w.start) * own.timeScale,
                    theirs.properties, theirs.predictedCurrentMatchOffset, lineSeconds);
}

}  // namespace

void Window::add(const std::vector<MatchedMediaItem>& shard) {
    for (const MatchedMediaItem& m : shard) {
        // `other` ends as the second-highest score in whatever order shards arrive; on a tie the
        // first seen stays best and `other` equals it.
        if (!best || m.score > best->score) {
            if (best)
                other = std::max(other, best->score);
            best = m;
        } else {
            other = std::max(other, m.score);
        }
    }
}

bool leads(const std::vector<MatchedMediaItem>& shard) {
    Window w;
    w.add(shard);
    return standsOver(w, leadVotes);
}

std::vector<Window> windowsOf(const std::vector<lineagreement::Window>& answers,
                              const std::function<const Signature*(std::size_t)>& query,
                              const std::function<void(std::size_t, const Signature&, Window&)>& hear) {
    std::vector<Window> out(answers.size());
    for (std::size_t k = 0; k < answers.size(); ++k) {
        Window& w = out[k];
        w.start = answers[k].start;
        w.matches = answers[k].matches;
        const Signature* signature = query(k);
        // An unread window keeps the default 12 s and no bass match, yet its engine matches can
        // still confirm a neighbour.
        if (!signature)
            continue;
        w.seconds = signature->duration();
        if (w.matches.empty())
            hear(k, *signature, w);
    }
    return out;
}

std::vector<std::optional<MatchedMediaItem>> accepted(const std::vector<Window>& windows) {
    std::vector<std::optional<MatchedMediaItem>> out(windows.size());
    for (std::size_t k = 0; k < windows.size(); ++k) {
        const Window& w = windows[k];
        if (!standsOut(w))
            continue;
        bool agreed = false;
        // At the first window k - 1 wraps to the largest size_t, which the bounds test skips.
        for (const std::size_t j : {k - 1, k + 1}) {
            if (j >= windows.size() || agreed)
                continue;
            const Window& n = windows[j];
            if (!apart(w, n))
                continue;
            // agrees comes first because it ensures n.best is set before it is read.
            if (agrees(n) && onLine(w, *w.best, n, *n.best))
                agreed = true;
            for (const MatchedMediaItem& m : n.matches)
                agreed = agreed || onLine(w, *w.best, n, m);
        }
        if (!agreed)
            continue;
        out[k] = *w.best;
        out[k]->score = 0;
    }
    return out;
}

}  // namespace sonark::basspass
