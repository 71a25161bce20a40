#pragma once

#include "recognition/FingerprintCopy.h"

#include <QString>

#include <cstdint>

namespace sonark {

namespace Fingerprint {

// One match of one window of a video against one reference of the catalog.
// One window may give several observations of one track: several copies, or
// several places of the track.
struct Observation {
    qint64 index = 0;          // the window's number in the video, from 0
    double windowStart = 0;    // seconds into the video: index x the window hop
    double trackTime = 0;      // seconds into the track: the match offset x the copy's rate
    double skew = 0;           // the engine's frequency skew of this match
    QString family = QStringLiteral("orig");  // the matched reference's family
    double variantRate = 1;    // the matched reference's rate
    double variantPitch = 1;   // the matched reference's pitch
    // The match's own landmarks; 0 for a line that only neighbouring windows
    // confirm (a weak line, a bass line).
    double landmarks = 0;

    Copy copy() const { return Copy{family, variantRate, variantPitch}; }

    bool operator==(const Observation&) const = default;
};

}  // namespace Fingerprint

}  // namespace sonark
