/*
 * Keeps a video's progress in its row of the videos table: status 0 waits to be read, 1 has been
 * read, 3 is missing from disk, and a skipped row carries a reason. scanJobs hands out pending
 * rows, setVideoStatus and countRetry record readings that gave no signatures, and retryDue works
 * out from scanned_at and retries when put-off rows come up again. matched_through is a separate
 * mark that decides which read rows are matched anew. Removal takes two steps, markGoneFiles and
 * later purgeGone, so that a file that is briefly away does not cost the user's answers.
 */
#include "index/IndexQueue.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include "core/FileNames.h"
#include "core/SignatureBlob.h"
#include "foundation/Journal.h"
#include "index/LocalFiles.h"
#include "index/ReadState.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace sonark {

namespace {

// readVideo takes these by position, 0 for id up to 14 for matched_through, so a column added or
// moved here must change there as well.
constexpr const char* videoColumns =
    "id, source_id, rel_path, name, size, mtime, created, duration, status, reason, attempts, windows, musicness, "
    "scanned_at, matched_through";

// The column list with each name prefixed for the alias v, after "SELECT ".
std::string selectPrefixed(const char* columns) {
    std::string result = "SELECT ";
    // "id, source_id" splits into "id" and " source_id"; trimming drops the blank, giving "v.id,
    // v.source_id". Without the prefix, id would be ambiguous in a join with sources.
    const QStringList names = QString::fromLatin1(columns).split(u',');
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) result += ", ";
        result += "v." + names[i].trimmed().toStdString();
    }
    return result;
}

// lstat without following a final link: only a certain "no such entry" is gone.
bool isGone(const QString& path) {
    // A link whose target is missing still counts as present, because the link itself is what gets
    // looked at.
    struct stat status {};
    if (::lstat(fileSystemName(path).constData(), &status) == 0) return false;
    // A refused permission or a read error leaves the file counted as present, so markGoneFiles
    // does not drop a video over a passing fault.
    return errno == ENOENT;
}

}  // namespace

VideoRow IndexQueue::readVideo(const SQLiteDB::Row& row) {
    VideoRow video;
    video.id = row.text(0);
    video.sourceID = row.text(1);
    video.relPath = row.text(2);
    video.name = row.text(3);
    video.size = row.integer(4);
    video.mtime = row.real(5);
    video.created = row.real(6);
    video.duration = row.real(7);
    // A number that names no status reads as pending.
    video.status = videoStatusFromInt(row.integer(8)).value_or(VideoStatus::pending);
    video.reason = row.text(9);
    video.attempts = row.integer(10);
    video.windows = row.integer(11);
    video.musicness = row.real(12);
    // Stays empty for NULL, which is kept apart from a time of 0.
    video.scannedAt = row.optionalReal(13);
    video.matchedThrough = row.integer(14);
    return video;
}

std::vector<ScanJob> IndexQueue::scanJobs(double now) const {
    // Videos put off for a retry are in the result too, since scanned_at is not tested; the job
    // carries retries and taken for that decision. A hold that ends exactly at now no longer keeps
    // its source out.
    static constexpr const char* sql =
        "SELECT v.id, v.source_id, s.kind, s.path, v.rel_path, v.name, v.size, v.duration, v.attempts, v.created, "
        "v.mtime, v.retries, v.rev,\n"
        "       v.scanned_at, v.in_cloud\n"
        "FROM videos v JOIN sources s ON s.id=v.source_id\n"
        "WHERE v.status=0 AND s.enabled=1 AND (s.held_until IS NULL OR s.held_until <= ?)\n"
        "ORDER BY v.attempts, CASE s.kind WHEN 'photos' THEN 1 ELSE 0 END, s.added_at, v.rel_path";
    return db_->query(sql, {now}, [](const SQLiteDB::Row& row) {
        ScanJob job;
        job.videoID = row.text(0);
        job.sourceID = row.text(1);
        job.kind = sourceKindFromText(row.text(2)).value_or(SourceRow::Kind::videoFolder);
        job.root = row.text(3);
        job.relPath = row.text(4);
        job.name = row.text(5);
        job.size = row.integer(6);
        job.knownDuration = row.real(7);
        job.attempts = row.integer(8);
        job.created = row.real(9);
        job.mtime = row.real(10);
        job.retries = row.integer(11);
        job.rev = row.text(12);
        job.taken = row.optionalReal(13);
        job.inCloud = row.boolean(14);
        return job;
    });
}

std::optional<VideoRow> IndexQueue::video(const QString& id) const {
    static const std::string sql = std::string("SELECT ") + videoColumns + " FROM videos WHERE id=?";
    // An unknown id and a failed read both give nullopt; only the journal tells them apart.
    return detail::tolerate("video", std::optional<VideoRow>(), [&]() -> std::optional<VideoRow> {
        SQLiteDB::Statement statement = db_->prepare(sql);
        statement.bind({id});
        if (statement.step()) return readVideo(statement.row());
        return std::nullopt;
    });
}

std::vector<VideoRow> IndexQueue::videos(std::optional<VideoStatus> status, const std::optional<QString>& sourceID) const {
    // The condition 1=1 lets each filter start with AND, whichever are given. Every added question
    // mark needs its argument appended in the same step, or the values bind to the wrong places.
    std::string sql = std::string("SELECT ") + videoColumns + " FROM videos WHERE 1=1";
    SQLArgs args;
    if (status) {
        sql += " AND status=?";
        args.emplace_back(static_cast<qint64>(*status));
    }
    if (sourceID) {
        sql += " AND source_id=?";
        args.emplace_back(*sourceID);
    }
    sql += " ORDER BY created DESC";
    return db_->query(sql, args, readVideo);
}

std::vector<VideoRow> IndexQueue::videosToRetry() const {
    // Only rows that countRetry has counted have retries above 0; a pending video that was never
    // tried, or was put off without a failure, is left out.
    static const std::string sql =
        selectPrefixed(videoColumns) +
        "\nFROM videos v JOIN sources s ON s.id=v.source_id WHERE v.status=0 AND v.retries>0 AND s.enabled=1 ORDER BY "
        "v.created DESC";
    return db_->query(sql, {}, readVideo);
}

// Looks only at pending videos that have a scanned_at. A video that was never tried has no waiting
// time, and neither has one that resetReads cleared.
IndexQueue::RetryDue IndexQueue::retryDue(std::optional<double> wait) const {
    static constexpr const char* sql =
        "SELECT v.retries, v.scanned_at, COALESCE(s.held_until, 0) FROM videos v JOIN sources s ON s.id=v.source_id\n"
        "WHERE v.status=0 AND v.scanned_at IS NOT NULL AND s.enabled=1";
    RetryDue due;
    // Held in an optional because the statement is made in one try block and stepped in another: a
    // failure to prepare gives an empty answer, while a failing step keeps the partial counts.
    std::optional<SQLiteDB::Statement> statement;
    try {
        statement.emplace(db_->prepare(sql));
        statement->bind({});
    } catch (const std::exception& e) {
        detail::noteTolerated("retryDue", e);
        return {};
    }
    const std::vector<double>& waits = retryWaits();
    try {
        while (statement->step()) {
            const SQLiteDB::Row row = statement->row();
            const qint64 retries = row.integer(0);
            const double scanned = row.real(1);
            const double hold = row.real(2);
            std::optional<double> at;
            if (retries > 0) {
                ++due.retrying;
                // The first failure uses waits[0], the second and all later ones waits[1]: retries
                // 5 becomes min(5, 2) - 1 = 1. The list must therefore hold at least two entries.
                // A source's hold can only push the time back: a retry due at 1300 under a hold
                // until 2000 is due at 2000.
                at = std::max(scanned + waits[std::min<qint64>(retries, 2) - 1], hold);
            } else {
                ++due.waiting;
                // Without a wait the video is still counted, but it gives no time, so next can
                // stay empty while waiting is above 0.
                if (wait) at = std::max(scanned + *wait, hold);
            }
            if (at && (!due.next || *at < *due.next)) due.next = at;
        }
    } catch (const std::exception& e) {
        // A failing step ends the reading with what was gathered so far.
        detail::noteTolerated("retryDue", e);
    }
    return due;
}

// The status written is always skipped, whatever the name suggests; attempts and retries stay as
// they are. False means that no row matched both the id and the guard.
bool IndexQueue::setVideoStatus(const QString& id, const QString& reason, qint64 size, std::optional<double> mtime) {
    auto [sql, args] = sameFileGuard("UPDATE videos SET status=?, reason=?, scanned_at=? WHERE id=?",
                                     {qint64(VideoStatus::skipped), reason, now(), id}, size, mtime);
    return db_->run(sql, args) > 0;
}

// Leaves status alone, so a pending row remains in scanJobs. The raised retries and the new
// scanned_at are what retryDue counts from: a first failure takes retries from 0 to 1 and so
// selects the first wait.
bool IndexQueue::countRetry(const QString& id, const QString& reason, qint64 size, std::optional<double> mtime) {
    auto [sql, args] = sameFileGuard("UPDATE videos SET reason=?, retries=retries+1, scanned_at=? WHERE id=?",
                                     {reason, now(), id}, size, mtime);
    return db_->run(sql, args) > 0;
}

void IndexQueue::setInCloud(const QStringList& ids, bool inCloud) {
    if (ids.isEmpty()) return;
    try {
        // One transaction for the whole list, so a failure at a later id also takes back the
        // earlier ones.
        db_->transaction([&] {
            for (const QString& id : ids) db_->run("UPDATE videos SET in_cloud=? WHERE id=?", {inCloud ? 1 : 0, id});
        });
    } catch (const std::exception& e) {
        // Rolled back whole: no id changed.
        detail::noteTolerated("setInCloud", e);
    }
}

// The comparison is strict: for epoch 5 a video matched through 4 is returned and one matched
// through 5 is not. Videos without windows have nothing to match and are left out.
std::vector<IndexQueue::Rematch> IndexQueue::videosToRematch(qint64 epoch) const {
    return db_->query("SELECT id, matched_through, windows FROM videos WHERE status=1 AND windows>0 AND matched_through<?",
                      {epoch}, [](const SQLiteDB::Row& row) {
                          return Rematch{row.text(0), row.integer(1), row.integer(2)};
                      });
}

std::vector<IndexQueue::Stored> IndexQueue::stored(const QStringList& ids) const {
    std::vector<Stored> result;
    for (const QString& id : ids) {
        // One query for each id keeps the caller's order, which a single query over all ids would
        // not promise. An id given twice gives two entries, and a NULL blob gives an entry with no
        // signatures.
        auto rows = db_->query("SELECT id, sigs, matched_through FROM videos WHERE id=?", {id},
                               [](const SQLiteDB::Row& row) {
                                   const std::optional<QByteArray> blob = row.blob(1);
                                   return Stored{row.text(0), blob ? decodeSignatures(*blob) : QList<QByteArray>(),
                                                 row.integer(2)};
                               });
        for (Stored& one : rows) result.push_back(std::move(one));
    }
    return result;
}

std::optional<QString> IndexQueue::videoPath(const QString& id) const {
    try {
        SQLiteDB::Statement statement = db_->prepare(
            "SELECT s.kind, s.path, v.rel_path FROM videos v JOIN sources s ON s.id=v.source_id WHERE v.id=?");
        statement.bind({id});
        if (!statement.step()) return std::nullopt;
        const SQLiteDB::Row row = statement.row();
        // Photos items have no path under a source folder, so they give the same empty answer as
        // an unknown id.
        if (row.text(0) == toText(SourceRow::Kind::photos)) return std::nullopt;
        return appendPath(row.text(1), row.text(2));
    } catch (const std::exception& e) {
        detail::noteTolerated("videoPath", e);
        return std::nullopt;
    }
}

std::optional<IndexQueue::DropboxVideo> IndexQueue::largestDropboxVideo() const {
    try {
        // Disabled and held sources count too, since only the kind is tested. A size of 0 is left
        // out.
        const auto rows = db_->query(
            "SELECT v.id, v.source_id, v.size FROM videos v JOIN sources s ON s.id = v.source_id\n"
            "WHERE s.kind=? AND v.size > 0 ORDER BY v.size DESC LIMIT 1",
            {toText(SourceRow::Kind::dropbox)},
            [](const SQLiteDB::Row& row) { return DropboxVideo{row.text(0), row.text(1), row.integer(2)}; });
        if (!rows.empty()) return rows.front();
    } catch (const std::exception& e) {
        detail::noteTolerated("largestDropboxVideo", e);
    }
    return std::nullopt;
}

std::vector<IndexWalk::Found> IndexQueue::foundUnder(const QString& sourceID, const QString& folder) const {
    // The slash keeps sibling folders apart: "Sets/" matches "Sets/a.mp4" but not "Sets 2/a.mp4".
    // Comparing here rather than with LIKE in the SQL makes % and _ in a folder name plain
    // characters and keeps upper and lower case distinct.
    const QString prefix = folder + u'/';
    std::vector<Found> result;
    try {
        const auto rows = db_->query(
            "SELECT id, rel_path, name, size, mtime, created, duration, rev, status, reason FROM videos WHERE "
            "source_id=? AND status<>3",
            {sourceID}, [](const SQLiteDB::Row& row) {
                Found found;
                found.id = row.text(0);
                found.relPath = row.text(1);
                found.name = row.text(2);
                found.size = row.integer(3);
                found.mtime = row.real(4);
                found.created = row.real(5);
                found.duration = row.real(6);
                found.rev = row.text(7);
                const QString reason = row.text(9);
                // Only a skip for a passing reason is handed on; for any other skipped video
                // skipReason keeps its default.
                if (row.integer(8) == qint64(VideoStatus::skipped) && transientReasons().contains(reason))
                    found.skipReason = reason;
                return found;
            });
        for (const Found& found : rows)
            if (found.relPath.startsWith(prefix)) result.push_back(found);
    } catch (const std::exception& e) {
        detail::noteTolerated("foundUnder", e);
        return {};
    }
    return result;
}

// The order matters: check the root, read the rows, look at each file, check the root again, and
// only then write. Nothing is changed before the second check has passed.
qint64 IndexQueue::markGoneFiles(const QString& sourceID, const QString& root) {
    // A root that is not there (an unplugged drive, an empty mount point) says
    // nothing about its files: taking them as gone would purge a drive's videos.
    const auto refuse = [&] {
        journal(QStringLiteral("index.rootNotPresent"), {{QStringLiteral("source"), sourceID}});
        return qint64(0);
    };
    if (!rootIsPresent(root)) return refuse();

    struct GoneRow {
        QString id;
        bool neverRead = false;
    };
    // Rows that are already missing are left out; marking them again would renew gone_at and
    // restart the age that purgeGone measures.
    const auto rows = db_->query(
        "SELECT id, rel_path, status, sigs IS NOT NULL FROM videos WHERE source_id=? AND status<>3", {sourceID},
        [&](const SQLiteDB::Row& row) {
            // Both conditions are needed: a pending video without signatures, or a skipped one
            // that still has some, is marked missing instead of deleted.
            return std::pair<GoneRow, QString>{
                GoneRow{row.text(0), row.integer(2) == qint64(VideoStatus::skipped) && !row.boolean(3)},
                appendPath(root, row.text(1))};
        });
    std::vector<GoneRow> gone;
    for (const auto& [row, path] : rows)
        if (isGone(path)) gone.push_back(row);
    if (gone.empty()) return 0;
    // The drive may have gone while the files were looked at.
    if (!rootIsPresent(root)) return refuse();

    const double at = now();
    // Deletes and marks succeed or fail together. With three files gone, one of them skipped and
    // never read, this runs one DELETE and two UPDATEs, and the result is 3.
    db_->transaction([&] {
        for (const GoneRow& row : gone) {
            // A skipped video that was never read holds nothing worth keeping.
            if (row.neverRead)
                db_->run("DELETE FROM videos WHERE id=?", {row.id});
            else
                db_->run("UPDATE videos SET status=3, reason=?, gone_at=? WHERE id=?", {notFoundReason(), at, row.id});
        }
    });
    return static_cast<qint64>(gone.size());
}

qint64 IndexQueue::purgeGone(double now, double age) {
    // A row stamped here gets its full waiting time, because now is not below now - age for an age
    // of 0 or more.
    db_->run("UPDATE videos SET gone_at=? WHERE status=3 AND gone_at IS NULL", {now});
    // With now 1000 and age 300 the limit is 700: a video gone at 699 is deleted, one gone at 700
    // stays. A match with state 0 is still open and does not hold the video back. The result
    // counts deletions, not the rows stamped above.
    return db_->run(
        "DELETE FROM videos WHERE status=3 AND gone_at<?\n"
        "  AND NOT EXISTS(SELECT 1 FROM matches m WHERE m.video_id=videos.id AND m.state<>0)\n"
        "  AND NOT EXISTS(SELECT 1 FROM video_tags t WHERE t.video_id=videos.id)\n"
        "  AND NOT EXISTS(SELECT 1 FROM clip_notes n WHERE n.video_id=videos.id)",
        {now - age});
}

void IndexQueue::setMatchedThrough(const QString& id, qint64 epoch) {
    db_->run("UPDATE videos SET matched_through=? WHERE id=?", {epoch, id});
}

// With 0 stored, videosToRematch picks up each read video that has windows for any epoch above 0.
void IndexQueue::rematchEverything() { db_->run("UPDATE videos SET matched_through=0 WHERE status=1"); }

std::vector<std::pair<QString, QByteArray>> IndexQueue::shortSignatureVideos(qint64 size) const {
    // The test bounds the whole blob: with 3 windows and size 16 the limit is 8 + 3 * 20 = 68
    // bytes. A long signature can hide behind a short one, as 10 and 22 bytes fill no more than
    // twice 16, which is why the caller still has to decode.
    return db_->query(
        "SELECT id, sigs FROM videos WHERE status IN (1, 3) AND windows > 0 AND musicness <= 0 AND sigs IS NOT NULL\n"
        "  AND length(sigs) <= 8 + windows * (4 + ?) ORDER BY id",
        {size}, [](const SQLiteDB::Row& row) { return std::make_pair(row.text(0), row.blob(1).value_or(QByteArray())); });
}

void IndexQueue::resetReads(const QStringList& ids) {
    db_->transaction([&] {
        for (const QString& id : ids) {
            // Both CASE expressions see the status from before the update, so reason is cleared
            // for the very rows that turn pending. A missing or skipped video keeps its status and
            // reason but loses its signatures and counts. The cleared scanned_at also takes the
            // row out of retryDue.
            db_->run(
                "UPDATE videos SET status=CASE WHEN status=1 THEN 0 ELSE status END, reason=CASE WHEN status=1 THEN "
                "'' ELSE reason END,\n  attempts=0, retries=0, windows=0, sigs=NULL, musicness=-1, scanned_at=NULL, "
                "matched_through=0 WHERE id=?",
                {id});
            // Only open finds go, since reading the video again can produce them anew; those the
            // user has answered stay.
            db_->run("DELETE FROM matches WHERE video_id=? AND state=0", {id});
        }
    });
}

}  // namespace sonark
