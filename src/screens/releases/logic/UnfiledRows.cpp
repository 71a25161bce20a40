/*
 * Builds the unfiled list's header, buttons and rows from the track ids, the catalog index, the
 * reasons and the ticked set. The header counts the ids and the button counts the ticked ones
 * among them, so both can exceed the rows.
 */
#include "screens/releases/logic/UnfiledRows.h"

#include "core/SongTitle.h"
#include "results/DisplayTexts.h"

namespace sonark {

UnfiledRows UnfiledRows::of(const QStringList& trackIDs, const QHash<QString, TrackRow>& trackIndex,
                            const std::map<QString, QString>& why, const QSet<QString>& ticked) {
    UnfiledRows list;
    if (trackIDs.isEmpty()) return list;
    list.shown = true;
    list.eyebrow = QStringLiteral("Unfiled ") + QString::number(trackIDs.size());
    // A tick on an id that has left the list doesn't count, but one beyond the row limit does.
    const qsizetype tickedCount = tickedInOrder(trackIDs, ticked).size();
    if (tickedCount > 0) {
        list.makeTitle = QStringLiteral("Make a Release of ") + QString::number(tickedCount);
        list.notReleaseShown = true;
    }
    // The first 200 ids; a track missing from the catalog takes no row.
    for (qsizetype i = 0; i < trackIDs.size() && i < mostRows; ++i) {
        const QString& id = trackIDs.at(i);
        const auto track = trackIndex.constFind(id);
        // The limit runs over ids, not rows: with 250 ids and 3 of the first 200 missing, 197 rows
        // result.
        if (track == trackIndex.cend()) continue;
        const auto reason = why.find(id);
        list.rows << Row{id, tidySpaces(track->title), reason != why.end() ? reason->second : QString(),
                         clockTime(track->duration)};
    }
    return list;
}

QStringList UnfiledRows::tickedInOrder(const QStringList& trackIDs, const QSet<QString>& ticked) {
    QStringList ids;
    if (ticked.isEmpty()) return ids;
    // Walks the list because a QSet has no order of its own.
    for (const QString& id : trackIDs)
        if (ticked.contains(id)) ids << id;
    return ids;
}
}  // namespace sonark
