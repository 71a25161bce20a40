#pragma once

#include "core/FingerprintHit.h"
#include "recognition/MatcherSession.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <stop_token>
#include <vector>

namespace sonark {

// What one video is heard to contain: one hit per track (the track's main
// moment in the video) and, for a track heard in more than one place, its
// other moments.
namespace Moments {

struct Heard {
    std::vector<Fingerprint::Hit> hits;  // at most one per track
    // Track id -> the track's other moments, by clip start; only non-empty
    // lists, only for tracks that have a hit.
    std::map<QString, std::vector<Fingerprint::Hit>> also;
    // Windows whose data could not be read or that the engine failed on. When
    // it is every window, nothing was matched at all: that is no "nothing
    // heard", and callers must not replace the video's finds with it.
    qint64 failedWindows = 0;

    qint64 alsoTracks() const;
    qint64 alsoHits() const;
    bool operator==(const Heard&) const = default;
};

// Matches the windows of one video (each the data of one window's signature,
// in window order, the first being window 0) one after another with one
// session of one shard, groups each track's matches into its hit and its other
// moments, and orders the hits by windows (more first), then by track id.
// Never throws: unreadable window data and engine errors only lose that
// window. A requested stop ends the matching between windows (the caller has
// given up on the result).
Heard heard(const QList<QByteArray>& windows, MatcherSession& session, std::stop_token stop = {});

}  // namespace Moments

}  // namespace sonark
