#pragma once

// The finds as the finds screens list them: artists, their songs, and one
// find per song and video (a row), counted by confidence band; and the
// summary of all finds the app model keeps after each regrouping. Rows, not
// finds, are filtered and counted, all by the numbers of the clip keys. Pure
// apart from the song-title memo and the note cache (each locked for one
// lookup); any thread.

#include "core/Rows.h"
#include "results/ClipFilter.h"
#include "results/ClipKeys.h"
#include "results/GroupingCatalog.h"
#include "results/SongGroup.h"

#include <QHash>
#include <QList>
#include <QString>

namespace sonark::Grouping {

struct ArtistList {
    QList<ArtistGroup> artists;
    // The shown rows of the view, song by song in the view's song order, each
    // song's rows in the order of its finds.
    QList<qint64> shownRows;

    bool operator==(const ArtistList&) const = default;
};

// The artists of the view's rows that pass the filter. `clips` and `keys` are
// those the view was made from.
ArtistList artistGroups(const QList<Clip>& clips, const Catalog& catalog, const ClipFilter& filter,
                        const ClipKeys& keys, const RowView& view);

struct ReleaseCount {
    qint64 toReview = 0;
    qint64 videos = 0;

    bool operator==(const ReleaseCount&) const = default;
};

struct Summary {
    QList<ArtistGroup> sidebar;  // all finds under the default filter
    qint64 sidebarRecordings = 0;  // videos among the sidebar's rows
    qint64 toReview = 0;  // sidebar rows whose find is open and above maybe
    QHash<QString, ReleaseCount> releaseCounts;  // every release with finds
    QList<Clip> latestFinds;  // newest first, each dated by its row's first find
    QHash<QString, qint64> clipsPerTrack;  // finds not answered Not it, per track id

    bool operator==(const Summary&) const = default;
};

// The summary of all finds, with the `latest` newest rows.
Summary summary(const QList<Clip>& clips, const Catalog& catalog, const ClipKeys& keys, qsizetype latest);

}  // namespace sonark::Grouping
