/*
 * Brings the stored videos of one source into line with a fresh listing, then lets new files
 * inherit the read state of missing videos with the same content. applyWalk drops repeated ids,
 * and reconcile compares the listing with a snapshot of the stored rows inside one transaction.
 * Picture facts and take-overs follow after that commit, so a failure there leaves the walk in
 * place. The take-over step looks at missing videos of the whole index, which lets a file move
 * from one source to another. A row's sigs column marks it as read, and most decisions about
 * keeping or dropping a row rest on it.
 */
#include "index/IndexWalk.h"

#include "index/Index.h"
#include "index/IndexFailures.h"
#include "index/IndexQueue.h"
#include "index/LocalFiles.h"

#include "foundation/Journal.h"
#include "index/QuickKey.h"
#include "index/ReadState.h"

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

// Matched by its full text against a listed skipReason, so the wording has to stay the same
// wherever that reason is set.
const QString copyingReason = QStringLiteral("Still being copied. It is read when the copy is finished.");
const QString dropboxReason = QStringLiteral("Dropbox isn't connected. Connect it in Footage to scan it.");

// One stored video of the walked source, as the walk compares it.
struct Known {
    qint64 size = 0;
    double mtime = 0;
    qint64 status = 0;
    // True when the row's sigs column is not NULL, whatever its status: a missing video can still
    // have it.
    bool hasSigs = false;
    QString reason;
    QString rev;
    QString relPath;
    QString name;
    QString quickKey;
    QString cloudID;
};

// A missing read video that a new file of the same content may take over.
struct Gone {
    QString id;
    qint64 size = 0;
    double mtime = 0;
    // May be empty; the take-over then compares name and mtime instead.
    QString key;
    // Number of matches whose state is not 0; the first criterion when several missing videos fit
    // one file.
    qint64 answers = 0;
    double scanned = 0;
    QString name;
};

// An unread pending file of a local folder, with no matches of its own, that may take over a
// missing video's state.
struct Candidate {
    QString id;
    qint64 size = 0;
    double mtime = 0;
    QString name;
};

// An empty reason counts as neither lasting nor transient.
bool isLasting(const QString& reason) { return !reason.isEmpty() && !transientReasons().contains(reason); }

// The listing with each id once, by its first entry: a new id listed twice
// would fail the second insert and roll back every walk of the source.
std::vector<IndexWalk::Found> withoutRepeats(const QString& sourceID, const std::vector<IndexWalk::Found>& found) {
    std::vector<IndexWalk::Found> unique;
    unique.reserve(found.size());
    QSet<QString> ids;
    qint64 dropped = 0;
    for (const IndexWalk::Found& f : found) {
        if (ids.contains(f.id)) {
            ++dropped;
            continue;
        }
        ids.insert(f.id);
        unique.push_back(f);
    }
    if (dropped > 0)
        journal(QStringLiteral("index.walkRepeatedIDs"),
                {{QStringLiteral("source"), sourceID}, {QStringLiteral("dropped"), dropped}});
    return unique;
}

// Carries the link tallies out of the transaction next to the counts, so applyWalk can journal
// them after the commit.
struct WalkCounts {
    IndexWalk::Reconciled counts;
    qint64 linkAdded = 0;
    qint64 linkNotPicked = 0;
};

}  // namespace

// The body of the walk's transaction: every statement's failure ends it.
static WalkCounts reconcile(Index& index, const QString& sourceID, const std::vector<IndexWalk::Found>& listing) {
    SQLiteDB& db = index.db();
    WalkCounts result;
    IndexWalk::Reconciled& counts = result.counts;

    // Snapshot taken before the first write. Both loops below decide from these old values, not
    // from rows this walk has already updated.
    std::map<QString, Known> known;
    {
        SQLiteDB::Statement statement = db.prepare(
            "SELECT id, size, mtime, status, sigs IS NOT NULL, reason, rev, rel_path, name, quick_key, cloud_id FROM "
            "videos WHERE source_id=?");
        statement.bind({sourceID});
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            // Filled by position: column 0 becomes the map key and columns 1 to 10 must follow the
            // field order of Known. A column added to the SELECT needs its field in the same
            // place.
            known[row.text(0)] = Known{row.integer(1), row.real(2), row.integer(3), row.boolean(4), row.text(5),
                                       row.text(6),    row.text(7), row.text(8),    row.text(9),    row.text(10)};
        }
    }
    QSet<QString> keep;
    for (const auto& [id, old] : known)
        if (old.status == qint64(VideoStatus::indexed) && old.hasSigs) keep.insert(id);

    IndexWalk::AppliedPicks picks = index.walks().applyLinkPicks(sourceID, listing, keep);
    result.linkAdded = picks.added;
    result.linkNotPicked = picks.notPicked;

    QSet<QString> seen;
    for (const IndexWalk::Found& f : picks.found) {
        // Recorded before any branch can continue; otherwise a listed but skipped file would be
        // treated as gone in the last loop.
        seen.insert(f.id);
        const std::optional<QString>& skip = f.skipReason;
        const qint64 newStatus = skip ? qint64(VideoStatus::skipped) : qint64(VideoStatus::pending);
        const QString newReason = skip.value_or(QString());

        const auto it = known.find(f.id);
        if (it == known.end()) {
            db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, duration, status, reason, "
                   "rev, quick_key, cloud_id)\n"
                   "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                   {f.id, sourceID, f.relPath, f.name, f.size, f.mtime, f.created, f.duration, newStatus, newReason,
                    f.rev, f.contentKey, f.cloudID});
            ++(skip ? counts.skipped : counts.added);
            continue;
        }
        const Known& old = it->second;
        // Done ahead of the branches so that each outcome for a known video gets it. An empty
        // listed id leaves the stored one alone.
        if (!f.cloudID.isEmpty() && f.cloudID != old.cloudID)
            db.run("UPDATE videos SET cloud_id=? WHERE id=?", {f.cloudID, f.id});

        // A read file that is now only online stays read.
        if (old.hasSigs && skip && unreachableReasons().contains(*skip)) {
            if (old.status != qint64(VideoStatus::indexed))
                db.run("UPDATE videos SET status=1, reason='', gone_at=NULL WHERE id=?", {f.id});
            ++counts.online;
            continue;
        }
        // Size and mtime are left as stored, because they can still change during the copy. With
        // 100 bytes stored and 60 listed, the comparison below would reset a read video halfway
        // through; here it keeps its state. An absent skip never equals the text.
        if (skip == copyingReason) {
            if (old.status == qint64(VideoStatus::pending))
                db.run("UPDATE videos SET status=2, reason=? WHERE id=?", {*skip, f.id});
            ++counts.skipped;
            continue;
        }

        // Revisions can tell two files apart only when both sides have one.
        const bool revsAgree = f.rev.isEmpty() || old.rev.isEmpty() || f.rev == old.rev;
        // A stored mtime of 1000.0 agrees with 1000.6 but not with 1001.0, as the limit is strict.
        const bool sameFile = f.size == old.size && std::fabs(f.mtime - old.mtime) < 1.0 && revsAgree;
        if (sameFile) {
            // Within sameFile, a differing non-empty revision means the stored one was empty, so
            // this fills a gap.
            if (!f.rev.isEmpty() && f.rev != old.rev) db.run("UPDATE videos SET rev=? WHERE id=?", {f.rev, f.id});
            if (f.relPath != old.relPath || f.name != old.name)
                db.run("UPDATE videos SET rel_path=?, name=? WHERE id=?", {f.relPath, f.name, f.id});
            if (!f.contentKey.isEmpty() && old.quickKey.isEmpty())
                db.run("UPDATE videos SET quick_key=? WHERE id=? AND quick_key=''", {f.contentKey, f.id});

            switch (old.status) {
            case qint64(VideoStatus::pending):
                if (skip) db.run("UPDATE videos SET status=2, reason=? WHERE id=?", {*skip, f.id});
                ++(skip ? counts.skipped : counts.unchanged);
                break;
            case qint64(VideoStatus::skipped):
                if (skip) {
                    // A lasting reason says more than a disconnected Dropbox.
                    const bool keepLasting = isLasting(old.reason) && *skip == dropboxReason;
                    if (!keepLasting && *skip != old.reason)
                        db.run("UPDATE videos SET reason=? WHERE id=?", {*skip, f.id});
                    ++counts.skipped;
                } else {
                    // Only a transient reason sends the video back to pending. Otherwise it stays
                    // skipped although the listing has no objection, and both cases count as
                    // unchanged.
                    if (transientReasons().contains(old.reason))
                        db.run("UPDATE videos SET status=0, reason='', scanned_at=NULL WHERE id=?", {f.id});
                    ++counts.unchanged;
                }
                break;
            // A returning video with sigs is read again at once, without opening the file and with
            // no reason, even if the listing gives one. Without sigs it becomes pending or skipped
            // as a new file would.
            case qint64(VideoStatus::missing):
                db.run("UPDATE videos SET status=?, reason=?, gone_at=NULL WHERE id=?",
                       {old.hasSigs ? qint64(VideoStatus::indexed) : newStatus,
                        old.hasSigs || !skip ? QString() : *skip, f.id});
                ++(skip ? counts.skipped : counts.unchanged);
                break;
            // An already read video keeps its status even with a skip reason; just the count
            // differs.
            default:
                ++(skip ? counts.skipped : counts.unchanged);
                break;
            }
            continue;
        }

        // A changed file is read again: its read state and open finds go, its
        // answered finds stay.
        db.run("UPDATE videos SET size=?, mtime=?, created=?, name=?, rel_path=?, status=?, reason=?, attempts=0, "
               "retries=0, windows=0,\n"
               "  sigs=NULL, musicness=-1, scanned_at=NULL, matched_through=0, quick_key=?, recording='', "
               "gone_at=NULL, rev=?,\n"
               "  has_location=CASE WHEN has_location=-2 THEN -1 ELSE has_location END WHERE id=?",
               {f.size, f.mtime, f.created, f.name, f.relPath, newStatus, newReason, f.contentKey, f.rev, f.id});
        db.run("DELETE FROM matches WHERE video_id=? AND state=0", {f.id});
        // Counts as changed even if the file is now skipped.
        ++counts.changed;
    }

    for (const auto& [id, old] : known) {
        if (seen.contains(id)) continue;
        // Left alone so that gone_at keeps the time it was first found missing.
        if (old.status == qint64(VideoStatus::missing)) continue;
        // A skipped row without sigs has no read state to hand on, so it is deleted. Pending and
        // read rows become missing instead; an empty listing does this to the whole source.
        if (old.status == qint64(VideoStatus::skipped) && !old.hasSigs) {
            db.run("DELETE FROM videos WHERE id=?", {id});
            continue;
        }
        db.run("UPDATE videos SET status=?, reason=?, gone_at=? WHERE id=?",
               {qint64(VideoStatus::missing), notFoundReason(), index.now(), id});
        ++counts.missing;
    }
    db.run("UPDATE sources SET last_walk_at=? WHERE id=?", {index.now(), sourceID});
    return result;
}

IndexWalk::Reconciled IndexWalk::applyWalk(const QString& sourceID, const std::vector<Found>& found) {
    const std::vector<Found> listing = withoutRepeats(sourceID, found);
    WalkCounts walk = db_->transaction([&] { return reconcile(index_, sourceID, listing); });
    // Written after the commit, so a walk that rolled back reports no new videos.
    if (walk.linkAdded > 0)
        journal(QStringLiteral("link.newVideos"),
                {{QStringLiteral("videos"), walk.linkAdded}, {QStringLiteral("overLimit"), walk.linkNotPicked}});
    try {
        noteFoundFacts(listing);
    } catch (const std::exception& e) {
        detail::noteTolerated("applyWalk", e);
        // The facts are read again from the file when they are needed.
    }
    QStringList adopted;
    try {
        adopted = adoptMovedFiles();
    } catch (const std::exception& e) {
        detail::noteTolerated("applyWalk", e);
        // A failed take-over leaves the new file to be read again.
    }
    // Take-overs can belong to other sources, and the prefix picks out this one's. For source 7,
    // "f:7:a.mov" counts; the closing colon keeps "f:71:a.mov" out.
    const QString prefix = QStringLiteral("f:") + sourceID + u':';
    const qint64 moved = std::count_if(adopted.begin(), adopted.end(),
                                       [&](const QString& id) { return id.startsWith(prefix); });
    Reconciled counts = walk.counts;
    // Adopted files may date from an earlier walk, hence the cap: 3 added and 1 moved leaves 2,
    // while 3 added and 5 moved leaves 0, not -2.
    counts.added -= std::min(moved, counts.added);
    counts.moved = moved;
    return counts;
}

QStringList IndexWalk::adoptMovedFiles() {
    const std::vector<Gone> goneRows = db_->query(
        "SELECT v.id, v.size, v.mtime, v.quick_key, (SELECT COUNT(*) FROM matches m WHERE m.video_id=v.id AND "
        "m.state<>0),\n"
        "       COALESCE(v.scanned_at, 0), v.name\n"
        "FROM videos v WHERE v.status=3 AND v.sigs IS NOT NULL AND v.size>0",
        {}, [](const SQLiteDB::Row& row) {
            return Gone{row.text(0), row.integer(1), row.real(2), row.text(3),
                        row.integer(4), row.real(5), row.text(6)};
        });
    if (goneRows.empty()) return {};
    // Grouping by size means a file is opened for its key only if a missing video has exactly its
    // size.
    std::map<qint64, std::vector<Gone>> bySize;
    for (const Gone& gone : goneRows) bySize[gone.size].push_back(gone);

    // Only files of local folders are opened: the path of a Dropbox or shared
    // link video is made from a key that someone else chose.
    const std::vector<Candidate> candidates = db_->query(
        "SELECT v.id, v.size, v.mtime, v.name FROM videos v JOIN sources s ON s.id=v.source_id\n"
        "WHERE v.status=0 AND v.sigs IS NULL AND v.size>0 AND NOT EXISTS(SELECT 1 FROM matches m WHERE "
        "m.video_id=v.id)\n"
        "  AND s.kind=?\n"
        "ORDER BY v.id",
        {toText(SourceRow::Kind::videoFolder)}, [](const SQLiteDB::Row& row) {
            return Candidate{row.text(0), row.integer(1), row.real(2), row.text(3)};
        });
    if (candidates.empty()) return {};

    QStringList adopted;
    for (const Candidate& c : candidates) {
        const auto sized = bySize.find(c.size);
        if (sized == bySize.end() || sized->second.empty()) continue;
        std::vector<Gone>& list = sized->second;
        const std::optional<VideoRow> row = index_.queue().video(c.id);
        // The stored relative path is checked before a full path is built and the file opened.
        if (!row || !staysInside(row->relPath)) continue;
        const std::optional<QString> path = index_.queue().videoPath(c.id);
        if (!path) continue;
        const std::optional<QString> key = quickKeyOfFile(*path);
        if (!key) continue;

        std::optional<size_t> best;
        for (size_t i = 0; i < list.size(); ++i) {
            const Gone& g = list[i];
            // Sizes already agree here. A missing video with a key must equal the file's key; name
            // and mtime don't count then.
            const bool matches =
                g.key.isEmpty() ? std::fabs(g.mtime - c.mtime) < 1.0 && g.name == c.name : g.key == *key;
            if (!matches) continue;
            if (!best) {
                best = i;
                continue;
            }
            const Gone& b = list[*best];
            // More answers win, then the later scan: 3 answers beat 2, and at 2 each a scan at 90
            // beats one at 50. On a full tie the earlier entry stays.
            if (g.answers > b.answers || (g.answers == b.answers && g.scanned > b.scanned)) best = i;
        }
        if (!best) continue;
        const QString oldID = list[*best].id;

        // The old row is deleted last, since the UPDATE copies its read state from it and its
        // matches and user data must be moved first. The key stored is the one just computed, as
        // the old row's may be empty.
        db_->transaction([&] {
            db_->run("UPDATE videos SET status=1, reason='', attempts=0, retries=0, windows=t.windows, sigs=t.sigs, "
                     "duration=t.duration,\n"
                     "  musicness=t.musicness, scanned_at=t.scanned_at, matched_through=t.matched_through, "
                     "hidden=t.hidden,\n"
                     "  quick_key=?, recording=t.recording, gone_at=NULL\n"
                     "FROM (SELECT windows, sigs, duration, musicness, scanned_at, matched_through, hidden, recording "
                     "FROM videos WHERE id=?) AS t\n"
                     "WHERE videos.id=?",
                     {*key, oldID, c.id});
            db_->run("UPDATE matches SET video_id=? WHERE video_id=?", {c.id, oldID});
            adoptMoved(oldID, c.id);
            db_->run("DELETE FROM videos WHERE id=?", {oldID});
        });
        // Reached only after the commit; it stops a second file of the same content from claiming
        // the deleted video.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*best));
        adopted << c.id;
    }
    if (!adopted.isEmpty())
        journal(QStringLiteral("index.adopted"), {{QStringLiteral("files"), adopted.size()}});
    return adopted;
}

}  // namespace sonark
