#pragma once

#include "foundation/AppPaths.h"
#include "index/IndexSafety.h"
#include "index/SQLiteDB.h"

#include <QString>

#include <memory>
#include <optional>

namespace sonark {

// The library index: every read and write of the library is an operation of
// this class, each a fixed SQL text run on its one connection.
//
// The class is declared here and defined across several files, one per topic:
// IndexOpen.cpp (opening, meta), IndexMigrate.cpp (schema migrations), and the
// topic files added beside them (IndexTracks.cpp, IndexFinds.cpp, ...). A new
// operation is a member declared in this header and defined in its topic's file.
// Code outside this layer that needs a statement of its own (for instance a
// counter that flushes into one table) runs its fixed SQL on db(), and several
// statements that make one change in one db().transaction(...).
//
// An Index has no lock or state of its own beyond the connection: any thread may
// call any operation, and the connection's lock serialises them. It is shared by
// reference (std::shared_ptr) and closes its connection when the last owner goes.
class Index {
public:
    using Clock = IndexSafety::Clock;

    // What the opening takes from its surroundings; defaults are the running
    // program's. Tests set them to control the build, "now" and the volume.
    struct Options {
        std::optional<QString> build;                  // default: currentBuild()
        Clock clock;                                   // default: IndexSafety::systemNow
        IndexSafety::FreeSpace freeSpace;              // default: IndexSafety::volumeFreeSpace
        std::optional<AppPaths::Context> context;      // default: AppPaths::currentContext()
    };

    // Opens the library file ("index.sqlite" in the data folder): refuses the
    // label's real store to any build but the release (AppPaths::Refused) and a
    // file of a newer schema (IndexSafety::NewerSchema, the file left untouched);
    // makes a safety copy when the file's schema or last opening build differs
    // from this program's; migrates to the current schema and records the build
    // in meta "openedByBuild". Fails with SQLiteDB::Failure when the file cannot
    // be opened or migrated; the connection is closed on every failure.
    explicit Index(const QString& path, Options options = {});
    static std::shared_ptr<Index> open(const QString& path, Options options = {});

    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // The build of this program (the compiled build number; "0" without one).
    static QString currentBuild();

    // The connection, for statements of other subsystems (fixed SQL only).
    SQLiteDB& db() const { return *db_; }
    // The present moment, in seconds since 1970 (UTC), from the injected clock.
    double now() const { return clock_(); }
    const Clock& clock() const { return clock_; }

    // MARK: meta (IndexOpen.cpp)

    // A library-wide value of the meta table; absent when never set. Never fails:
    // an unreadable value is absent.
    std::optional<QString> meta(const QString& key) const;
    // Writes the key's value, or deletes the key when the value is absent.
    // Fails with SQLiteDB::Failure.
    void setMeta(const QString& key, const std::optional<QString>& value);

    // MARK: migrations (IndexMigrate.cpp)

    // Brings the file to the current schema in place; safe to run again and
    // again. Statement by statement, with no enclosing transaction: a step that
    // fails ends it with its SQLiteDB::Failure and leaves "schema" unchanged.
    // Only the final write of "schema" is tolerated to fail ("index.metaWriteFailed").
    void migrate();
    // Adds the column when the table lacks it. Table, column and declaration
    // come from fixed lists only.
    void addColumn(const char* table, const char* column, const char* declaration);

private:
    void migrateReleases();
    void migrateLinks();
    void migrateCorrections();
    void migrateCopies(qint64 oldSchema);
    // The meta "schema" as a number; absent when missing or not an integer.
    std::optional<qint64> schemaNumber() const;

    std::shared_ptr<SQLiteDB> db_;
    Clock clock_;
};

}  // namespace sonark
