#pragma once

#include <vector>

namespace sonark {

// How long the answered requests of a remote reader took, in milliseconds:
// the median (the entry at min(n − 1, ⌊0.5 n⌋) of the sorted times), the 90th
// percentile (at min(n − 1, ⌊0.9 n⌋)) and the slowest; all 0 without times.
struct RequestTimes {
    int median = 0;
    int p90 = 0;
    int slowest = 0;

    static RequestTimes of(std::vector<int> ms);
    bool operator==(const RequestTimes&) const = default;
};

}  // namespace sonark
