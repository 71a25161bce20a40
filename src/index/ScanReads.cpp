/*
 * Keeps a video's row in step with its reading. An attempt is counted when a read begins, then
 * taken off by giveAttemptBack or cleared to 0 by storeRead. The two noexcept writers swallow
 * failures; the others pass them on.
 */
#include "index/ScanReads.h"

#include "core/Rows.h"
#include "core/SignatureBlob.h"
#include "index/Index.h"
#include "index/IndexFinds.h"
#include "index/ReadState.h"

namespace sonark::ScanReads {

void countAttempt(Index& index, const QString& videoID) {
    index.db().run("UPDATE videos SET attempts=attempts+1 WHERE id=?", {videoID});
}

void giveAttemptBack(Index& index, const QString& videoID) noexcept {
    try {
        // From 0 attempts, MAX(0, -1) stores 0.
        index.db().run("UPDATE videos SET attempts=MAX(0, attempts-1) WHERE id=?", {videoID});
    } catch (...) {
    }
}

void stampScanned(Index& index, const QStringList& videoIDs, double now) noexcept {
    if (videoIDs.isEmpty()) return;
    try {
        // The status test leaves alone the scan time of a video that storeRead has already set to
        // 1.
        index.transaction([&] {
            for (const QString& id : videoIDs)
                index.db().run("UPDATE videos SET scanned_at=? WHERE id=? AND status=0", {now, id});
        });
    } catch (...) {
    }
}

// Arguments follow the order of the question marks. The seconds go in twice, as test and as value:
// 0 keeps the stored duration, 93.5 replaces it.
bool storeRead(Index& index, const Read& read) {
    // The signature windows are 12 s long every 6 s.
    const QByteArray sigs = encodeSignatures(read.signatures, 12, 6);
    // Named, not bound: the lambda below takes them, which clang 14 refuses for bindings.
    const auto guarded = sameFileGuard(
        "UPDATE videos SET status=1, reason='', windows=?, sigs=?, duration=CASE WHEN ?>0 THEN ? ELSE duration END,\n"
        "  musicness=?, scanned_at=?, matched_through=?, attempts=0, retries=0, quick_key=COALESCE(?, quick_key), "
        "in_cloud=0 WHERE id=?",
        {qint64(read.signatures.size()), sigs, read.seconds, read.seconds, read.musicness, read.scannedAt,
         read.matched ? read.epoch : qint64(0), read.quickKey, read.videoID},
        read.size, read.mtime);
    const auto& sql = guarded.first;
    const auto& args = guarded.second;
    return index.transaction([&] {
        // Returning false here commits a transaction that changed nothing; a throw further down
        // also undoes this row's update.
        if (index.db().run(sql, args) == 0) return false;
        if (read.matched) index.finds().writeMatches(read.videoID, read.hits, true, read.also);
        if (read.kept) index.links().keepSound(*read.kept, read.videoID);
        return true;
    });
}

}  // namespace sonark::ScanReads
