#pragma once

// The Tracks screen's pure half: the rows of the catalog table with how each
// track is filed into releases, their order, the banner's plan summary, the
// header's figures and the texts of each cell. Everything a cell paints is
// worked out here once per build (the bars, the shown title, the sort keys),
// so a scroll step only draws.
#include "catalog/importing/ImportState.h"
#include "core/Rows.h"
#include "releases/ReleasePlan.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace sonark::tracks {

struct CatalogRow {
    enum class Filed { accepted, suggested, unfiled };

    TrackRow track;
    QString release;  // the holding release's name, the suggested one's, or empty
    Filed filed = Filed::unfiled;
    QString why;      // a suggestion's reasons, an unfiled track's reason; empty when accepted

    // Worked out once per build, for painting and sorting.
    QList<float> bars;      // the waveform cut to `barCount` peaks; empty without one
    QString shownTitle;     // the title without a leading «Artist - », spaces tidied
    QString artistKey;      // the texts in canonical form, for plain text order
    QString titleKey;
    QString releaseKey;

    const QString& id() const { return track.id; }
    bool operator==(const CatalogRow&) const = default;
};

// The sortable columns.
enum class SortKey { artist, title, release, length };
struct SortOrder {
    SortKey key = SortKey::artist;
    bool ascending = true;
    bool operator==(const SortOrder&) const = default;
};
// Artist, then release, then title, each ascending.
QList<SortOrder> defaultOrder();

struct CatalogFacts {
    const QList<TrackRow>& tracks;
    const QList<ReleaseGroup>& releases;
    const ReleasePlan& plan;
    const QHash<QString, QString>& releaseOfTrack;
    const std::map<QString, QList<float>>& waveforms;
};

namespace CatalogRows {

inline constexpr qsizetype barCount = 10;
inline const QString noRelease = QStringLiteral("No release.");

// The rows in catalog order, each track filed in one pass: a release that
// holds it (and that still exists), else a suggestion naming it (that still
// exists), else unfiled with the plan's reason. `unfiledOnly` leaves out the
// tracks a release holds, and only those.
std::vector<CatalogRow> build(const CatalogFacts& facts, bool unfiledOnly);

// Sorts stably by the comparators in turn; texts in plain text order
// (canonical form, code points, case-sensitive), the length by number.
void sort(std::vector<CatalogRow>& rows, const QList<SortOrder>& order);

// The order after a click on a column header: that key first in the chosen
// direction, the others kept behind it as tie-breaks.
QList<SortOrder> clicked(const QList<SortOrder>& order, SortKey key, bool ascending);

// What one build of the rows reads, held by value: a large catalog's rows are
// built and sorted on a worker thread while the model's fields move on.
struct Ask {
    QList<TrackRow> tracks;
    QList<ReleaseGroup> releases;
    ReleasePlan plan;
    QHash<QString, QString> releaseOfTrack;
    std::map<QString, QList<float>> waveforms;
    bool unfiledOnly = false;
    QList<SortOrder> order;
};
// `build`, then `sort`.
std::vector<CatalogRow> made(const Ask& ask);

}  // namespace CatalogRows

// "Tracks isn't one release · 3 suggested releases · 1 track unfiled"; empty
// when the plan has nothing to say.
QString planSummary(const ReleasePlan& plan);
// The banner shows while there is a suggestion or an unfiled track.
bool bannerShown(const ReleasePlan& plan);
// "Review…" works while there is a suggestion or a folder split.
bool reviewEnabled(const ReleasePlan& plan);
// The folder "Review…" opens the suggestions on: the first split's, else none.
std::optional<QString> reviewFolder(const ReleasePlan& plan);

// The header: the count line and the three figures, and the import block
// while an import runs.
struct HeaderFigures {
    QString count;        // "1,204 tracks" ("tracks" whatever the number)
    QString artists;      // distinct artist names, case ignored (an empty one counts)
    QString releases;
    QString switchedOff;
    struct Import {
        QString line;     // "Adding 3 of 40"
        qint64 value = 0;
        qint64 total = 1;  // at least 1, so an empty plan still draws its bar
        QString current;
        bool operator==(const Import&) const = default;
    };
    std::optional<Import> import;
    bool operator==(const HeaderFigures&) const = default;
};
HeaderFigures headerFigures(const QList<TrackRow>& tracks, qsizetype releases,
                            const std::optional<CatalogImporter::Progress>& import);

// Whether the empty state covers the table: no tracks and no import.
bool showsEmptyState(const QList<TrackRow>& tracks, const std::optional<CatalogImporter::Progress>& import);

// Cell texts.
namespace cell {
inline const QString enDash = QStringLiteral("\u2013");
inline const QString emDash = QStringLiteral("\u2014");
inline const QString typedHelp = QStringLiteral("Typed by you: no file yet");
inline const QString copiesHelp = QStringLiteral(
    "Copies at \u00B18% speed (key lock on and off) and \u00B11 semitone, so a track played fast, slow or in "
    "another key is still found.");
inline const QString typedStatusHelp = QStringLiteral(
    "Typed by you for a find. Add its file and Sonark fingerprints it and finds it in your other videos.");

QString length(const TrackRow& track);
QString copies(const TrackRow& track);
// The find count, or none for "–".
std::optional<QString> found(const std::map<QString, qint64>& clipsPerTrack, const QString& trackID);
enum class StatusTone { muted, attention, good };
struct Status {
    QString text;
    StatusTone tone = StatusTone::good;
    QString help;
    bool operator==(const Status&) const = default;
};
Status status(const TrackRow& track);
// The Release cell: its text ("Suggested: X", the name, or "—") and its help.
struct Release {
    QString text;
    QString help;
    bool operator==(const Release&) const = default;
};
Release release(const CatalogRow& row);
}  // namespace cell

// The ids of `tracks` that are among `ids`, in catalog order (others drop out).
QStringList inCatalogOrder(const QList<TrackRow>& tracks, const QSet<QString>& ids);

}  // namespace sonark::tracks
