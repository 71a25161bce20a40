#pragma once

#include "catalog/import/ImportPlan.h"
#include "catalog/import/LeftOut.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {
class Index;
}

namespace sonark::CatalogImporter {

// The three lists each tracks folder keeps in the library's meta table, as
// compact JSON under a prefix and the folder's source id. An empty list is
// never stored: saving one deletes the key. Loads never fail: a missing key or
// a value of the wrong shape reads as empty. Saves throw the index's failure.

// "leftOutTracks." + id: the folder's current left-out records.
QList<LeftOut> loadLeftOut(const QString& sourceID, const Index& index);
void saveLeftOut(const QString& sourceID, const QList<LeftOut>& files, Index& index);
// "tracksAsked." + id: paths the user asked to import from a folder the catalog
// does not walk, in the order given.
QStringList loadAsked(const QString& sourceID, const Index& index);
void saveAsked(const QString& sourceID, const QStringList& paths, Index& index);
// "addAnyway." + id: paths the user added anyway, stored sorted with no repeats.
QSet<QString> addAnywayPaths(const QString& sourceID, const Index& index);
void saveAddAnyway(const QString& sourceID, const QSet<QString>& paths, Index& index);

// The track files the catalog already knows.
struct KnownTrackFiles {
    QSet<QString> paths;                  // source_path of every track
    QHash<qint64, QStringList> folderBySize;  // this folder's tracks: size -> source paths, in row order
};
// Never fails: a query that cannot run gives what was read until then.
KnownTrackFiles knownTrackFiles(const QString& sourceID, Index& index);

// The folder's new left-out list after a plan and an import run, in the file
// manager's order of paths. With `walked` (a plan of the whole folder), stored
// records of reading reasons survive for files that are still candidates and
// the plan's records replace the rest; without it the stored records stay and
// the plan's are not used. Then the run's handled paths leave the list and the
// run's own left-out records go in.
QList<LeftOut> mergeLeftOut(const QList<LeftOut>& stored, const QList<LeftOut>& planned,
                            const std::optional<QSet<QString>>& walked, const QList<LeftOut>& runLeftOut,
                            const QSet<QString>& handled);

// The planned files not yet in the catalog, in their given order: a file is
// dropped when its path is a known track's, when reading left it out and it
// has not changed since (same size, mtime less than 1 s away), or when a track
// of this folder of the same size has a path ending in "/" + its relPath.
QList<Candidate> freshFiles(const QList<Candidate>& planned, const KnownTrackFiles& known,
                            const QList<LeftOut>& stored);

// A stored relative path joined to its folder; none when the path is empty,
// absolute, holds a NUL or has a ".." component, since a list in the library
// must never lead outside its folder.
std::optional<QString> fileInFolder(const QString& root, const QString& relPath);

}  // namespace sonark::CatalogImporter
