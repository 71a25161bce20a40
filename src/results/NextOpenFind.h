#pragma once

// Where the selection goes after the user answered a find: the next find of
// the same song further down the list while there is one, then the songs
// below it in the order shown, then those above it, the song itself last,
// and at the very end the songs that are new in the list. Pure; main thread.

#include "core/Rows.h"
#include "results/SongGroup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// The order of a song's finds on the finds screen: fields with directions,
// applied in turn. By default the filming date, latest first.
struct ClipSort {
    enum class Field { filmed, createdAt, title, artist, fileName, windows, confidence, clipStart, duration };
    struct Key {
        Field field = Field::filmed;
        bool ascending = false;

        bool operator==(const Key&) const = default;
    };

    QList<Key> keys{Key{}};

    bool operator==(const ClipSort&) const = default;

    // Whether a comes before b; finds equal under every key are not ordered.
    bool before(const Clip& a, const Clip& b) const;
    // A stable sort: finds equal under every key keep their order.
    void sort(QList<Clip>& clips) const;
};

struct NextFind {
    QString songID;
    QString findID;  // videoID "#" trackID

    bool operator==(const NextFind&) const = default;
};

// `shownFindIDs`: the current song's finds as the screen showed them before
// the answer (only the answered find when no song was selected); `songs`: the
// song list after the regrouping; `shownSongIDs`: the songs as shown before.
// None when no open find is left.
std::optional<NextFind> nextOpenFind(const QString& answeredID, const QStringList& shownFindIDs,
                                     const std::optional<QString>& selectedSongID, const QList<SongGroup>& songs,
                                     const QStringList& shownSongIDs, const ClipSort& sort);

}  // namespace sonark
