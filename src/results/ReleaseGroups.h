#pragma once

// The releases as the releases screen lists them: one group per release that
// has tracks, with its artist, its songs line and its place in the list, and
// the maps the rest of the grouping reads (each track's release, release name
// and release credit). Rebuilt at every regrouping from the snapshot's tracks,
// release state, release facts and the plan's same-recording links. Pure
// apart from the shared song-title memo; any thread.

#include "core/ReleaseFacts.h"
#include "core/Rows.h"
#include "index/ReleaseState.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sonark {

struct ReleaseGroup {
    QString id;
    QString name;
    std::optional<QString> catNo;  // none when the release has no catalog number
    std::optional<double> date;    // seconds since 1970
    QString artist;
    QStringList trackIDs;          // in filing order
    // Copied in by the app model from the grouping summary after each
    // regrouping; 0 as built here.
    qint64 toReview = 0;
    qint64 videos = 0;
    ReleaseHow how = ReleaseHow::user;
    QString folderKey;
    QString songsLine;

    bool operator==(const ReleaseGroup&) const = default;

    // "CAT-012 Harbour Songs", or the name alone without a catalog number.
    QString title() const;
    // "CAT-012 · Released 5 Mar 2024", either piece alone, or "Release".
    QString detailLine() const;
};

size_t qHash(const ReleaseGroup& group, size_t seed = 0) noexcept;

// The plan's same-recording links: a canonical track id to the ids of the
// tracks filed as the same recording.
using TrackAliases = std::map<QString, QStringList>;

struct ReleaseGroups {
    QList<ReleaseGroup> groups;               // in releaseGroupOrder
    QHash<QString, QString> releaseOfTrack;   // filed track id to release id
    QHash<QString, QString> releaseName;      // filed track id to the release's name
    // Filed track id to the release's artist, for releases whose artist is
    // set and is no various-artists name.
    QHash<QString, QString> creditOfTrack;

    bool operator==(const ReleaseGroups&) const = default;
};

// The name a release with several artists, or with an artist that says so
// («V/A», «Various Artists»), shows for its artist.
inline constexpr char16_t kVariousArtists[] = u"Various artists";

// Files the tracks by the release decisions of their content keys and builds
// a group per release that has tracks. `facts` are those of the tracks not
// typed by hand.
ReleaseGroups releaseGroups(const QList<TrackRow>& tracks, const ReleaseState& state,
                            const QList<ReleaseFacts>& facts, const TrackAliases& aliases);

// The songs of a release on one line: each song's label with its versions,
// and the titles of the tracks filed as the same recording, joined by " · ".
QString releaseSongsLine(const QList<ReleaseFacts>& facts, const TrackAliases& aliases,
                         const QHash<QString, TrackRow>& tracksByID);

// The list order of releases: a larger catalog number first (one that is no
// whole number counts as -1), then the later date, then the name in the
// user's order ignoring case. Catalog numbers are read by text::parseDecimal.
bool releaseGroupOrder(const ReleaseGroup& a, const ReleaseGroup& b);

}  // namespace sonark
