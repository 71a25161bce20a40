/*
 * Wraps index calls for callers that want a plain answer: a failed queue read becomes false or an
 * empty list, while releaseHolds lets its failure through.
 */
#include "index/RunChores.h"

#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexTracks.h"
#include "index/ScanReads.h"

namespace sonark::RunChores {

void releaseHolds(Index& index) {
    index.db().run("UPDATE sources SET held_until=NULL WHERE held_until IS NOT NULL");
}

bool rematchDue(const Index& index) {
    const qint64 epoch = index.tracks().catalogEpoch();
    // With no positive epoch nothing can be behind, so the queue isn't read.
    if (epoch <= 0) return false;
    try {
        for (const IndexQueue::Rematch& video : index.queue().videosToRematch(epoch))
            if (video.windows > 0) return true;
    } catch (const SQLiteDB::Failure&) {
    }
    return false;
}

std::vector<ScanJob> scanJobsOrNone(const Index& index, double now) {
    try {
        return index.queue().scanJobs(now);
    } catch (const SQLiteDB::Failure&) {
        return {};
    }
}

EpochAndJobs epochAndJobs(const Index& index, double now) {
    // Braces evaluate left to right: the epoch is read before the jobs.
    return {index.tracks().catalogEpoch(), scanJobsOrNone(index, now)};
}

void giveAttemptsBack(Index& index, const QStringList& videoIDs) noexcept {
    // One statement per id, so a repeated id gets two attempts back.
    for (const QString& id : videoIDs) ScanReads::giveAttemptBack(index, id);
}

}  // namespace sonark::RunChores
