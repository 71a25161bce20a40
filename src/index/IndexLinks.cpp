/*
 * Stores shared links and moves their videos through fixed SQL on the index's connection. A link
 * is a sources row plus a links row under the same id, so calls that write both use one
 * transaction, while the limit, raised day and traffic are single updates that change nothing when
 * the row is absent. A video id contains its source id and file key, so handing a video to another
 * link means a new row under a new id, with the dependent rows brought over before the old one
 * goes. Copies of one remote file are tied together by a shared recording key instead.
 */
#include "index/IndexLinks.h"

#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/IndexSources.h"
#include "index/IndexWalk.h"

#include "foundation/Journal.h"
#include "index/LinkFootage.h"
#include "index/RemoteKeys.h"

#include <QUuid>
#include <QVariantMap>

namespace sonark {

void IndexLinks::saveLink(const SourceRow& row, const QString& hash, bool isFolder, std::optional<double> expires) {
    db_->transaction([&] {
        index_.sources().saveSource(row);
        // Traffic counts, the raised day and the size limit of an existing link stay.
        db_->run("INSERT INTO links(source_id, hash, is_folder, expires) VALUES(?,?,?,?)\n"
                 "ON CONFLICT(source_id) DO UPDATE SET hash=excluded.hash, is_folder=excluded.is_folder, "
                 "expires=excluded.expires",
                 {row.id, hash, isFolder, expires});
    });
}

void IndexLinks::updateLink(const QString& sourceID, const std::optional<QString>& name, bool isFolder,
                       std::optional<double> expires) {
    db_->transaction([&] {
        db_->run("UPDATE links SET is_folder=?, expires=? WHERE source_id=?", {isFolder, expires, sourceID});
        // An absent or empty name keeps the stored one, and the name<>? test leaves a row with the
        // same name untouched.
        if (name && !name->isEmpty())
            db_->run("UPDATE sources SET name=? WHERE id=? AND name<>?", {*name, sourceID, *name});
    });
}

void IndexLinks::setSkipOverBytes(const QString& sourceID, qint64 bytes) {
    db_->run("UPDATE links SET skip_over_bytes=? WHERE source_id=?", {bytes < 1 ? qint64(0) : bytes, sourceID});
}

void IndexLinks::setRaisedDay(const QString& sourceID, double day) {
    db_->run("UPDATE links SET raised_day=? WHERE source_id=?", {dayKey(day), sourceID});
}

qint64 IndexLinks::addTraffic(const QString& sourceID, qint64 requests, qint64 bytes, const QString& day) {
    // SQLite evaluates every right-hand side against the old row, so the CASE tests see the
    // previous day although the same statement sets it. With day_requests at 5, a batch of 2 gives
    // 7 on the same day and 2 on another day; requests grows by 2 either way.
    return db_->run("UPDATE links SET requests = requests + ?, bytes = bytes + ?,\n"
                    "  day_requests = CASE WHEN day = ? THEN day_requests + ? ELSE ? END,\n"
                    "  day_bytes = CASE WHEN day = ? THEN day_bytes + ? ELSE ? END,\n"
                    "  day = ?\n"
                    "WHERE source_id = ?",
                    {requests, bytes, day, requests, requests, day, bytes, bytes, day, sourceID});
}

QSet<QString> IndexLinks::videoIDs(const QString& sourceID) const {
    QSet<QString> keys;
    db_->query("SELECT id FROM videos WHERE source_id=? AND status<>3", {sourceID}, [&keys](const SQLiteDB::Row& row) {
        // An id that does not split into source and file key is left out of the set.
        if (const auto split = LinkFootage::splitVideoID(row.text(0))) keys.insert(split->second);
        return 0;
    });
    return keys;
}

qint64 IndexLinks::adoptLinkVideos(const QString& from, const QSet<QString>& keys, const QString& to) {
    // Were both links the same, newID would equal id, and for a video without signatures the
    // delete below would remove the very row that is to be copied.
    if (from == to || keys.isEmpty()) return 0;
    const qint64 moved = db_->transaction([&] {
        qint64 count = 0;
        // The ids are collected before the loop, because the loop itself inserts into and deletes
        // from videos.
        const std::vector<QString> ids =
            db_->query("SELECT id FROM videos WHERE source_id=?", {from}, [](const SQLiteDB::Row& row) { return row.text(0); });
        for (const QString& id : ids) {
            const auto split = LinkFootage::splitVideoID(id);
            if (!split || !keys.contains(split->second)) continue;
            const QString& key = split->second;
            const QString newID = LinkFootage::videoID(to, key);
            // The new link has read that file itself: its own row stands.
            if (db_->scalar("SELECT COUNT(*) FROM videos WHERE id=? AND sigs IS NOT NULL", {newID}) >= 1) continue;
            // Any row still here has no signatures; it must go or the insert would collide with
            // its id.
            db_->run("DELETE FROM videos WHERE id=?", {newID});
            // A missing video comes back as read (with signatures) or waiting (without).
            db_->run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, duration, status, reason, "
                     "attempts, windows,\n"
                     "                   sigs, musicness, scanned_at, matched_through, hidden, quick_key, recording, "
                     "gone_at, retries, rev)\n"
                     "SELECT ?, ?, rel_path, name, size, mtime, created, duration, CASE WHEN status=3 THEN (CASE WHEN "
                     "sigs IS NULL THEN 0 ELSE 1 END) ELSE status END,\n"
                     "       CASE WHEN status=3 THEN '' ELSE reason END, attempts, windows, sigs, musicness, scanned_at, "
                     "matched_through, hidden,\n"
                     "       quick_key, recording, NULL, retries, rev\n"
                     "FROM videos WHERE id=?",
                     {newID, to, id});
            // The moments follow their finds by the schema's trigger.
            db_->run("UPDATE matches SET video_id=? WHERE video_id=?", {newID, id});
            db_->run("UPDATE sounds SET video_id=? WHERE video_id=?", {newID, id});
            // Needs both video rows: it copies facts from the old one to the new one, so it stands
            // after the insert and before the final delete.
            index_.walks().adoptMoved(id, newID);
            // A pick the new link already has for this file wins; the old link's pick is then
            // dropped by the delete that follows.
            db_->run("INSERT OR IGNORE INTO link_picks(source_id, file_id, picked, by_hand, size, decided_at)\n"
                     "SELECT ?, file_id, picked, by_hand, size, decided_at FROM link_picks WHERE source_id=? AND "
                     "file_id=?",
                     {to, from, key});
            db_->run("DELETE FROM link_picks WHERE source_id=? AND file_id=?", {from, key});
            // Last, since the steps above still read from this row or re-point what hangs on it.
            db_->run("DELETE FROM videos WHERE id=?", {id});
            ++count;
        }
        return count;
    });
    // Journaled after the transaction has returned, so a rolled-back move leaves no entry.
    if (moved > 0) journal(QStringLiteral("link.adopted"), {{QStringLiteral("videos"), moved}});
    return moved;
}

QString IndexLinks::shareRemoteRecording(const QString& videoID) {
    const std::optional<QString> key = remoteFileKey(videoID);
    if (!key) return {};
    // One row reader serves both queries below; in the query for the video itself, id holds its
    // rev.
    struct Copy {
        QString id;
        QString recording;
    };
    const auto readCopy = [](const SQLiteDB::Row& row) { return Copy{row.text(0), row.text(1)}; };
    const std::vector<Copy> self =
        db_->query("SELECT rev, recording FROM videos WHERE id=? AND status=1", {videoID}, readCopy);
    // Without a completed read (status 1) or without a rev, there is nothing by which copies could
    // be compared.
    if (self.empty() || self.front().id.isEmpty()) return {};
    const QString rev = self.front().id;
    // Rebuilding each candidate's id from its own source and this key finds the same file under
    // other sources. The order by scan time makes the choice below repeatable.
    const std::vector<Copy> others =
        db_->query("SELECT v.id, v.recording FROM videos v JOIN sources s ON s.id = v.source_id\n"
                   "WHERE s.kind IN ('dropbox', 'link') AND v.id <> ? AND v.rev = ? AND v.status = 1 AND v.sigs IS NOT "
                   "NULL\n"
                   "  AND (v.id = 'd:' || v.source_id || ':' || ? OR v.id = 'l:' || v.source_id || ':' || ?)\n"
                   "ORDER BY v.scanned_at, v.id",
                   {videoID, rev, *key, *key}, readCopy);
    if (others.empty()) return {};
    // The video's own recording wins, then the first one found among the copies, then a new key.
    // If the video has none and its copies have '' and 'r-1', 'r-1' is chosen, and the video and
    // the first copy are rewritten.
    QString chosen = self.front().recording;
    for (const Copy& other : others)
        if (chosen.isEmpty()) chosen = other.recording;
    if (chosen.isEmpty()) chosen = QStringLiteral("r-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    QStringList ids;
    if (self.front().recording != chosen) ids.append(videoID);
    for (const Copy& other : others)
        if (other.recording != chosen) ids.append(other.id);
    // Rows that already carry the chosen key are not in the list, so a repeated call writes
    // nothing.
    if (!ids.isEmpty()) index_.copies().setRecording(chosen, ids);
    return chosen;
}

}  // namespace sonark
