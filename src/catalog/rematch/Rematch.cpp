/*
 * Matches the saved windows of already read videos against tracks newer than the epoch each was
 * last matched through. run lists the videos, groups them by that epoch, builds one snapshot and
 * session pool per group, and cuts the group with batches. For each batch, matchBatch starts lanes
 * that each run worker; the lanes share one LaneCounter and one pool, and their answers come back
 * in no fixed order. Matching happens outside the write transaction, which the calling thread then
 * runs per batch, storing finds and the epoch mark together.
 */
#include "index/IndexFinds.h"
#include "index/IndexQueue.h"
#include "index/IndexTracks.h"
#include "catalog/rematch/Rematch.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/Flag.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace sonark::Rematch {

namespace {

// A null flag counts as not raised, so run can be called without a cancel flag.
bool isSet(const Flag* flag) { return flag && flag->isSet(); }

// The steady clock keeps the duration right when the system time is changed during a run.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void markMatched(Index& index, const QString& id, qint64 epoch) { index.queue().setMatchedThrough(id, epoch); }

// Runs the workers of one batch as lanes (runLanes) and gathers their
// answers in the order the workers ended.
std::vector<Answer> matchBatch(std::span<const IndexQueue::Rematch> batch, qint64 workers, const Index& index,
                               SessionPool& pool) {
    LaneCounter counter;
    // No more lanes than videos, and at least one: 3 videos with 8 workers give 3 lanes, and 0
    // workers still give 1.
    const qint64 k = std::max<qint64>(1, std::min<qint64>(qint64(batch.size()), workers));
    std::mutex lock;  // guards `collected`
    std::vector<Answer> collected;
    runLanes(k, [&] {
        auto answers = worker(counter, batch, index, pool);
        // Taken only once this lane's worker has ended, so lanes never wait for each other while
        // matching.
        std::lock_guard guard(lock);
        for (auto& answer : answers)
            collected.push_back(std::move(answer));
    });
    return collected;
}

}  // namespace

// Greedy and order-keeping. With limit 20000, windows of 12000, 9000, 30000 and 500 give four
// batches: 12000 + 9000 passes the limit, 30000 does not fit after 9000, and 500 does not fit
// after 30000. An empty input gives no batches.
std::vector<std::vector<IndexQueue::Rematch>> batches(std::span<const IndexQueue::Rematch> videos, qint64 limit) {
    std::vector<std::vector<IndexQueue::Rematch>> result;
    std::vector<IndexQueue::Rematch> current;
    qint64 sum = 0;
    for (const IndexQueue::Rematch& video : videos) {
        // The check for an empty batch lets a video over the limit in alone and keeps empty
        // batches out of the result.
        if (!current.empty() && sum + video.windows > limit) {
            result.push_back(std::move(current));
            current.clear();
            sum = 0;
        }
        current.push_back(video);
        sum += video.windows;
    }
    if (!current.empty())
        result.push_back(std::move(current));
    return result;
}

std::vector<Answer> worker(LaneCounter& counter, std::span<const IndexQueue::Rematch> batch, const Index& index,
                           SessionPool& pool) {
    std::vector<Answer> answers;
    // The counter is shared by the batch's lanes, so a slow video holds up only its own lane while
    // the others take the remaining positions.
    for (qint64 i = counter.next(); i < qint64(batch.size()); i = counter.next()) {
        const IndexQueue::Rematch& video = batch[std::size_t(i)];
        try {
            const auto stored = index.queue().stored({video.id});
            // The row is gone since the listing: no answer, so run counts the video as unanswered.
            if (stored.empty())
                continue;
            const IndexQueue::Stored& row = stored.front();
            // A blob cut short would be matched as if the lost windows heard
            // nothing, and a group-0 write would then drop the video's finds.
            // Such a video would be matched against the whole catalog at every
            // run, for ever: it is read again instead.
            if (row.sigs.isEmpty() || qint64(row.sigs.size()) < video.windows) {
                answers.push_back({row.id, {}, true});
                continue;
            }
            bool timedOut = false;
            auto heard = pool.match(row.sigs, SessionPool::matchLimit(qint64(row.sigs.size())), &timedOut);
            // Some failed windows are tolerated; only when all of them failed is the result
            // dropped. A timeout says nothing about the saved windows themselves, so it gives no
            // answer and the video is not sent back to be read.
            if (!heard || heard->failedWindows >= qint64(row.sigs.size())) {
                if (!timedOut)
                    answers.push_back({row.id, {}, true});
                continue;
            }
            answers.push_back({row.id, std::move(*heard)});
        } catch (...) {
            // A video that cannot be read back or matched gets no answer and
            // stays behind for the next re-match.
        }
    }
    return answers;
}

Result run(Index& index, bool everything, qint64 workers, const Flag* cancel, const Progress& progress,
           const Engine& engine) {
    const auto start = std::chrono::steady_clock::now();
    // Read once before the listing, so all videos of the run are marked with the same epoch, even
    // if the catalog grows meanwhile.
    const qint64 epoch = index.tracks().catalogEpoch();
    if (everything)
        index.queue().rematchEverything();
    // Must follow the reset above, or the listing and its groups would still show the old epochs.
    const std::vector<IndexQueue::Rematch> listed = index.queue().videosToRematch(epoch);
    // Fixed here as the total for the progress callback. An empty listing returns zero counts and
    // writes no journal line.
    const qint64 total = qint64(listed.size());
    if (listed.empty())
        return {};

    // Groups by matched_through, oldest first; each keeps the listing's order.
    std::map<qint64, std::vector<IndexQueue::Rematch>> groups;
    for (const IndexQueue::Rematch& video : listed)
        groups[video.matchedThrough].push_back(video);

    Result result;
    qint64 done = 0;
    for (const auto& group : groups) {
        // Named, not bound: lambdas below take them, which clang 14 refuses for bindings.
        const qint64 through = group.first;
        const std::vector<IndexQueue::Rematch>& videos = group.second;
        // Leaving the loop still reaches the end of run, so a cancelled run journals and returns
        // its counts so far.
        if (isSet(cancel))
            break;
        const std::vector<IndexTracks::CatalogEntry> entries = index.tracks().catalogEntries(through);
        const CatalogSnapshot snapshot = engine.build
                                             ? engine.build(entries, epoch, CatalogSnapshot::shardLimit)
                                             : CatalogSnapshot::build(entries, epoch, CatalogSnapshot::shardLimit);
        // Marking these videos keeps them from being listed again for this epoch. The group builds
        // no pool and does not count in `catalogs`.
        if (snapshot.shards.empty()) {
            // Nothing newer than these videos' epoch is left to match: they
            // are level with the catalog as they are.
            index.transaction([&] {
                for (const IndexQueue::Rematch& video : videos) {
                    index.finds().writeMatches(video.id, {}, false, {});
                    markMatched(index, video.id, epoch);
                }
            });
            result.videos += qint64(videos.size());
            done += qint64(videos.size());
            continue;
        }

        result.catalogs += 1;
        // The largest snapshot, not a sum: groups of 500 and 300 fingerprints report 500.
        result.fingerprints = std::max(result.fingerprints, snapshot.fingerprints);
        const qint64 sessions = SessionPool::sessionsPerShard(snapshot.shards, SessionPool::requestedSessions);
        SessionPool pool(snapshot, sessions, engine.maker);
        // Done once per group, before any lane asks for a match, so all its batches share the
        // warmed sessions.
        pool.warmUp();

        for (const auto& batch : batches(videos)) {
            if (isSet(cancel))
                break;
            std::vector<Answer> answers = matchBatch(batch, workers, index, pool);
            // The ids are collected before the erase below drops their answers; otherwise nothing
            // would be left to reset.
            QStringList unanswerable;
            for (const Answer& answer : answers)
                if (answer.unanswerable)
                    unanswerable.append(answer.id);
            std::erase_if(answers, [](const Answer& answer) { return answer.unanswerable; });
            // Holds pointers into `answers`, so it is filled after the erase, which moves
            // elements, and `answers` must not change until the transaction is over.
            std::map<QString, const std::map<QString, std::vector<Fingerprint::Hit>>*> also;
            for (const Answer& answer : answers)
                also[answer.id] = &answer.heard.also;
            // Finds and mark commit together: a mark without its finds would hide the video from
            // later runs, and finds without the mark would be matched again.
            index.transaction([&] {
                for (const Answer& answer : answers) {
                    // Group 0 was matched against the whole catalog, so its result replaces the
                    // open finds; a later group saw only newer tracks, so its older finds must
                    // stay.
                    index.finds().writeMatches(answer.id, answer.heard.hits, through == 0, *also[answer.id]);
                    markMatched(index, answer.id, epoch);
                }
            });
            if (!unanswerable.isEmpty()) {
                // Read again, they leave the re-match list: journaled once each.
                index.queue().resetReads(unanswerable);
                journal(QStringLiteral("rematch.reset"), {{QStringLiteral("videos"), qint64(unanswerable.size())}});
            }
            result.withHits += qint64(std::count_if(answers.begin(), answers.end(),
                                                    [](const Answer& answer) { return !answer.heard.hits.empty(); }));
            // Includes the videos just reset: of 10 videos with 2 unanswerable and 1 timed out, 7
            // answers remain, so `videos` grows by 7, `unanswered` by 3 and `done` by 10.
            result.unanswered += qint64(batch.size()) - qint64(answers.size());
            result.videos += qint64(answers.size());
            done += qint64(batch.size());
            if (progress)
                progress(done, total);
        }
    }

    result.seconds = secondsSince(start);
    journal(QStringLiteral("rematch.end"), {{QStringLiteral("videos"), result.videos},
                                            {QStringLiteral("withHits"), result.withHits},
                                            {QStringLiteral("seconds"), result.seconds},
                                            {QStringLiteral("everything"), everything},
                                            {QStringLiteral("catalogs"), result.catalogs},
                                            {QStringLiteral("unanswered"), result.unanswered}});
    return result;
}

}  // namespace sonark::Rematch
