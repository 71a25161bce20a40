// The queue's operations for a change of the matcher's engine.

#include "index/IndexQueue.h"

#include "index/SQLiteDB.h"

namespace sonark {

qint64 IndexQueue::oneWindowVideos() const {
    return db_->scalar("SELECT COUNT(*) FROM videos WHERE status=1 AND windows=?", {1});
}

void IndexQueue::resetOneWindowVideos() {
    db_->run("UPDATE videos SET matched_through=0 WHERE status=1 AND windows=?", {1});
}

}  // namespace sonark
