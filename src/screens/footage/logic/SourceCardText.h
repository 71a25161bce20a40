#pragma once

// Every text of one source's card: its symbol, name, badge and path, the
// count lines, the problem, the track-folder rows, the left-out line, the
// Photos access line, and the help and accessible names of its buttons.
// Worked out from the source and the model's facts about it; a plain value.
#include "catalog/import/LeftOut.h"
#include "core/Rows.h"
#include "index/SourceCount.h"
#include "model/Ports.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

class AppModel;

// What the model knows about one source, read for its card.
struct SourceCardFacts {
    std::optional<SourceCount> counts;   // none: no entry
    std::optional<QString> heldHere;     // the entry, even an empty one
    std::optional<QString> heldBy;       // Dropbox's entry for a folder another one reads
    std::optional<QString> leftOut;      // what the last walk left out
    qint64 tracksNotAdded = 0;
    QList<CatalogImporter::LeftOut> leftOutTracks;
    bool importRunning = false;
    qint64 folderTracks = 0;  // catalog tracks from this folder, switched off or not
    PhotosStatus photosStatus = PhotosStatus::authorized;
    double now = 0;           // seconds since 1970, for "checked … ago"
    QStringList drives;       // where removable drives are mounted

    bool operator==(const SourceCardFacts&) const = default;

    static SourceCardFacts of(const AppModel& model, const SourceRow& source, double now);
};

struct SourceCardText {
    struct Line {
        QString text;
        bool operator==(const Line&) const = default;
    };
    struct Access {
        QString text;
        bool problem = false;  // the problem colour, else the attention one
        bool operator==(const Access&) const = default;
    };

    QString symbol;
    QString name;
    bool badge = false;  // "Watching for new files"
    std::optional<QString> path;

    std::optional<QString> held;    // the held text, above the counts
    std::optional<QString> counts;  // the counts text, or "Checked … ." after a held text
    bool countsFaint = false;       // the "Checked …" line is fainter

    std::optional<QString> problem;
    // A track folder's files not in the catalog yet, and "Add Them".
    std::optional<QString> notAdded;
    QString addThemAccessible;
    // A track folder's left-out files: the summary and "Left Out…".
    std::optional<QString> leftOutTracks;
    QString leftOutAccessible;
    // What the last walk left out.
    std::optional<QString> leftOut;
    std::optional<Access> photosAccess;

    bool lookAgain = false;
    QString revealSymbol;
    QString revealHelp;
    QString removeAccessible;

    bool operator==(const SourceCardText&) const = default;

    static SourceCardText from(const SourceRow& source, const SourceCardFacts& facts, const QLocale& locale = QLocale());

    static const QString& badgeText();
    static const QString& lookAgainHelp();
    static const QString& lookAgainAccessible();
    static const QString& removeHelp();
    static const QString& leftOutHelp();
};

// The kind's symbol: a footage folder under a drive folder is a drive.
QString sourceSymbol(const SourceRow& source, const QStringList& drives);

// "1,204 videos · 1,180 read · 20 to read · 4 skipped · checked 3 minutes ago".
QString sourceCountsText(const SourceCount& counts, bool held, const std::optional<double>& lastWalkAt, double now,
                         const QLocale& locale = QLocale());

}  // namespace sonark
