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

#include <optional>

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
ArtistList artistGroups(const FindList& clips, const Catalog& catalog, const ClipFilter& filter,
                        const ClipKeys& keys, const RowView& view);

// A list of all finds kept with what each song gave it, so that after some
// finds changed (the same keys, catalog and filter) only their songs are
// made again, and the artists those songs left or joined.
struct KeptGrouping {
    struct Song {
        QString artist;       // the key of the artist credited; empty when nothing is shown
        QList<qint64> shown;  // the shown rows, in the order shown
        QList<qint8> ranks;   // their confidence ranks

        bool operator==(const Song&) const = default;
    };

    ClipFilter filter;
    ArtistList list;
    QList<qint8> ranks;                             // the rank of each of list.shownRows
    QList<Song> songs;                              // by song number
    QHash<QString, QList<qint32>> songsOfArtist;   // the shown songs of each artist key

    bool operator==(const KeptGrouping&) const = default;
};

// The list of the view's rows that pass the filter, with its parts. `view`
// is the rows of every find.
KeptGrouping keptGrouping(const FindList& clips, const Catalog& catalog, const ClipFilter& filter,
                          const ClipKeys& keys, const RowView& view);
// `before` made again for `clips`, where only the finds of `songs` (song
// numbers, each once) differ from those it was made from: the same as the
// whole grouping gives. `view` is the rows of every find of `clips`.
KeptGrouping keptGrouping(const KeptGrouping& before, const FindList& clips, const Catalog& catalog,
                          const ClipKeys& keys, const RowView& view, const QList<qint32>& songs);

struct ReleaseCount {
    qint64 toReview = 0;
    qint64 videos = 0;

    bool operator==(const ReleaseCount&) const = default;
};

// What the release counts are tallied from, by the numbers of one set of
// clip keys, so that after a few finds changed only the release rows (one
// release, one song, one video) holding them are counted again.
struct ReleaseTally {
    QList<qint32> releaseRowOf;  // by position: the find's release row, -1 on no release
    QList<qint32> pairOfRow;     // by release row: its release and video, numbered
    QList<qint32> liveRows;      // by release-video pair: its rows whose best find is not Not it
    QList<ReleaseCount> counts;  // by release number

    bool operator==(const ReleaseTally&) const = default;
};

struct Summary {
    QList<ArtistGroup> sidebar;  // all finds under the default filter
    qint64 sidebarRecordings = 0;  // videos among the sidebar's rows
    qint64 toReview = 0;  // sidebar rows whose find is open and above maybe
    QHash<QString, ReleaseCount> releaseCounts;  // every release with finds
    QList<Clip> latestFinds;  // newest first, each dated by its row's first find
    QHash<QString, qint64> clipsPerTrack;  // finds not answered Not it, per track id
    ReleaseTally tally;  // what releaseCounts were counted from

    bool operator==(const Summary&) const = default;
};

// The summary of all finds, with the `latest` newest rows.
Summary summary(const FindList& clips, const Catalog& catalog, const ClipKeys& keys, qsizetype latest);
// The same from the sidebar's list (all finds under the default filter) and
// the rows of every find.
Summary summary(const KeptGrouping& sidebar, const FindList& clips, const ClipKeys& keys, const RowView& view,
                qsizetype latest);

// A summary and what it was made from, for making it again after a few
// finds changed.
struct SummaryBefore {
    const KeptGrouping& sidebar;  // the sidebar's list as kept
    const FindList& clips;
    const RowView& view;
    qint64 toReview = 0;
    const QHash<QString, qint64>& clipsPerTrack;
    const ReleaseTally& tally;
};

// The summary made again for `clips`, where only the finds at `changed`
// (positions, of the songs `songs`) differ from those `before` was made
// from, with the same keys: the same as the whole summary gives, counting
// again only what the changed finds' songs and release rows gave. None when
// it cannot be made so (a tally of other keys, a changed find that moved to
// another track): then the whole summary is to be made.
std::optional<Summary> summary(const SummaryBefore& before, const KeptGrouping& sidebar, const FindList& clips,
                               const ClipKeys& keys, const RowView& view, const QList<qint32>& changed,
                               const QList<qint32>& songs, qsizetype latest);

}  // namespace sonark::Grouping
