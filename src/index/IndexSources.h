#pragma once

#include "index/IndexStore.h"
#include "core/Rows.h"
#include "index/SQLiteDB.h"

#include <QString>
#include <QStringList>
#include <QByteArray>

#include <optional>
#include <vector>

namespace sonark {

// Footage and catalog sources: their rows, holds and removal.
// Given out by Index::sources(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexSources : public IndexStore {
public:
    using IndexStore::IndexStore;

    // Row reader: takes a statement that has just stepped onto a row of the
    // columns listed and returns the record; never fails (NULLs read as the
    // record's defaults, texts or numbers that name no case as the fallback case).
    // s.id, s.kind, s.name, s.path, s.bookmark, s.added_at, s.enabled,
    // s.last_walk_at, s.problem, s.masters_only, l.hash, l.is_folder, l.expires,
    // l.requests, l.bytes, l.day, l.day_requests, l.day_bytes, l.raised_day,
    // l.skip_over_bytes (sources LEFT JOIN links; no link when l.hash is NULL).
    static SourceRow readSource(const SQLiteDB::Row& row);

    // MARK: sources (IndexSources.cpp)

    using RemovalCounts = sonark::RemovalCounts;

    // Oldest first; only those of the kind when one is given. Fails.
    std::vector<SourceRow> all(std::optional<SourceRow::Kind> kind = std::nullopt) const;
    // Never fails: a failure gives none.
    std::optional<SourceRow> source(const QString& id) const;
    // Inserts the source, or updates it keeping its added_at and hold. Fails.
    void saveSource(const SourceRow& row);
    void setSourceProblem(const QString& id, const QString& problem);
    void setSourceLocation(const QString& id, const QString& path, const std::optional<QByteArray>& bookmark);
    // No time ends the hold. Fails.
    void holdSource(const QString& id, std::optional<double> until);
    // Removes the source with its tracks, videos and per-source meta keys in one
    // transaction; returns the file names of the catalog's own copies of its
    // tracks (only names of one path component), for the caller to delete. Fails.
    QStringList removeSource(const QString& id);
    // What removing the source would take away. Never fails: a count that could
    // not be read is 0 and sets readFailed.
    RemovalCounts removalCounts(const SourceRow& source) const;
    RemovalCounts trackRemovalCounts(const QStringList& trackIDs) const;
};

}  // namespace sonark
