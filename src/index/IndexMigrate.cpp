/*
 * Brings the tables of an index up to the current schema each time it is opened. Tables are
 * created before columns are added to them, repairs of old data follow, and the new schema number
 * is written last. The steps run on files of any earlier state, so each has to bear being repeated
 * on a file that already has the change.
 */
#include "index/Index.h"
#include "index/IndexFailures.h"

#include "foundation/Journal.h"
#include "index/IndexSchema.h"

#include <string>

namespace sonark {

namespace {

constexpr const char* textNone = "TEXT NOT NULL DEFAULT ''";
constexpr const char* integerZero = "INTEGER NOT NULL DEFAULT 0";

using detail::failureCode;

}  // namespace

// SQLite has no "add column if missing", so the existing names are read first. Table, column and
// declaration are pasted into the statement, as names cannot be bound; pass fixed texts only. The
// comparison is case-sensitive, and a NOT NULL declaration needs a default that is not null.
void Index::addColumn(const char* table, const char* column, const char* declaration) {
    const std::string info = std::string("PRAGMA table_info(") + table + ")";
    const auto names = db_->query(info, {}, [](const SQLiteDB::Row& row) { return row.text(1).toUtf8(); });
    for (const QByteArray& name : names)
        if (name == column) return;
    db_->exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration);
}

void Index::migrateReleases() {
    db_->exec(IndexSchema::releases);
    addColumn("tracks", "probe_sigs", "BLOB");
    addColumn("tracks", "probes_related", integerZero);
    db_->exec(IndexSchema::trackVersions);
}

void Index::migrateLinks() {
    db_->exec(IndexSchema::links);
    addColumn("links", "raised_day", textNone);
    db_->exec(IndexSchema::linkPicks);
    addColumn("links", "skip_over_bytes", integerZero);
    // Every source that has a links row is a link, whatever an older program filed it as.
    const qint64 healed = db_->run("UPDATE sources SET kind=?, problem='' WHERE kind<>? AND id IN (SELECT source_id FROM links)",
                                   {QStringLiteral("link"), QStringLiteral("link")});
    // The kind<>? test makes a second run change no rows, so only a real repair is journaled.
    if (healed > 0) journal(QStringLiteral("link.kindHealed"), {{QStringLiteral("links"), healed}});
}

void Index::migrateCorrections() {
    // Existing tracks become 'file', the kind a find must have to be written.
    addColumn("tracks", "kind", "TEXT NOT NULL DEFAULT 'file'");
    addColumn("matches", "source", integerZero);
    addColumn("matches", "corrected_from", textNone);
    addColumn("matches", "moved_to", textNone);
    // 0 is a state in its own right (an open find), so the default is -1.
    addColumn("matches", "before_state", "INTEGER NOT NULL DEFAULT -1");
}

void Index::migrateCopies(qint64 oldSchema) {
    for (const char* column : {"width", "height", "bitrate"}) addColumn("videos", column, integerZero);
    for (const char* column : {"codec", "make", "model"}) addColumn("videos", column, textNone);
    addColumn("videos", "has_location", "INTEGER NOT NULL DEFAULT -1");
    addColumn("videos", "copy_how", textNone);
    addColumn("matches", "halves_agree", integerZero);
    db_->exec(IndexSchema::copies);
    // The number passed in is 0 when none is stored, so such a file takes this step as well. Only
    // rows with an empty copy_how are marked, and a recording held by a single video is not.
    if (oldSchema <= 10) {
        // Files that already share a recording are identical copies.
        db_->run("UPDATE videos SET copy_how='exact' WHERE copy_how='' AND recording<>'' AND recording IN (\n"
                 "  SELECT recording FROM videos WHERE recording<>'' GROUP BY recording HAVING COUNT(*)>1)");
    }
}

void Index::migrate() {
    db_->exec(IndexSchema::base);
    addColumn("videos", "quick_key", textNone);
    addColumn("videos", "recording", textNone);
    addColumn("videos", "gone_at", "REAL");
    addColumn("videos", "retries", integerZero);
    addColumn("videos", "rev", textNone);
    addColumn("sources", "held_until", "REAL");
    db_->exec(IndexSchema::sounds);
    db_->exec(IndexSchema::videoIndexes);
    migrateReleases();
    migrateLinks();
    db_->exec(IndexSchema::moments);
    migrateCorrections();
    // Both tables must exist by now; moments is created just above.
    for (const char* table : {"matches", "moments"}) {
        addColumn(table, "looped", integerZero);
        addColumn(table, "held_windows", integerZero);
    }
    addColumn("videos", "in_cloud", integerZero);
    addColumn("videos", "cloud_id", textNone);

    // The one-time steps go by the schema the file held before this run; until
    // the last step records the new schema they run again at every opening.
    migrateCopies(schemaNumber().value_or(0));
    // A missing number counts as an old schema, and a failed read of meta looks the same, so this
    // step too must tolerate running again.
    const std::optional<qint64> schema = schemaNumber();
    if (!schema || *schema <= 2) {
        // Older programs skipped a video whose read took too long for good; it gets another chance.
        db_->run("UPDATE videos SET status=0, reason='', retries=0 WHERE status=2 AND reason LIKE 'Reading took over % s, so it was skipped.%'");
    }

    // A failed write here is journaled and the opening goes on, with the old number still in
    // place.
    try {
        setMeta(QStringLiteral("schema"), QString::number(IndexSchema::version));
    } catch (const std::exception& e) {
        journal(QStringLiteral("index.metaWriteFailed"),
                {{QStringLiteral("what"), QStringLiteral("schema")}, {QStringLiteral("code"), failureCode(e)}});
    }
}

}  // namespace sonark
