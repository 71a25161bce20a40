/*
 * Counts the library with aggregate SQL over videos, matches and tracks, and answers with plain
 * numbers. The video queries treat copies sharing a recording as one by counting distinct
 * recording keys, through an expression spliced into the SQL text. The library totals and the
 * per-source numbers group by status and fold the rows in C++, and they swallow failures. The
 * table sizes let a failure through to the caller.
 */
#include "index/IndexCounts.h"

#include "index/Index.h"
#include "index/IndexFailures.h"
#include "index/IndexSchema.h"

#include "core/Rows.h"

#include <string>

namespace sonark {

namespace {

// Copies of one recording count once; a video without a recording by its id.
#define SONARK_RECORDING "CASE WHEN recording<>'' THEN recording ELSE id END"

using detail::failureCode;

}  // namespace

IndexCounts::Counts IndexCounts::totals() const {
    Counts counts;
    const auto failed = [&](const std::exception& e) {
        counts.readFailed = true;
        counts.readError = failureCode(e);
    };
    // Each query alone; one that fails leaves its numbers 0 and the others run.
    const auto scalar = [&](const char* sql) -> qint64 {
        try {
            return db_->scalar(sql);
        } catch (const std::exception& e) {
            failed(e);
            return 0;
        }
    };

    try {
        SQLiteDB::Statement statement =
            db_->prepare("SELECT status, COUNT(DISTINCT " SONARK_RECORDING ") FROM videos GROUP BY status");
        statement.bind({});
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            const qint64 n = row.integer(1);
            // Distinct applies within one status, so a recording with copies in two states counts
            // in both: one indexed and one pending copy give indexed 1, pending 1 and videos 2.
            counts.videos += n;
            switch (row.integer(0)) {
            case qint64(VideoStatus::pending): counts.pending = n; break;
            case qint64(VideoStatus::indexed): counts.indexed = n; break;
            case qint64(VideoStatus::skipped): counts.skipped = n; break;
            case qint64(VideoStatus::missing): counts.missing = n; break;
            default: break;  // an unknown state adds to the total only
            }
        }
    } catch (const std::exception& e) {
        failed(e);  // the rows read before a failing step stay counted
    }
    // Asked separately because the per-status numbers cannot be summed for this: the indexed and
    // pending copies above make one recording here, and two in the file count that follows.
    counts.footage = scalar("SELECT COUNT(DISTINCT " SONARK_RECORDING ") FROM videos WHERE status<>3");
    counts.files = scalar("SELECT COUNT(*) FROM videos WHERE status<>3");
    // The recording expression is written out with the v. prefix because tracks has an id column
    // too. Distinct makes a video with several finds count once, and rejected finds (state 2) do
    // not count.
    counts.withMatch = scalar(
        "SELECT COUNT(DISTINCT CASE WHEN v.recording<>'' THEN v.recording ELSE v.id END)\n"
        "FROM matches m JOIN tracks t ON t.id=m.track_id JOIN videos v ON v.id=m.video_id\n"
        "WHERE m.state<>2 AND t.excluded=0 AND v.status=1 AND v.hidden=0");
    counts.tracks = scalar("SELECT COUNT(*) FROM tracks");
    counts.tracksOn = scalar("SELECT COUNT(*) FROM tracks WHERE excluded=0");
    return counts;
}

std::map<QString, SourceCount> IndexCounts::sourceCounts() const {
    std::map<QString, SourceCount> result;
    try {
        SQLiteDB::Statement statement = db_->prepare(
            "SELECT source_id, status, COUNT(DISTINCT " SONARK_RECORDING ") FROM videos GROUP BY source_id, status");
        statement.bind({});
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            // The first row of a source creates its entry, so a source whose videos are all
            // missing still appears, with total 0.
            SourceCount& count = result[row.text(0)];
            const qint64 status = row.integer(1);
            const qint64 n = row.integer(2);
            // Total adds up the states other than missing, so a recording both indexed and pending
            // in this source adds 2.
            if (status != qint64(VideoStatus::missing)) count.total += n;
            switch (status) {
            case qint64(VideoStatus::pending): count.pending += n; break;
            case qint64(VideoStatus::indexed): count.indexed += n; break;
            case qint64(VideoStatus::skipped): count.skipped += n; break;
            default: break;
            }
        }
    } catch (const std::exception& e) {
        // Preparing failed: nothing; stepping failed: the sources folded so far.
        detail::noteTolerated("sourceCounts", e);
    }
    return result;
}

#undef SONARK_RECORDING

// A table name cannot be a bound parameter, so it is joined into the SQL text. One failing count
// ends the whole call with its exception, and no partial list comes back.
std::vector<std::pair<QString, qint64>> IndexCounts::tableSizes() const {
    std::vector<std::pair<QString, qint64>> sizes;
    // The table names are the schema's own constants.
    for (const char* table : IndexSchema::tables)
        sizes.emplace_back(QString::fromLatin1(table), db_->scalar(std::string("SELECT COUNT(*) FROM ") + table));
    return sizes;
}

}  // namespace sonark
