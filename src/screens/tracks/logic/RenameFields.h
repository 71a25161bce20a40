#pragma once

// The artist-and-release sheet's pure half: the line saying how many tracks
// it works on, the names it opens with (those the chosen tracks share), and
// what a save passes on. Both fields are trimmed: a field of spaces changes
// nothing, as an empty one does, rather than overwriting every chosen
// track's name with blanks.
#include "core/Rows.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace sonark::tracks::RenameSheet {

inline constexpr int width = 420;

// "For 1,200 tracks. Leave a field empty to keep it as it is."
QString forLine(qsizetype count);

struct Fields {
    QString artist;
    QString release;
    bool operator==(const Fields&) const = default;
};

// The names every chosen catalog track shares (ids not in the catalog are
// passed over); a field stays empty where they differ or none is chosen.
Fields prefill(const QSet<QString>& ids, const QList<TrackRow>& tracks, const QHash<QString, QString>& releaseOfTrack,
               const std::function<std::optional<ReleaseGroup>(const QString&)>& releaseGroup);

struct Arguments {
    std::optional<QString> artist;
    std::optional<QString> release;
    bool operator==(const Arguments&) const = default;
};
// The fields as a save passes them on: trimmed, a blank field none.
Arguments arguments(const Fields& fields);

}  // namespace sonark::tracks::RenameSheet
