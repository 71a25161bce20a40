#pragma once

#include "foundation/AppPaths.h"
#include "index/IndexSafety.h"
#include "index/SQLiteDB.h"

#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace sonark {

class IndexTracks;
class IndexQueue;
class IndexWalk;
class IndexFinds;
class IndexCorrections;
class IndexTags;
class IndexReleases;
class IndexLinks;
class IndexCopies;
class IndexSources;
class IndexCounts;

// The library index: the connection to the library file, its meta values, its
// schema and migrations, transactions and the clock. Every query is an
// operation of one topic store that the index gives out (index.tracks(),
// index.queue(), ...), declared in index/<Store>.h and defined in its source;
// a caller includes only the stores it uses, so a changed query rebuilds only
// their users. Code outside this layer never writes SQL: it calls a named
// operation, and several operations that make one change run in one
// transaction(...).
//
// An Index has no lock or state of its own beyond the connection and the stores
// (which hold none but the corrections store's placeholder, see its header): any
// thread may call any operation, and the connection's lock serialises them. It
// is shared by reference (std::shared_ptr) and closes its connection when the
// last owner goes.
class Index {
public:
    using Clock = IndexSafety::Clock;

    // What the opening takes from its surroundings; defaults are the running
    // program's. Tests set them to control the build, "now" and the volume.
    struct Options {
        QString build;                                 // empty: currentBuild()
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

    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // The build of this program (the compiled build number; "0" without one).
    static QString currentBuild();

    // The connection, for the index's own stores and for the tests' fixtures;
    // every other layer calls a named operation of a store instead
    // (scripts/check-layers refuses a use of it in src/ outside src/index).
    SQLiteDB& db() const { return *db_; }
    // The library file's path.
    const QString& path() const;
    // Runs the body's statements as one immediate transaction on db(): all of
    // them or, when one fails, none (the failure is passed on). Never nested.
    template <class Body>
    auto transaction(Body&& body) const -> std::invoke_result_t<Body&> {
        return db_->transaction(std::forward<Body>(body));
    }
    // The present moment, in seconds since 1970 (UTC), from the injected clock.
    double now() const { return clock_(); }
    const Clock& clock() const { return clock_; }

    // MARK: meta (IndexOpen.cpp)

    // A library-wide value of the meta table; absent when never set. Never fails:
    // an unreadable value is absent, and leaves one "index.readFailed" line.
    std::optional<QString> meta(const QString& key) const;
    // Writes the key's value, or deletes the key when the value is absent.
    // Fails with SQLiteDB::Failure.
    void setMeta(const QString& key, const std::optional<QString>& value);
    // Meta read by callers that must tell a failed read from an absent key
    // (IndexReleaseRule.cpp): absent when never set. Fails with SQLiteDB::Failure.
    std::optional<QString> readMeta(const QString& key) const;

    // MARK: migrations (IndexMigrate.cpp)

    // Brings the file to the current schema in place; safe to run again and
    // again. Statement by statement, with no enclosing transaction: a step that
    // fails ends it with its SQLiteDB::Failure and leaves "schema" unchanged.
    // Only the final write of "schema" is tolerated to fail ("index.metaWriteFailed").
    void migrate();
    // Adds the column when the table lacks it. Table, column and declaration
    // come from fixed lists only.
    void addColumn(const char* table, const char* column, const char* declaration);

    // MARK: topic stores (each in index/<Store>.h; include only the one you use)

    // Catalog tracks, their tags, aliases and versions, the epoch.
    IndexTracks& tracks() const { return *tracks_; }
    // Scan queue and read state of videos.
    IndexQueue& queue() const { return *queue_; }
    // Walks of a source, listings, link picks, moved files.
    IndexWalk& walks() const { return *walks_; }
    // Finds and moments.
    IndexFinds& finds() const { return *finds_; }
    // Corrections and typed tracks.
    IndexCorrections& corrections() const { return *corrections_; }
    // Tags and notes.
    IndexTags& tags() const { return *tags_; }
    // Releases and decisions.
    IndexReleases& releases() const { return *releases_; }
    // Shared links and kept sounds.
    IndexLinks& links() const { return *links_; }
    // Recordings, exact copies, near-copy groups and their decisions.
    IndexCopies& copies() const { return *copies_; }
    // Sources.
    IndexSources& sources() const { return *sources_; }
    // Library counts.
    IndexCounts& counts() const { return *counts_; }

private:
    void migrateReleases();
    void migrateLinks();
    void migrateCorrections();
    void migrateCopies(qint64 oldSchema);
    // The meta "schema" as a number; absent when missing or not an integer.
    std::optional<qint64> schemaNumber() const;

    std::shared_ptr<SQLiteDB> db_;
    Clock clock_;
    std::unique_ptr<IndexTracks> tracks_;
    std::unique_ptr<IndexQueue> queue_;
    std::unique_ptr<IndexWalk> walks_;
    std::unique_ptr<IndexFinds> finds_;
    std::unique_ptr<IndexCorrections> corrections_;
    std::unique_ptr<IndexTags> tags_;
    std::unique_ptr<IndexReleases> releases_;
    std::unique_ptr<IndexLinks> links_;
    std::unique_ptr<IndexCopies> copies_;
    std::unique_ptr<IndexSources> sources_;
    std::unique_ptr<IndexCounts> counts_;
};

}  // namespace sonark
