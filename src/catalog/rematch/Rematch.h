#pragma once

#include "foundation/concurrency/Lanes.h"
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexTracks.h"
#include "recognition/CatalogSnapshot.h"
#include "recognition/Moments.h"
#include "recognition/SessionPool.h"

#include <QString>

#include <functional>
#include <span>
#include <vector>

namespace sonark {

class Flag;

// Brings the finds of read videos up to date with the catalog from their saved
// window fingerprints, without reading any video again. Videos are grouped by
// the epoch they were matched through; each group is matched only against the
// tracks newer than that epoch, with one snapshot and one warmed session pool,
// in batches of at most `batchWindows` windows written one transaction each.
namespace Rematch {

// Windows per batch: bounds the answers held in memory and each write.
inline constexpr qint64 batchWindows = 20000;

struct Result {
    // Videos brought level with the catalog epoch. Videos that got no answer
    // are not among them: they count in `unanswered` and stay behind, except
    // those whose saved windows can never be answered, which are put back to
    // be read ("rematch.reset").
    qint64 videos = 0;
    qint64 withHits = 0;      // videos whose new result holds at least one hit
    double seconds = 0;       // wall-clock time of the run
    qint64 catalogs = 0;      // snapshots built that had at least one shard
    qint64 fingerprints = 0;  // of the largest of those snapshots
    // Videos of matched batches that got no result: unreadable, cut short, a
    // shard past its time limit, or every window failed in the engine.
    qint64 unanswered = 0;

    bool operator==(const Result&) const = default;
};

// One video's new result.
struct Answer {
    QString id;
    Moments::Heard heard;
    // The saved windows can never be answered (cut short, or not one of them
    // could be matched): the video is to be read again instead.
    bool unanswerable = false;
};

// Called after each written batch with (videos handled so far, videos listed).
using Progress = std::function<void(qint64 done, qint64 total)>;

// What a run builds its matching from; tests put scripted sessions in.
struct Engine {
    // Builds a group's snapshot; CatalogSnapshot::build when empty.
    std::function<CatalogSnapshot(std::span<const IndexTracks::CatalogEntry>, qint64 epoch, qint64 limit)> build;
    // Makes the pool's sessions; the signature engine's when empty.
    SessionPool::Maker maker;
};

// Runs a whole re-match (blocking; never on the Qt main thread). With
// `everything`, every read video is first set back to never matched, so that
// it is matched against the whole catalog and its open finds are replaced.
// Throws SQLiteDB::Failure when resetting, listing or writing fails, and the
// engine's SignatureFailure when a snapshot cannot be built; batches committed
// before keep their results. A raised `cancel` ends the run before the next
// group or batch, with the counts so far.
Result run(Index& index, bool everything, qint64 workers, const Flag* cancel = nullptr, const Progress& progress = {},
           const Engine& engine = {});

// Takes positions of the batch from the counter until none is left, matching
// each video's saved windows with the pool. A video that cannot be read back,
// or whose match passed its time limit, gets no answer. One whose saved windows
// are fewer than its recorded count, or none of whose windows could be matched,
// gets an answer marked unanswerable. Never throws.
std::vector<Answer> worker(LaneCounter& counter, std::span<const IndexQueue::Rematch> batch, const Index& index,
                           SessionPool& pool);

// Cuts a group's videos, in order, into batches whose windows add up to at most
// `limit`; a video over the limit alone makes a batch of its own.
std::vector<std::vector<IndexQueue::Rematch>> batches(std::span<const IndexQueue::Rematch> videos, qint64 limit = batchWindows);

}  // namespace Rematch

}  // namespace sonark
