/*
 * Computes the rename sheet's texts and values without touching any widget. prefill reads the
 * catalog when the sheet opens, and arguments converts the edited fields when it is saved.
 */
#include "screens/tracks/logic/RenameFields.h"

#include "core/Text.h"

#include <QLocale>

namespace sonark::tracks {

QString RenameSheet::forLine(qsizetype count) {
    return QStringLiteral("For ") + QLocale().toString(qint64(count)) +
           (count == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks")) +
           QStringLiteral(". Leave a field empty to keep it as it is.");
}

RenameSheet::Fields RenameSheet::prefill(const QSet<QString>& ids, const QList<TrackRow>& tracks,
                                         const QHash<QString, QString>& releaseOfTrack,
                                         const std::function<std::optional<ReleaseGroup>(const QString&)>& releaseGroup) {
    Fields fields;
    QSet<QString> artists;
    QSet<QString> releases;
    QString firstArtist;
    bool any = false;
    for (const TrackRow& track : tracks) {
        if (!ids.contains(track.id)) continue;
        // Names are compared exactly, so two spellings that differ only in case leave the artist
        // field empty.
        if (!any) firstArtist = track.artist;
        any = true;
        artists.insert(track.artist);
        // A track without a known release adds an empty name to the set. Two tracks in "Blue" and
        // one in no release therefore give two distinct names, and the field stays empty.
        QString name;
        const auto holder = releaseOfTrack.constFind(track.id);
        // Calling an empty std::function would throw, so without a lookup each track counts as
        // having no release.
        if (holder != releaseOfTrack.cend() && releaseGroup)
            if (const std::optional<ReleaseGroup> group = releaseGroup(*holder)) name = group->name;
        releases.insert(name);
    }
    if (!any) return fields;
    if (artists.size() == 1) fields.artist = firstArtist;
    if (releases.size() == 1) fields.release = *releases.cbegin();
    return fields;
}

RenameSheet::Arguments RenameSheet::arguments(const Fields& fields) {
    Arguments arguments;
    const QString artist = text::trimmed(fields.artist);
    const QString release = text::trimmed(fields.release);
    // An optional that is set here never holds an empty string.
    if (!artist.isEmpty()) arguments.artist = artist;
    if (!release.isEmpty()) arguments.release = release;
    return arguments;
}

}  // namespace sonark::tracks
