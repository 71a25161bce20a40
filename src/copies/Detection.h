#pragma once

// One near-copy detection pass: candidate pairs from the finds, a bounded
// number compared, copies recorded as groups. Blocking; the copies thread.

#include "copies/PairCompare.h"

#include <QSet>
#include <QString>

#include <QHash>

#include <map>
#include <mutex>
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

// Pairs a pass left undecided, so that the next pass in this process hands
// the comparison the pairs never tried first and the undecided ones after
// them, the longest untried first: otherwise the first `limit` pairs that stay
// undecided (too little overlap, no fingerprints yet, dark frames) would fill
// every pass and the pairs after them would never be compared. Nothing is
// stored: a new process, another library or a change of the library's count
// of indexed videos (new fingerprints, files back) starts afresh. Any thread;
// its own mutex guards it.
class UndecidedPairs {
public:
    // Called as a pass starts: forgets everything when the library or its
    // indexed count differs from the last pass's.
    void startPass(const QString& library, qint64 indexed);
    // By member-pair text, the pass in which each pair was last left undecided.
    QHash<QString, qint64> tried() const;
    void remember(const QString& pair);
    void forget(const QString& pair);

private:
    mutable std::mutex mutex_;
    QString library_;
    qint64 indexed_ = -1;
    qint64 pass_ = 0;
    QHash<QString, qint64> tried_;
};

// The memory of this process's passes, used when the caller gives none.
UndecidedPairs& processUndecidedPairs();

// Whether the comparison could look at the video's picture here: it has a
// readable local file. Photo-library and Dropbox-only videos have none.
bool hasPictureSource(const Video& video);

// Two videos of the map given to candidatePairs, which must outlive the pair.
using CandidatePair = std::pair<const Video*, const Video*>;

// Pairs of videos whose finds line up, by track bucket, then position. A
// crowded library can give millions, hence pointers rather than copies.
std::vector<CandidatePair> candidatePairs(const std::map<QString, Video>& videos, const QSet<QString>& grouped);

// A pass. Never throws. A pair with a member that has no picture source counts
// in `pairs` but is not compared. A stop ends it between pairs: decided pairs
// stay, the pair cut short by it counts as undecided. `undecided`: the memory
// of earlier passes (none: the process's).
Suggested suggest(Index& index, const FrameProvider& frames, qint64 limit, std::stop_token stop = {},
                  const PairComparer& compare = comparePair, UndecidedPairs* undecided = nullptr);

// Writes a copy group for a pair judged copies (merging the groups it touches).
void recordCopies(const Video& a, const Video& b, const std::optional<QString>& croppedID,
                  const std::map<QString, Video>& videos, Index& index, double shift);

}  // namespace sonark::NearCopies
