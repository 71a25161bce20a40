#pragma once

// How strongly a group of tracks reads as one release: the reasons for it,
// weaker reasons, doubts and what is missing, as short texts the user sees on
// a suggestion's card, a folder split or an unfiled track. Pure functions.

#include "core/ReleaseFacts.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sonark::ReleaseSuggester {

struct Score {
    QStringList reasons;
    QStringList moreReasons;
    QStringList doubts;
    QStringList missing;

    bool operator==(const Score&) const = default;
};

// The group's score. `wholeFolder`: the group is a whole tracks folder (then
// it must not be empty), whose name counts as evidence. `knownVersions`: track
// id to the tracks recorded as its versions.
Score score(const QList<ReleaseFacts>& tracks, bool wholeFolder,
            const std::map<QString, QSet<QString>>& knownVersions);

// "numbered 1-12" or "numbered A1-B4" from the numbers of the file names when
// they run without a gap from 0 or 1 (or side by side from A1); else none.
std::optional<QString> fileNumbering(const QList<ReleaseFacts>& tracks);
// "numbered 3-5" from the track-number tags when they run without a gap.
std::optional<QString> tagNumbering(const QList<ReleaseFacts>& tracks);
// Every track has a 12-character ISRC of one registrant and year, and their
// serial numbers lie within the track count plus 2.
bool consecutiveISRCs(const QList<ReleaseFacts>& tracks);

// True for an empty list.
bool allHaveAlbumTag(const QList<ReleaseFacts>& tracks);
bool allHaveCatalogNumberTag(const QList<ReleaseFacts>& tracks);
bool allHaveCoverTag(const QList<ReleaseFacts>& tracks);

// The same artist form, or a remix by someone whose form begins with the
// artist's; narrower than isByArtist (no shared names).
bool isSameArtist(const ReleaseFacts& track, const QString& artist);
bool allSameArtist(const QList<ReleaseFacts>& tracks, const QString& artist);

// A number of seconds rounded to whole seconds, halves up, as plain digits.
QString wholeSeconds(double seconds);

}  // namespace sonark::ReleaseSuggester
