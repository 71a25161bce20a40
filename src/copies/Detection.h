#pragma once

// One near-copy detection pass: candidate pairs from the finds, a bounded
// number compared, copies recorded as groups. Blocking; the copies thread.

#include "copies/PairCompare.h"

#include <QSet>
#include <QString>

#include <map>
#include <stop_token>
#include <utility>
#include <vector>

namespace sonark::NearCopies {

struct Suggested {
    qint64 pairs = 0;     // candidates neither refused nor checked
    qint64 compared = 0;  // handed to the comparison (at most the limit)
    qint64 copies = 0;    // compared pairs judged copies
    qint64 groups = 0;    // open groups after the pass
    qint64 clips = 0;     // their members, summed
    bool operator==(const Suggested&) const = default;
};

// Compares one pair; comparePair unless a test scripts it.
using PairComparer = std::function<PairVerdict(const Video& a, const Video& b, Index& index,
                                               const FrameProvider& frames, std::stop_token stop)>;

// Pairs of videos whose finds line up, by track bucket, then position.
std::vector<std::pair<Video, Video>> candidatePairs(const std::map<QString, Video>& videos, const QSet<QString>& grouped);

// A pass. Never throws; a stop ends it between pairs (decided pairs stay).
Suggested suggest(Index& index, const FrameProvider& frames, qint64 limit, std::stop_token stop = {},
                  const PairComparer& compare = comparePair);

// Writes a copy group for a pair judged copies (merging the groups it touches).
void recordCopies(const Video& a, const Video& b, const std::optional<QString>& croppedID,
                  const std::map<QString, Video>& videos, Index& index, double shift);

}  // namespace sonark::NearCopies
