/*
 * Groups videos that are exact copies under a shared recording key. The columns are filled in
 * turn: needQuickKey lists the videos worth a key, needRecording lists those that have one but no
 * recording yet, exactCandidates finds possible partners, and setRecording stores the group. All
 * the lookups take only read videos with stored signatures.
 */
#include "index/IndexCopies.h"

#include "index/Index.h"
#include "index/IndexFailures.h"
#include "index/IndexFinds.h"

namespace sonark {

namespace {

IndexCopies::Identity readIdentity(const SQLiteDB::Row& row) {
    return IndexCopies::Identity{row.text(0), row.text(1), row.text(2), row.integer(3)};
}

}  // namespace

std::optional<IndexCopies::Identity> IndexCopies::identity(const QString& id) const {
    try {
        SQLiteDB::Statement statement =
            db_->prepare("SELECT id, quick_key, recording, size FROM videos WHERE id=? AND status=1 AND sigs IS NOT NULL");
        statement.bind({id});
        if (statement.step()) return readIdentity(statement.row());
    } catch (const std::exception& e) {
        detail::noteTolerated("identity", e);
        // The exact-copy pass skips a video it cannot read.
    }
    return std::nullopt;
}

std::vector<IndexCopies::Identity> IndexCopies::exactCandidates(const Identity& of) const {
    // A row without a key qualifies by size alone, so it is only a possible copy until its key is
    // known. The given identity needs a key of its own: an empty one would match keyless rows of
    // any size.
    return db_->query("SELECT id, quick_key, recording, size FROM videos\n"
                      "WHERE status=1 AND sigs IS NOT NULL AND id<>? AND (quick_key=? OR (quick_key='' AND size=?))\n"
                      "ORDER BY scanned_at, id",
                      {of.id, of.quickKey, of.size}, readIdentity);
}

void IndexCopies::setRecording(const QString& recording, const QStringList& ids) {
    // With an empty key the mark below would reach every video without a key.
    if (recording.isEmpty()) {
        constexpr int misuseCode = 21;  // SQLITE_MISUSE: the call itself is wrong
        throw SQLiteDB::Failure(misuseCode, QStringLiteral("empty recording key"));
    }
    // The keys go in first, because the count in the next statement must see the new members. A
    // lone video gets its key but no 'exact' mark; when a second joins, both are marked, even if
    // only the second is in ids. A copy_how that is already set stays. carryAnswers comes last,
    // when the group is complete.
    db_->transaction([&] {
        for (const QString& id : ids) db_->run("UPDATE videos SET recording=? WHERE id=?", {recording, id});
        db_->run("UPDATE videos SET copy_how='exact' WHERE recording=? AND copy_how='' AND (SELECT COUNT(*) FROM videos "
                 "WHERE recording=?)>1",
                 {recording, recording});
        for (const QString& id : ids) index_.finds().carryAnswers(id);
    });
}

std::vector<IndexCopies::SizedVideo> IndexCopies::needQuickKey() const {
    // Equal files have equal sizes, so a size that occurs once needs no key: of sizes 10, 10 and
    // 20 only the first two are listed. The inner query also counts videos that already have a
    // key, so a newcomer finds its partner.
    return db_->query(
        "SELECT id, size FROM videos WHERE status=1 AND sigs IS NOT NULL AND quick_key='' AND size>0\n"
        "  AND size IN (SELECT size FROM videos WHERE status=1 AND sigs IS NOT NULL AND size>0 GROUP BY size HAVING "
        "COUNT(*)>1)\n"
        "ORDER BY size",
        {}, [](const SQLiteDB::Row& row) { return SizedVideo{row.text(0), row.integer(1)}; });
}

QStringList IndexCopies::needRecording() const {
    const std::vector<QString> ids = db_->query(
        "SELECT id FROM videos WHERE status=1 AND sigs IS NOT NULL AND quick_key<>'' AND recording='' ORDER BY "
        "scanned_at, id",
        {}, [](const SQLiteDB::Row& row) { return row.text(0); });
    return QStringList(ids.begin(), ids.end());
}

}  // namespace sonark
