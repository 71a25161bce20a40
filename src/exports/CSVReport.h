#pragma once

// The CSV report of finds: one row per find, 22 columns, sorted by release and
// song, readable by any spreadsheet (UTF-8 with a byte-order mark, CRLF line
// ends, fields that begin like a formula neutralised by an apostrophe). All
// text building is pure; `write` writes one file atomically and one journal
// line. Any thread.

#include "core/Rows.h"
#include "exports/FindNotes.h"
#include "results/ClipFilter.h"
#include "results/ReleaseGroups.h"
#include "results/SongGroup.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

namespace CSVReport {

// Which answers a report takes.
enum class Include { yesOnly, found, all };

// Every choice, in the picker's order.
QList<Include> allIncludes();
// The picker's label: "Yes only", "Everything found except Not it",
// "Everything with answers".
QString label(Include include);
// The word in file names and the notice after saving: "Yes only", "Found",
// "All answers".
QString shortWord(Include include);
// Exactly one of the labels; any other text gives none.
std::optional<Include> includeFromLabel(const QString& text);
// The filter the report's songs are gathered with: empty but for the answers.
ClipFilter filter(Include include);

// What a report is made of, all owned by the caller.
struct Inputs {
    // The songs of the scope, each with its finds already filtered; one row a find.
    QList<SongGroup> groups;
    // The release of each catalog track, by track id.
    QHash<QString, ReleaseGroup> releaseOfTrack;
    // The shown name of each footage source, by source id.
    QHash<QString, QString> sourceNames;
    // Note and tags of the finds, by find key.
    QHash<QString, FindNotes> findNotes;
};

// The 22 header texts, in column order.
const QStringList& headers();

// "Sonark - <scope> - <include word> - <yyyy-MM-dd>.csv"; the include word
// only when a choice is given; the scope name made safe, "Untitled" when
// nothing of it is left.
QString fileName(const QString& scopeName, std::optional<Include> include, double date);

// The whole report without the byte-order mark: header and rows, each line
// ended by CR LF.
QString text(const Inputs& inputs);
// The finds of the report's rows, in row order.
QList<Clip> rowFinds(const Inputs& inputs);
// The number of rows the report of these inputs holds.
qsizetype rowCount(const Inputs& inputs);

// Writes the byte-order mark and the text to `path` atomically (the old file
// stays whole on any failure) and journals "export.csv" with the rows.
// Throws Failure with the reason on a failed write, journaling nothing.
void write(const Inputs& inputs, const QString& path);

// One field ready for the file: quoted when it holds a comma, a double quote
// or a line break or begins or ends with a space; led by an apostrophe (and
// then quoted) when it begins with = + - @, a tab or a carriage return.
QString escape(const QString& field);

// Where the find's video lies: "Photos library", "Dropbox: <path>",
// "Dropbox link: <link name>/<path>", or the file's path.
QString placeText(const Clip& clip);
// The source and top folder the find's video is in: "Gigs / 2024-05-03 Club".
QString nightText(const Clip& clip, const QHash<QString, QString>& sourceNames);
// The find's further moments as clock times joined by "; ".
QString alsoHeardText(const Clip& clip);
// How the track was played: "Looped", "As released", "4.2% faster · key lock
// on", with " · held N more" where the matcher held windows.
QString tempoText(const Clip& clip);

}  // namespace CSVReport

}  // namespace sonark
