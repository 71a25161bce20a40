#pragma once

#include "core/FingerprintHit.h"
#include "recognition/FingerprintObservation.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace sonark {

// Grouping one track's window matches in one video into at most one hit: the
// straight line that ties video time to track time (the track playing at some
// rate from some offset), one observation kept per window along it, the copy
// that fits best, and whether the video keeps repeating a short stretch of the
// track afterwards. Pure computations on values.
namespace Fingerprint {

// trackTime = rate x windowStart + offset; rate is track seconds per video second.
struct Line {
    double rate = 1;
    double offset = 0;
    bool operator==(const Line&) const = default;
};

// An observation fits a line within this many seconds of track time: about
// half the 6 s window hop, so neighbouring windows never fit each other's place.
inline constexpr double inlierSeconds = 2.5;
// ... and when its copy's rate lies this close to the line's: closer to the
// line than the copies' 0.08 step away from 1, with room for the engine's
// rounding of the rate.
inline constexpr double inlierRate = 0.055;
// Rates strictly inside this range are plausible: beyond the +/- 8 % copies
// and what editors' speed changes reach.
inline constexpr double lowestRate = 0.85;
inline constexpr double highestRate = 1.2;
// A line holds at least this many windows to be a hit by itself (two more
// with a held stretch after them, heldAfter).
inline constexpr qint64 fewestLineWindows = 3;
// Observations more than this many windows apart belong to separate runs
// (moments) of the track: 60 s at the 6 s hop.
inline constexpr qint64 runGap = 10;

bool isPlausible(double rate);
// How many windows the observations come from.
qint64 distinctWindows(const std::vector<Observation>& observations);
bool isInlier(const Observation& observation, const Line& line);

// Theil-Sen line through the points (windowStart, trackTime): the median of
// the pairwise slopes and the median intercept; rate 1 for one point or
// points all at one time; none for no point.
std::optional<Line> theilSenLine(const std::vector<Observation>& observations);

// The best-scoring line among anchor lines (through one observation at its
// copy's rate) and pair lines (through two observations at most 8 windows
// apart), refined by a Theil-Sen fit of its best inlier per window.
std::optional<Line> consensusLine(const std::vector<Observation>& observations, const std::optional<Line>& initial);

// The hit of the observations that fit the line; none when none fits.
std::optional<Hit> hitAlongLine(const QString& trackID, const std::vector<Observation>& observations,
                                const Line& line);

// How many windows after the hit repeat a short stretch of the track (a held
// or looped section); 0 when the video does not.
qint64 heldAfter(const std::vector<Observation>& kept, const std::vector<Observation>& observations, double rate,
                 double offset);

std::optional<Hit> lineHit(const QString& trackID, const std::vector<Observation>& observations, bool consensus,
                           bool spanCheck);

// The track's hit from all its observations in one video.
std::optional<Hit> groupHit(const QString& trackID, const std::vector<Observation>& observations);

// Two neighbouring windows on one line among at most four windows heard, in
// one run, where the fit of all the observations is implausible: a stray
// match elsewhere (often the track's loop heard at another place) spoils the
// fit that would make the two windows a hit without it. None otherwise. A
// last resort for a track groupHit placed nowhere, after the looping track's
// other places were looked for.
std::optional<Hit> neighbourPair(const QString& trackID, const std::vector<Observation>& observations);

// True when some entry is immediately followed by that entry + 1.
bool hasAdjacentWindows(const QList<qint64>& windows);

// The observations sorted by window (stable) and cut into runs.
std::vector<std::vector<Observation>> runsOf(const std::vector<Observation>& observations);

}  // namespace Fingerprint

}  // namespace sonark
