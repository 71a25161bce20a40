#pragma once

#include "core/Probes.h"

#include <optional>
#include <utility>
#include <vector>

namespace sonark {

namespace Probes {

// One probe of track A that landed in track B: (the probe's start in A, the
// matched time in B), seconds.
using Landing = std::pair<double, double>;

// Whole-track signatures per temporary catalog: bounds each catalog's memory;
// only the tracks to probe send queries, six at most per track and block.
inline constexpr int relateBlockSize = 2000;

// Finds the pairs among the catalog's tracks that hold one recording
// (`same`) or versions of it (`version`): each probe of each track of
// `toProbe` is matched against the whole-track signatures of `compareWith`,
// in blocks of `blockSize`. Each unordered pair is decided once, by the first
// of the two probed; a pair names the lower-seq track first. Sorted by first
// id, then second id. Never throws: unreadable signatures and probes are left
// out. Blocking.
std::vector<Pair> relate(const std::vector<Track>& toProbe, const std::vector<Track>& compareWith,
                         int blockSize = relateBlockSize);

// The relation of A to B from where A's probes landed in B, or none. The
// landings agree on one time shift when the largest and smallest shift are at
// most 1.5 s apart; the two tracks last equally long within 1 s. A single
// probe: same when it agrees and the lengths agree, else version. More probes:
// same when all but at most one landed, agreeing, and the lengths agree;
// otherwise none for a single landing, version for two or more.
std::optional<Relation> relation(const Track& a, const Track& b, const std::vector<Landing>& landings);

}  // namespace Probes

}  // namespace sonark
