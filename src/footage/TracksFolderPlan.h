#pragma once

#include "catalog/import/ImportPlan.h"
#include "footage/FolderWalker.h"

#include <QSet>
#include <QString>

namespace sonark::CatalogImporter {

// The import plan of a tracks folder: walks it for audio files (holding back
// files still being written) and applies the catalog's plan rules. Blocks on
// the file system; writes nothing; never fails: what the walk cannot read is
// left out of the walk, files present but unreadable now come back as notHere.
Plan plan(const QString& root, bool mastersOnly, const QSet<QString>& anyway);

// The walk's entries as the plan takes them.
QList<WalkedFile> walkedFiles(const QList<FolderWalker::Entry>& entries);

}  // namespace sonark::CatalogImporter
