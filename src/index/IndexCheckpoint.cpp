#include "index/IndexCheckpoint.h"

#include "index/Index.h"

namespace sonark {

void checkpointIndexAtQuit(const Index& index) noexcept {
    // The program is quitting: the main thread has nothing left to keep free.
    SQLiteDB::MainThreadUse quitting;
    try {
        index.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        // Nothing to tell: the log stays and is folded in at the next opening.
    }
}

}  // namespace sonark
