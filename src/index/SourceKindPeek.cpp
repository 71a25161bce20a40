#include "index/SourceKindPeek.h"

#include "index/SQLiteDB.h"

namespace sonark::sourcepeek {

bool holdsKind(const QString& path, SourceRow::Kind kind) {
    const std::shared_ptr<SQLiteDB> db = SQLiteDB::openReadOnly(path);
    return db->scalar("SELECT EXISTS(SELECT 1 FROM sources WHERE kind=?)", {toText(kind)}) != 0;
}

}  // namespace sonark::sourcepeek
