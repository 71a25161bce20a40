/*
 * Walks a tracks folder, turns the entries into the catalog's own file type and hands them to the
 * plan overload that applies the rules.
 */
#include "footage/TracksFolderPlan.h"

#include <QDir>
#include <QFileInfo>

namespace sonark::CatalogImporter {

QList<WalkedFile> walkedFiles(const QList<FolderWalker::Entry>& entries) {
    QList<WalkedFile> files;
    files.reserve(entries.size());
    for (const FolderWalker::Entry& e : entries) files.append(WalkedFile{e.url, e.relPath, e.size, e.mtime, e.skipReason});
    return files;
}

Plan plan(const QString& root, bool mastersOnly, const QSet<QString>& anyway) {
    FolderWalker::Options options;
    options.kind = FolderWalker::Kind::audio;
    options.settle = true;
    // The walk and the plan must get the same absolute, cleaned root.
    const QString standardized = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    return plan(walkedFiles(FolderWalker::walk(standardized, options)), standardized, mastersOnly, anyway);
}

}  // namespace sonark::CatalogImporter
