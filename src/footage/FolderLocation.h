#pragma once

#include "core/Rows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {
class IndexSources;
}

namespace sonark::FolderWalker {

// Where a stored folder source is now. There are no security-scoped bookmarks
// here: `sources.bookmark` holds our own record of the folder (its path,
// device, inode and birth time), made when the folder is added. A record we
// did not write counts as none.

struct Resolved {
    QString path;                         // the folder's standardized path
    std::optional<QByteArray> renewed;    // a new record, when the stored one no longer matched

    bool operator==(const Resolved&) const = default;
};

// The record of the folder at `path`; none when it cannot be looked at.
std::optional<QByteArray> folderRecord(const QString& path);

// The folder of the row now. The stored path while it is there (a record that
// no longer matches it is renewed); else the folder with the record's identity
// in the old parent (renamed in place). None when the folder cannot be
// reached, also when it is the empty mount point of an unplugged drive.
// `drives`: none means the system's drive folders.
std::optional<Resolved> resolveBookmark(const SourceRow& row,
                                        const std::optional<QStringList>& drives = std::nullopt);

// Resolves the row and, when the folder moved or its record was renewed,
// updates the row and writes its path and record to the index (when given).
// "source.moved" is journaled only once the new location is stored. The
// folder's path, or none when it cannot be reached.
std::optional<QString> refreshSourceLocation(SourceRow& row, IndexSources* index,
                                             const std::optional<QStringList>& drives = std::nullopt);

}  // namespace sonark::FolderWalker
