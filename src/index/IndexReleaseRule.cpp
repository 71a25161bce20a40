/*
 * Takes back releases that were made from folders, and reads single values of the meta table. The
 * decisions go before the releases, since a release is deleted only when no decision names it.
 */
#include "index/Index.h"
#include "index/IndexReleases.h"

namespace sonark {

std::optional<QString> Index::readMeta(const QString& key) const {
    std::optional<QString> value;
    const auto rows =
        db_->query("SELECT value FROM meta WHERE key=?", {key}, [](const SQLiteDB::Row& row) { return row.text(0); });
    if (!rows.empty()) value = rows.front();
    return value;
}

qint64 IndexReleases::undoStaleFolderReleases(const RuleUndone& record) {
    return db_->transaction([&] {
        qint64 deleted = 0;
        // Matching on how spares a key that has since been decided in another way.
        for (const RuleUndone::Forgot& forgot : record.forgotten.value_or(QList<RuleUndone::Forgot>()))
            deleted += db_->run("DELETE FROM release_decisions WHERE content_key=? AND how=?",
                                {forgot.key, toText(ReleaseHow::folder)});
        // Only the releases the pass undid, and only once nothing names them.
        for (const RuleUndone::Row& row : record.rows.value_or(QList<RuleUndone::Row>()))
            db_->run("DELETE FROM releases WHERE id=? AND how='folder' AND "
                     "NOT EXISTS(SELECT 1 FROM release_decisions d WHERE d.release_id=releases.id)",
                     {row.id});
        // The stored tracks is the number really deleted, which may be below the number recorded.
        if (record.releases > 0) {
            RuleUndone stored = record;
            stored.tracks = deleted;
            db_->run("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)",
                     {QStringLiteral("releaseRuleUndone"), QString::fromUtf8(stored.toJSON())});
        }
        // Written even when nothing was undone, and in the same transaction, so the mark never
        // stands without the deletions.
        db_->run("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)", {QStringLiteral("releaseRule"), QStringLiteral("2")});
        return deleted;
    });
}

}  // namespace sonark
