#pragma once

// The two lists of the release editor: the rows of a release's tracks, and
// the tracks that can be added to it. Pure; built from published state.

#include "core/Rows.h"
#include "releases/ReleasePlan.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// One row of the release editor's track list.
struct ReleaseEditRow {
    QString id;
    QString title;    // the song title
    QString artist;
    QString version;  // the version or remix text of the title
    QString fileName;

    bool operator==(const ReleaseEditRow&) const = default;
};

// One track the editor's add pane offers.
struct AddCandidate {
    QString id;
    QString title;
    QString artist;
    QString fileName;
    QString whereNow;                 // the release's name, or "Unfiled"
    std::optional<QString> onRelease;  // the release's id, none when unfiled

    bool operator==(const AddCandidate&) const = default;
};

// The rows of the published release's tracks, by the track number of their
// file names (side-lettered vinyl numbers included; no number last), then by
// title in the file manager's order. Empty when the release is not published.
QList<ReleaseEditRow> releaseEditRows(const QList<ReleaseGroup>& releases, const QHash<QString, TrackRow>& trackIndex,
                                      const QString& releaseID);

// The tracks the add pane offers, worked out once per reload: each track's
// folded search text and the candidates' order are kept, so that every
// keystroke only filters.
class AddCandidates {
public:
    AddCandidates() = default;
    // Leaves out typed tracks and the tracks shown under another as an alias.
    AddCandidates(const QList<TrackRow>& tracks, const QHash<QString, QString>& releaseOfTrack,
                  const QList<ReleaseGroup>& releases, const ReleasePlan& plan);

    // The candidates not on the release whose folded text holds every folded
    // word of the search, in any order: unfiled ones first, then by release
    // name, each group by title.
    QList<AddCandidate> list(const QString& releaseID, const QString& search) const;

private:
    struct Entry {
        AddCandidate candidate;
        QString folded;  // title, artist, file name and release name ("unfiled")
    };
    QList<Entry> entries_;  // in the candidates' order
};

}  // namespace sonark
