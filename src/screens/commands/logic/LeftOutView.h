#pragma once

// The left-out sheet as plain values: its title and subtitle, one section per
// kind of file left out with its "Add These N" button, one row per file, and
// the footer's "Add All N". Worked out from the folder's left-out list, the
// paths the user asked to add while the sheet is up, and the folder's name.
#include "catalog/import/LeftOut.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace sonark::LeftOutView {

struct Row {
    CatalogImporter::LeftOut file;
    QString name;                   // the last component of relPath
    QString folder;                 // the rest of relPath; empty at the top
    std::optional<QString> reason;  // shown for short, copies, not here and unreadable
    QString size;                   // empty when the size is unknown
    bool addable = false;
    bool asked = false;
    QString button;                 // "Add Anyway" or "Adding…"; empty when not addable
    QString buttonAccessible;       // "Add NAME anyway", "Adding NAME"

    bool operator==(const Row&) const = default;
};

struct Section {
    CatalogImporter::LeftOutGroup::Kind kind{};
    QString heading;      // "Named like stems · 7"
    QString explanation;
    QList<CatalogImporter::LeftOut> waiting;  // addable and not asked
    QString addThese;     // "Add These N" with 2 or more waiting; empty otherwise
    QString addTheseAccessible;
    QList<Row> rows;

    bool operator==(const Section&) const = default;
};

struct View {
    QString eyebrow = QStringLiteral("Left out");
    QString title;
    QString subtitle;
    bool empty = true;
    QList<Section> sections;
    QList<CatalogImporter::LeftOut> waiting;  // every waiting file, in list order
    QString addAll;  // "Add All N" with 2 or more waiting; empty otherwise
    bool showsFolder = false;

    bool operator==(const View&) const = default;
};

inline const QString emptyTitle = QStringLiteral("Everything here is in the catalog");
inline const QString emptyLine = QStringLiteral("Files Sonark leaves out of this folder show here, each with why.");
inline const QString showFolderButton = QStringLiteral("Show Folder in the File Manager");
inline const QString addAllHelp = QStringLiteral("Adds every file here that can be a track, whatever the rules said");
inline const QString doneButton = QStringLiteral("Done");

// `folderName`: none when the folder is gone.
View make(const QList<CatalogImporter::LeftOut>& files, const QSet<QString>& asked,
          const std::optional<QString>& folderName);

// The asked paths still listed with an addable reason (after the list changed).
QSet<QString> keepAsked(const QSet<QString>& asked, const QList<CatalogImporter::LeftOut>& files);

}  // namespace sonark::LeftOutView
