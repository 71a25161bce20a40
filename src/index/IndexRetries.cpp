/*
 * Resets skipped and failed videos to untried by running one UPDATE per id.
 */
#include "index/IndexRetries.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"

namespace sonark::IndexRetries {

void retryVideos(Index& index, const QStringList& ids) {
    // A repeated id matches nothing the second time, status and retries both being 0.
    static constexpr const char* sql =
        "UPDATE videos SET status=0, reason='', attempts=0, retries=0, scanned_at=NULL\n"
        "WHERE id=? AND (status=2 OR (status=0 AND retries>0))";
    SQLiteDB& db = index.db();
    db.transaction([&] {
        for (const QString& id : ids) db.run(sql, {id});
    });
}

}  // namespace sonark::IndexRetries
