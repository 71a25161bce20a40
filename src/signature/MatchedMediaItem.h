#pragma once

#include "signature/MediaItem.h"

namespace sonark {

// One reference that a query matched.
struct MatchedMediaItem {
    MediaItem properties;
    // Seconds in the reference's own time line at the query's first sample;
    // negative when the query starts before the reference, and may lie past its end.
    double predictedCurrentMatchOffset = 0;
    // Relative frequency difference of the query to the reference (0 when equal):
    // the query's pitches are the reference's times (1 + skew).
    float frequencySkew = 0;
    // Reference seconds per query second.
    double timeScale = 1;
    // Landmarks that agree on this offset, scale and skew; higher is surer.
    double score = 0;
    // The most landmarks a region of the same reference at another place of it
    // (3 s or more away) agreed on in this query. Near `score`, the query holds
    // what the reference plays all along (a progression that comes round), and
    // the match tells little of where, or whether, the reference is heard.
    double elsewhere = 0;
};

}  // namespace sonark
