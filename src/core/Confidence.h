#pragma once

#include <QString>
#include <QtGlobal>

namespace sonark {

// The confidence band of a find, most sure first. A lower index is the surer
// band; where finds are compared by band their rank is 3 minus the index.
enum class Confidence { confirmed, strong, likely, maybe };

constexpr int confidenceIndex(Confidence c) { return static_cast<int>(c); }
constexpr int confidenceRank(Confidence c) { return 3 - confidenceIndex(c); }
// The name under which a band is shown: "Confirmed", "Strong", "Likely", "Maybe".
QString confidenceName(Confidence c);

// The stored facts of a find that decide its band (the matching fields of a
// find record; its answer only counts when it is Yes).
struct ConfidenceFacts {
    bool confirmed = false;   // the user answered Yes
    qint64 windows = 0;          // windows of the video that held the track
    qint64 familyWindows = 0;    // windows that held any track of the same song
    bool looped = false;
    double playedRate = 0;       // 0 when the find carries no played rate
    bool halvesAgree = false;    // the two halves of a single window agreed
    double duration = 0;         // the video's length in seconds
};

// The band of a find; first matching rule wins. Pure; any thread.
Confidence judgeConfidence(const ConfidenceFacts& facts);

struct Clip;
// The band of one find, from its own record only (what `Clip.confidence` is).
Confidence confidenceOf(const Clip& clip);

}  // namespace sonark
