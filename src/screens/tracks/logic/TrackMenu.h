#pragma once

// The track menu of the Tracks table as plain items: titles, enabled states,
// submenus and the call each item makes, built afresh each time it opens for
// the ids it was opened on (the clicked row, or the selection holding it).
#include "core/Rows.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace sonark::tracks {

struct TrackMenuFacts {
    const QList<TrackRow>& tracks;                 // catalog order
    const QList<ReleaseGroup>& releases;           // model order
    const std::map<QString, QString>& aliases;     // track id to the track it is an alias of
};

struct TrackMenuItem {
    enum class Call {
        none,            // a divider or a submenu
        switchOn,
        switchOff,
        rename,          // select the ids and open the artist-and-release sheet
        moveTracks,      // `target`: the release id
        makeRelease,
        setAlias,        // `target`: the other track; empty: no longer an alias
        putOnNoRelease,
        useFile,         // `target`: the typed track; `ids`: the track with the file
        send,
        reveal,          // `paths`: the masters
        remove,
    };

    QString title;                 // plain; empty for a divider
    Call call = Call::none;
    bool enabled = true;
    QString help;
    QStringList ids;               // what the call works on
    QString target;
    QStringList paths;
    QList<TrackMenuItem> items;    // a submenu's items

    bool divider() const { return title.isEmpty() && call == Call::none; }
    bool submenu() const { return !title.isEmpty() && call == Call::none; }
    bool operator==(const TrackMenuItem&) const = default;
};

namespace TrackMenu {

inline const QString sameRecordingTitle = QStringLiteral("Same Recording as\u2026");
inline const QString mergeTitle = QStringLiteral("Merge into Release\u2026");
inline const QString revealTitle = QStringLiteral("Show Master in the File Manager");

// The items for the ids; none for no ids (the menu opened on empty space).
// Switching and removing work on the ids as given; the release operations,
// sending and revealing on the ids of catalog tracks in catalog order.
QList<TrackMenuItem> build(const QSet<QString>& ids, const TrackMenuFacts& facts);

}  // namespace TrackMenu

}  // namespace sonark::tracks
