#pragma once

// The one-time naming upgrade of a library: older imports filed some tracks
// under a track number ('07 Vanta Mode - Lowtide.wav' got the artist
// '07 Vanta Mode'). The upgrade reads those tracks' names again with the
// current naming rules and fixes title, artist and family key where the only
// difference is that leading number; meta "namingRule" = "2" records, in the
// same transaction as the renames, that it ran. Unlike the rest of this layer
// it reads and writes the library, through the index's named operations only.

#include "core/ReleaseFacts.h"
#include "core/Rows.h"
#include "core/TrackTags.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sonark {

class Index;

namespace NamingUpgrade {

struct Change {
    QString trackID;
    QString title;
    QString artist;
    QString familyKey;
    QString wasArtist;
    QString wasTitle;
    QString wasFamilyKey;

    bool operator==(const Change&) const = default;
};

struct Done {
    qint64 tracks = 0;   // tracks changed
    qint64 artists = 0;  // different new artists, case ignored
    QList<Change> changes;

    bool operator==(const Done&) const = default;
};

// A track's path as the catalog import saw it: below its tracks folder, with
// that folder's name.
struct Place {
    QString path;
    QString folderName;

    bool operator==(const Place&) const = default;
};

// Held for a whole run so that two runs never overlap; taken before the
// connection's lock.
std::mutex& lock();

// The stored path below its tracks folder's root with the folder's name; when
// the root is unknown or the path lies elsewhere, the file name with the name
// of the folder that holds it.
Place trackPlace(const TrackRow& track, const QHash<QString, ReleaseSuggester::FolderRoot>& sources);

// The changes for the non-typed tracks whose artist opens with a track
// number that the current rules drop, in the order of the tracks. Tracks
// whose artist came from their tags are left alone. Pure.
QList<Change> plan(const std::vector<TrackRow>& tracks, const QHash<QString, ReleaseSuggester::FolderRoot>& sources,
                   const std::map<QString, TrackTags>& tags);

// Runs the upgrade once per library. A value only when tracks were changed;
// nothing when it ran before, found nothing, or failed ("catalog.reparseFailed"
// journaled; the library left as it was, to try again at the next load).
std::optional<Done> run(Index& index);

// Gives the changed tracks their old names back, except those edited since;
// the number restored. All or nothing; fails with SQLiteDB::Failure.
qint64 undo(Index& index, const QList<Change>& changes);

// "1 track was filed under a track number; its artist is fixed." or
// "1,200 tracks were filed under a track number; their artists are fixed."
QString noticeText(qint64 tracks);

}  // namespace NamingUpgrade

}  // namespace sonark
