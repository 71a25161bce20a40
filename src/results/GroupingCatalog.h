#pragma once

// The grouping catalog: the catalog tracks as the finds screens group them.
// A song is named by its song key, the lowercased artist, "|", and the folded
// family key; every version, edit and same-recording alias of one recording
// shares it. The catalog is an immutable value built once per regrouping (off
// the main thread) and read on the main thread; nothing in it refers to the
// index. Pure; any thread.

#include "core/ReleaseFacts.h"
#include "core/Rows.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

struct SongGroup;

namespace Grouping {

// A source's root path and name, by source id.
using SourcePlaces = QHash<QString, ReleaseSuggester::FolderRoot>;
// Lowercased artist to the fold map of that artist's family keys.
using FamilyFolds = QHash<QString, QHash<QString, QString>>;

class Catalog {
public:
    // The empty catalog.
    Catalog() = default;
    // `tracks` in index order, each with its release name of the release
    // grouping (empty when on none); `credits` the release grouping's credit
    // of each track; `aliasOf` each track filed as another track's recording
    // to that track's id.
    Catalog(const QList<TrackRow>& tracks, const SourcePlaces& sources, const QHash<QString, QString>& credits,
            const QHash<QString, QString>& aliasOf);

    QHash<QString, TrackRow> trackByID;              // the first row of a repeated id wins
    FamilyFolds folds;
    QHash<QString, QList<TrackRow>> versionsBySong;  // song key to its tracks, in input order
    QHash<QString, QString> spelled;                 // lowercased artist to its preferred spelling
    QHash<QString, QString> creditBySong;            // song key to the artist the song is credited to
    QHash<QString, QString> aliasOf;

    bool operator==(const Catalog&) const = default;

    // The track that `track` is the same recording as, when the catalog has
    // it; else `track` itself. One step only.
    const TrackRow& canonicalTrack(const TrackRow& track) const;
    // The release name a track is credited through: its release, else the
    // name of its release folder, else its source's name.
    static QString releaseNameOfTrack(const TrackRow& track, const SourcePlaces& sources);
    // The ids of the catalog tracks filed under the find's song, in catalog
    // order, with the find's own track always among them (last when not filed).
    QStringList sameSongTrackIDs(const Clip& clip) const;
};

// The family key as stored, else made from the title.
QString familyKeyOf(const TrackRow& track);

// The song key of a find: through its track's alias when the catalog has the
// canonical track, else its own artist with its track's family key (or its
// own title's when the track is gone), folded.
QString songKey(const Clip& clip, const QHash<QString, TrackRow>& trackByID, const FamilyFolds& folds,
                const QHash<QString, QString>& aliasOf);
// The song key of a catalog track, from its canonical track.
QString trackSongKey(const TrackRow& track, const QHash<QString, TrackRow>& trackByID, const FamilyFolds& folds,
                     const QHash<QString, QString>& aliasOf);

// The song to select after the song list changed: the selected one while it
// is listed; else the first when `first` is set; else the one at `position`
// clamped into the list; none for an empty list.
std::optional<QString> keptSongSelection(const std::optional<QString>& selected, const QList<SongGroup>& songs,
                                         qsizetype position, bool first);

// Dates a find of footage found before (same recording and track) by the
// first find. `firstHeard` maps recording, a line feed and the track id to
// the earliest creation time; finds keep their places.
QList<Clip> firstHeardDates(QList<Clip> clips, const QHash<QString, double>& firstHeard);

}  // namespace Grouping

}  // namespace sonark
