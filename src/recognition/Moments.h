#pragma once

#include "core/FingerprintHit.h"
#include "recognition/FingerprintObservation.h"
#include "recognition/MatcherSession.h"
#include "signature/LineAgreement.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <span>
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

// A video's windows as the sessions of several shards match them in turn:
// each window's signature is read once, when made, and the query's
// own work (its triplets and lookups) that the first shard does is kept for
// the others, for the first `keptWork` windows (a window's work is some
// 0.4 MB). With `glanceFirst`, each shard first glances at the
// windows and matches those where the glances show a line
// (lineagreement::glanceLineFrom, a line through neighbouring windows
// asking `neighbourVotes` in each) and the windows around them. Used by one
// session at a time.
class Queries {
public:
    Queries(QList<QByteArray> windows, qsizetype keptWork, bool glanceFirst = false,
            std::uint32_t neighbourVotes = lineagreement::glanceVotes);
    bool glanceFirst() const { return glanceFirst_; }
    std::uint32_t neighbourVotes() const { return neighbourVotes_; }
    qsizetype size() const { return windows_.size(); }
    const QByteArray& data(qsizetype k) const { return windows_[k]; }
    // Window k's signature; null when its data could not be read.
    const Signature* query(qsizetype k) const { return queries_[std::size_t(k)] ? &*queries_[std::size_t(k)] : nullptr; }
    // Window k's kept work; null past the kept windows.
    Session::QueryWork* work(qsizetype k);

private:
    QList<QByteArray> windows_;
    std::vector<std::optional<Signature>> queries_;
    std::vector<Session::QueryWork> work_;
    bool glanceFirst_ = false;
    std::uint32_t neighbourVotes_ = lineagreement::glanceVotes;
};

// `heard` of the windows `queries` holds.
Heard heard(Queries& queries, MatcherSession& session, std::stop_token stop = {});

// What one shard's session heard in a video's windows, before its tracks are
// judged against those of other shards: each track's matches and the hit they
// group into. A track heard in a window that a track of another shard fills
// with a clearly stronger match loses it as it would in one shard, so what a
// video is heard to contain does not hang on which shard holds which track.
struct Listened {
    struct Track {
        Fingerprint::Hit hit;  // as its matches group, before any is judged
        std::vector<Fingerprint::Observation> observations;
    };
    std::vector<Track> tracks;
    // The matches of the tracks heard that grouped into no hit, by track.
    std::map<QString, std::vector<Fingerprint::Observation>> loose;
    // Best landmark count of each track in each window.
    std::map<std::pair<QString, qint64>, double> scores;
    // What the match of that count showed at other places of its reference
    // (`MatchedMediaItem::elsewhere`).
    std::map<std::pair<QString, qint64>, double> elsewhere;
    // For a video of one window: the tracks the window's two halves agree on
    // (Fingerprint::agreeingHalves); none otherwise.
    std::optional<QSet<QString>> agreeing;
    // The most bass votes any reference of the shard drew in each window
    // (basspass), and the windows a track was heard in by its bass line
    // alone. Over several shards, such a window must stand over what every
    // other shard's references drew there too (`judged`).
    std::map<qint64, double> bassVotes;
    QSet<QPair<QString, qint64>> bassHeard;
    qint64 windows = 0;
    qint64 failedWindows = 0;
    // Not one window could be read or matched: nothing was heard because
    // nothing was listened to, which must not clear the video's finds.
    bool nothingMatched() const { return windows > 0 && failedWindows >= windows; }
};

// Matches the windows as `heard` does, keeping the tracks unjudged; with
// `queries.glanceFirst()`, only the windows around those where glances at
// them show a line of the session's references (in full within a match's
// reach, `lineagreement::reachSeconds`, and for their regions of votes as far
// again) and, in turn, around each window matched there; none (nothing
// heard) where no glance shows a line. The windows `alsoAround` lists are
// read as those where a glance shows a line are, whatever the glances show.
Listened listen(Queries& queries, MatcherSession& session, std::stop_token stop = {},
                std::span<const qint64> alsoAround = {});

// The moments of a video whose windows the shards matched in turn (in that
// order): every track judged against the tracks of all of them, each shard's
// hits ordered as `heard` orders them, then all by windows (more first), the
// shards' order kept among equals.
Heard judged(std::vector<Listened> shards);

}  // namespace Moments

}  // namespace sonark
