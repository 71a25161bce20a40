/*
 * Clears the mark in one statement; the WHERE keeps unmarked videos out of the count.
 */
#include "index/IndexCloudMarks.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"

namespace sonark::IndexCloudMarks {

qint64 forgetInCloud(Index& index) {
    return index.db().run("UPDATE videos SET in_cloud=0 WHERE in_cloud=1");
}

}  // namespace sonark::IndexCloudMarks
