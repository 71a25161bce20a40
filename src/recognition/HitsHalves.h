#pragma once

#include "recognition/MatcherSession.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace sonark {

namespace Fingerprint {

// One matched media item of a signature: its track and the track time of the
// match (the engine's offset times the copy's rate).
struct Named {
    QString track;
    double time = 0;
    double rate = 1;
};

// The session's matches of one signature; empty for no match or an error.
std::vector<Named> namedMatches(MatcherSession& session, const Signature& signature);

// The halves check of a video read as a single window: the tracks that both
// the first 5 s and the 5 s from 3 s of the window match, 3 s of track time
// apart (within 1 s). None when the check cannot be made (unreadable bytes,
// a window under 7.9 s, or fewer than two slices).
std::optional<QSet<QString>> agreeingHalves(const QByteArray& signature, MatcherSession& session);

}  // namespace Fingerprint

}  // namespace sonark
