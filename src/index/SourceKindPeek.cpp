#include "index/SourceKindPeek.h"

#include "index/SQLiteDB.h"

#include <QFileInfo>

namespace sonark::sourcepeek {

bool holdsKind(const QString& path, SourceRow::Kind kind) {
    // With a write-ahead log beside the file, its changes count: a read-only
    // connection reads it. Without one, the file alone is the library, and a
    // read-only connection would leave a new log behind it (it cannot remove
    // what it made), beside a library another copy of the program may hold:
    // the file is read as it stands, touching nothing.
    const bool logged = QFileInfo::exists(path + QStringLiteral("-wal"));
    const std::shared_ptr<SQLiteDB> db = logged ? SQLiteDB::openReadOnly(path) : SQLiteDB::openUntouched(path);
    return db->scalar("SELECT EXISTS(SELECT 1 FROM sources WHERE kind=?)", {toText(kind)}) != 0;
}

}  // namespace sonark::sourcepeek
