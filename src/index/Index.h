#pragma once

#include "core/FingerprintHit.h"
#include "core/NearCopies.h"
#include "core/Probes.h"
#include "core/Rows.h"
#include "core/Variants.h"
#include "foundation/AppPaths.h"
#include "index/IndexSafety.h"
#include "index/ReleaseState.h"
#include "index/RuleUndone.h"
#include "index/SQLiteDB.h"
#include "index/ScanJob.h"
#include "index/SourceCount.h"

#include <QSet>
#include <QStringList>
#include <QHash>
#include <QUuid>

#include <map>
#include <set>
#include <vector>

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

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

    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // The build of this program (the compiled build number; "0" without one).
    static QString currentBuild();

    // The connection, for statements of other subsystems (fixed SQL only).
    SQLiteDB& db() const { return *db_; }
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

    // MARK: row readers (IndexRows.cpp)

    // Each takes a statement that has just stepped onto a row of the columns
    // listed and returns the record; none fails. NULLs read as the records'
    // defaults, texts or numbers that name no case as the fallback case.

    // s.id, s.kind, s.name, s.path, s.bookmark, s.added_at, s.enabled,
    // s.last_walk_at, s.problem, s.masters_only, l.hash, l.is_folder, l.expires,
    // l.requests, l.bytes, l.day, l.day_requests, l.day_bytes, l.raised_day,
    // l.skip_over_bytes (sources LEFT JOIN links; no link when l.hash is NULL).
    static SourceRow readSource(const SQLiteDB::Row& row);
    // id, source_id, rel_path, name, size, mtime, created, duration, status,
    // reason, attempts, windows, musicness, scanned_at, matched_through.
    static VideoRow readVideo(const SQLiteDB::Row& row);
    // seq, id, title, artist, release, family_key, source_path, file_name,
    // local_file, duration, excluded, set_suggested, epoch, added_at, folder_id,
    // length(variants), size, content_key, kind.
    static TrackRow readTrack(const SQLiteDB::Row& row);

    // MARK: listing records (walks of a source)

    // One listed file of a fresh listing of a source.
    struct Found {
        QString id;        // unique within the source ("f:" + source id + ":" + relPath for a folder)
        QString relPath;
        QString name;
        qint64 size = 0;
        double mtime = 0;
        double created = 0;
        double duration = 0;
        std::optional<QString> skipReason;  // why the file cannot be read now
        QString path;        // the file's own path where the lister has one
        QString rev;         // '' when the source has no revisions
        QString contentKey;  // a quick content key when the lister made one
        QString cloudID;
        qint64 width = 0;
        qint64 height = 0;
        qint64 hasLocation = -1;  // -1: not looked at

        bool operator==(const Found&) const = default;
    };

    // What a walk changed, counted.
    struct Reconciled {
        qint64 added = 0;
        qint64 changed = 0;
        qint64 missing = 0;
        qint64 unchanged = 0;
        qint64 skipped = 0;
        qint64 moved = 0;
        qint64 online = 0;

        bool operator==(const Reconciled&) const = default;
    };

    // MARK: walk reconciliation (IndexWalk.cpp)

    // Makes the source's videos agree with a fresh listing of it, in one
    // transaction (nothing is stored when it fails with SQLiteDB::Failure); then
    // stores the listed facts and lets new files take over the read state of
    // missing videos with the same content (failures of those are dropped). An id
    // listed more than once counts once, by its first entry.
    Reconciled applyWalk(const QString& sourceID, const std::vector<Found>& found);
    // New pending files of local folders that hold the same content as a missing
    // read video take over its read state, finds and user data; returns their
    // ids. Each take-over is its own transaction; those before a failure stay.
    // Fails with SQLiteDB::Failure.
    QStringList adoptMovedFiles();

    // MARK: link picks (IndexLinkPicks.cpp)

    // Whether one video of a shared link is read, and who decided it.
    struct LinkPick {
        QString fileID;
        bool picked = false;
        bool byHand = false;
        qint64 size = 0;

        bool operator==(const LinkPick&) const = default;
    };
    // What the link picker starts from.
    struct LinkPicks {
        qint64 skipOverBytes = 0;          // 0: no size limit
        std::map<QString, bool> byHand;    // file key to picked, the user's picks only

        bool operator==(const LinkPicks&) const = default;
    };
    // A listing with the picks applied, and the new files whose pick was recorded.
    struct AppliedPicks {
        std::vector<Found> found;
        qint64 added = 0;
        qint64 notPicked = 0;
    };

    // Stores the picks in one transaction (none for an empty list). Fails.
    void setLinkPicks(const QString& sourceID, const std::vector<LinkPick>& picks, double decidedAt);
    // By file key. Never fails: answers with what it could read.
    std::map<QString, LinkPick> linkPicks(const QString& sourceID) const;
    // Never fails.
    LinkPicks linkPickState(const QString& sourceID) const;
    // Marks the link's files that are not picked and not already read as not
    // chosen, and records automatic picks for new files. Runs inside the walk's
    // transaction; keep holds the ids already read. Fails with SQLiteDB::Failure.
    AppliedPicks applyLinkPicks(const QString& sourceID, std::vector<Found> found, const QSet<QString>& keep);
    // Skips the waiting videos among the ids as not chosen, in one transaction. Fails.
    void markNotChosen(const QStringList& videoIDs);
    // Videos the size rule picked since the user last chose, still waiting. Never fails.
    qint64 newLinkPickCount(const QString& sourceID) const;

    // MARK: moved files and listed facts (IndexMoved.cpp)

    // Stores the picture facts the listing carries (width of 1 or more), writing
    // only rows that differ, in one transaction. Fails with SQLiteDB::Failure.
    void noteFoundFacts(const std::vector<Found>& found);
    // Carries the old video's facts, copy-group places, keeper role, tags and
    // notes to the new video. Runs inside the caller's transaction. Fails.
    void adoptMoved(const QString& oldID, const QString& newID);

    // MARK: scan queue and read state (IndexQueue.cpp)

    // The stored window signatures of one video, for the re-matcher.
    struct Stored {
        QString id;
        QList<QByteArray> sigs;
        qint64 matchedThrough = 0;

        bool operator==(const Stored&) const = default;
    };
    struct RetryDue {
        std::optional<double> next;  // when the next waiting video is due
        qint64 retrying = 0;         // pending videos with a passing failure
        qint64 waiting = 0;          // pending videos put off without one

        bool operator==(const RetryDue&) const = default;
    };
    struct Rematch {
        QString id;
        qint64 matchedThrough = 0;
        qint64 windows = 0;

        bool operator==(const Rematch&) const = default;
    };
    struct DropboxVideo {
        QString id;
        QString sourceID;
        qint64 size = 0;

        bool operator==(const DropboxVideo&) const = default;
    };

    // The pending videos of enabled sources that are not held at the moment, in
    // reading order: fewer attempts first, Photos after every other kind, then
    // the oldest source, then the relative path. Fails with SQLiteDB::Failure.
    std::vector<ScanJob> scanJobs(double now) const;
    // Never fails: a failure gives none.
    std::optional<VideoRow> video(const QString& id) const;
    // Newest filmed first. Fails.
    std::vector<VideoRow> videos(std::optional<VideoStatus> status = std::nullopt,
                                 const std::optional<QString>& sourceID = std::nullopt) const;
    // Pending videos of enabled sources that wait for a retry, newest filmed first. Fails.
    std::vector<VideoRow> videosToRetry() const;
    // When the next waiting video becomes due; wait is how long a video put off
    // without a failure waits. Never fails.
    RetryDue retryDue(std::optional<double> wait) const;
    // Skips the video with the reason, when its file is still the one read
    // (sameFileGuard). True when a row changed. Fails.
    bool setVideoStatus(const QString& id, const QString& reason, qint64 size, std::optional<double> mtime);
    // Leaves the video pending and counts a passing failure, guarded alike. Fails.
    bool countRetry(const QString& id, const QString& reason, qint64 size, std::optional<double> mtime);
    // All or none; never fails.
    void setInCloud(const QStringList& ids, bool inCloud);
    // Read videos matched through an epoch below the given one. Fails.
    std::vector<Rematch> videosToRematch(qint64 epoch) const;
    // In the order of the ids; an id without a row gives nothing. Fails.
    std::vector<Stored> stored(const QStringList& ids) const;
    // The source's path joined with the video's; none for Photos or an unknown
    // id. A real file only for local folder sources. Never fails.
    std::optional<QString> videoPath(const QString& id) const;
    // The largest video of a Dropbox folder. Never fails.
    std::optional<DropboxVideo> largestDropboxVideo() const;
    // The stored videos under a folder of the source (not missing), as listing
    // entries. Never fails: a failure gives an empty list.
    std::vector<Found> foundUnder(const QString& sourceID, const QString& folder) const;
    // Marks the videos of a folder source whose files are gone under the root
    // (deletes those skipped and never read); returns their number. Does nothing
    // and returns 0 when the root is not present (rootIsPresent): the videos of
    // an unplugged drive are never taken as gone. Fails.
    qint64 markGoneFiles(const QString& sourceID, const QString& root);
    // Deletes the videos missing for longer than age that hold no answered find,
    // tag or note; stamps missing rows without a time first. Fails.
    qint64 purgeGone(double now, double age);

    // MARK: sources (IndexSources.cpp)

    using RemovalCounts = sonark::RemovalCounts;

    // Oldest first; only those of the kind when one is given. Fails.
    std::vector<SourceRow> sources(std::optional<SourceRow::Kind> kind = std::nullopt) const;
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

    // MARK: library counts (IndexCounts.cpp)

    // How big the library is; a recording counts once.
    struct Counts {
        qint64 videos = 0;    // the sum over every read state
        qint64 indexed = 0;
        qint64 pending = 0;
        qint64 skipped = 0;
        qint64 missing = 0;
        qint64 withMatch = 0;  // recordings holding a find that counts
        qint64 tracks = 0;
        qint64 tracksOn = 0;   // tracks not excluded
        qint64 footage = 0;    // recordings that are not missing
        qint64 files = 0;      // video rows that are not missing
        bool readFailed = false;
        int readError = 0;     // SQLite code of the last failed query; -1 another failure

        bool operator==(const Counts&) const = default;
    };

    // Never fails: a failed query leaves its numbers 0 and sets readFailed.
    Counts counts() const;
    // By source id; a source without videos has no entry. Never fails.
    std::map<QString, SourceCount> sourceCounts() const;

    // MARK: catalog tracks (IndexTracks.cpp)

    // A track as the catalog import adds it.
    struct NewTrack {
        QString id;
        QString title;
        QString artist;
        QString release;
        QString familyKey;
        QString sourcePath;
        QString fileName;
        std::optional<QString> localFile;
        double duration = 0;  // seconds
        bool excluded = false;
        QByteArray signature;
        std::optional<QByteArray> variants;
        std::optional<QByteArray> waveform;
        qint64 epoch = 0;
        QString folderID;
        qint64 size = 0;
        QString contentKey;

        bool operator==(const NewTrack&) const = default;
    };
    // What the matcher needs of one track.
    struct CatalogEntry {
        QString id;
        QString title;
        QString artist;
        QString familyKey;
        QByteArray signature;  // empty when none is stored
        QList<Variants::Stored> variants;
        QString release;

        bool operator==(const CatalogEntry&) const = default;
    };
    // Every source path and every content key of the catalog ('' included).
    struct CatalogKeys {
        QSet<QString> sourcePaths;
        QSet<QString> contentKeys;
    };
    // The matchable tracks for the probe comparison, in catalog order, and the
    // ids of those with probes not yet compared.
    struct ProbeTracks {
        std::vector<Probes::Track> tracks;
        QSet<QString> unrelated;
    };
    // A matchable track whose probes were never made, and where its audio is.
    struct TrackWithoutProbes {
        QString id;
        std::optional<QString> localFile;
        QString sourcePath;

        bool operator==(const TrackWithoutProbes&) const = default;
    };

    // The whole catalog by artist, release and title (ASCII case ignored), each
    // with its number of stored copies. Fails with SQLiteDB::Failure.
    std::vector<TrackRow> tracks() const;
    // The next catalog epoch: one above the highest ever given (tracks and meta
    // "epoch"), at least 1. Never fails.
    qint64 maxEpoch() const;
    // Inserts the track and raises meta "epoch" to its epoch, both in one
    // transaction of its own (the caller holds none): a failure leaves neither.
    // An existing id fails on the unique key. Fails with SQLiteDB::Failure.
    void addTrack(const NewTrack& track);
    // Fails with SQLiteDB::Failure.
    CatalogKeys catalogKeys() const;
    // The matchable file tracks of epochs above the bound (0: all). Fails.
    std::vector<CatalogEntry> catalogEntries(qint64 epochAbove) const;
    // Deletes the tracks (with their finds and moments) and appends the names of
    // their copies in the data folder's "Tracks" folder to fileNames, for the
    // caller to delete after its commit. Runs inside the caller's transaction. Fails.
    void removeTracks(const QStringList& ids, QStringList& fileNames);
    // Fails with SQLiteDB::Failure.
    ProbeTracks probeTracks() const;
    // In catalog order. Fails with SQLiteDB::Failure.
    std::vector<TrackWithoutProbes> tracksWithoutProbes() const;

    // MARK: matches and moments (IndexMatches.cpp)

    // Stores one video's finds and their further moments. With wholeCatalog the
    // hits are everything the video holds, so open finds not heard again go;
    // answered finds always stay. A hit on an excluded, typed or unknown track
    // writes nothing. Then carries answers from the video's recording mates and
    // recomputes family windows. Runs inside the caller's transaction. Fails.
    void writeMatches(const QString& videoID, const std::vector<Fingerprint::Hit>& hits, bool wholeCatalog,
                      const std::map<QString, std::vector<Fingerprint::Hit>>& alsoHeard);
    // Replaces the moments of the find (video, track); none when the find does
    // not exist. Fails with SQLiteDB::Failure.
    void writeMoments(const QString& videoID, const QString& trackID, const std::vector<Fingerprint::Hit>& moments);
    // Every find's moments by "video#track", each list by ascending clip start.
    // Never fails: a failed read gives what was read before it.
    std::map<QString, QList<Moment>> moments() const;
    // Open finds of the video take the answer a recording mate gave the same
    // track (the one updated last), then carryCorrections. Fails.
    void carryAnswers(const QString& videoID);
    // Moves, corrections and user-made finds of the video's recording mates come
    // over to the video. Runs inside the caller's transaction. Fails.
    void carryCorrections(const QString& videoID);
    // Each find's family windows: the distinct windows of the video in which any
    // track of its song family was heard, at least its own windows. Fails.
    void refreshFamilyWindows(const QString& videoID);

    // MARK: finds (IndexFinds.cpp)

    // Every visible find (read, not hidden video; track not excluded), with no
    // copies or moments, in the database's order. Fails with SQLiteDB::Failure.
    std::vector<Clip> finds() const;
    // The finds with their further moments. Fails only as finds() does.
    std::vector<Clip> clips() const;
    // The finds query's current row as a record. Never fails.
    static Clip readClip(const SQLiteDB::Row& row);

    // MARK: corrections and typed tracks (IndexCorrections.cpp)

    // One find to give another track: the track or tracks it wrongly has (the
    // first is recorded as where the correction came from) and where in the
    // video the new find is placed.
    struct Correction {
        QString videoID;
        QStringList wrong;
        double clipStart = 0;

        bool operator==(const Correction&) const = default;
    };
    // The typed track of an artist and a title, and whether it was made just now.
    struct TypedTrack {
        QString id;
        bool created = false;

        bool operator==(const TypedTrack&) const = default;
    };
    // A typed track and the newest file track of the same artist and song.
    struct TypedWithFile {
        QString typedID;
        QString fileID;

        bool operator==(const TypedWithFile&) const = default;
    };
    // Makes the fingerprint a typed track stores in place of audio (3 s of
    // silence at 16 kHz). The signature engine sits above this layer, so whoever
    // opens the index hands its maker in.
    using PlaceholderMaker = std::function<QByteArray()>;

    // The tracks chosen lately as a different track, newest first. Never fails.
    QStringList recentRetracks() const;
    // Puts the track first among them, at most 6 kept. Never fails: a list that
    // cannot be written stays as it was.
    void noteRetrack(const QString& trackID);
    // The typed track of the artist and title (ASCII case ignored), made when
    // there is none. No transaction of its own. Fails with SQLiteDB::Failure.
    TypedTrack typedTrack(const QString& artist, const QString& title, const QString& release);
    // "Artist - Title", or the title alone without an artist; both trimmed.
    static QString typedTitle(const QString& artist, const QString& title);
    // Replaces the maker; the placeholder is made again on its next use.
    void setPlaceholderMaker(PlaceholderMaker maker);
    // Made once on first use and kept; empty bytes without a maker or when it fails.
    QByteArray placeholderSignature() const;
    // Gives the finds of the corrections, on every video of their recordings, to
    // the track; the finds they had stay, rejected and marked as moved. Refuses a
    // track not in the catalog ("no such track", code 19) before writing. Runs
    // inside the caller's transaction. Fails with SQLiteDB::Failure.
    void moveFinds(const QString& trackID, double at, const std::vector<Correction>& corrections);
    // The video and every video sharing its non-empty recording key. Fails.
    QStringList videosOfRecording(const QString& videoID) const;
    // Takes back the correction that gave the video (and its recording mates)
    // the track. Runs inside the caller's transaction. Fails.
    void undoCorrection(const QString& videoID, const QString& trackID);
    // Removes the typed track when no find holds it, in one transaction of its
    // own; its title, or none when nothing was removed. Fails.
    std::optional<QString> removeTypedTrackIfUnused(const QString& trackID);
    // The track row and its release decision filed under "track:" + id. Fails.
    void deleteTrack(const QString& trackID);
    // The typed track takes over the file track's audio, finds, moments, tags
    // and release decision; the file track goes. Returns the number of further
    // videos the typed track is now found in. One transaction of its own; refuses
    // ids that are not one file and one typed track ("not a typed track and a
    // file track", code 19). Fails with SQLiteDB::Failure.
    qint64 useFileForTypedTrack(const QString& fileTrackID, const QString& typedTrackID);
    // Family windows of every video the track is found in. Fails.
    void refreshTrackFamilyWindows(const QString& trackID);
    // Typed tracks that a file track of the same artist and song now stands for
    // (only file tracks of the epoch unless anyEpoch), the newest file first. Fails.
    std::vector<TypedWithFile> typedTracksWithFiles(qint64 epoch, bool anyEpoch) const;

private:
    mutable std::mutex placeholderLock_;
    PlaceholderMaker placeholderMaker_;
    mutable std::optional<QByteArray> placeholder_;

public:
    // MARK: releases and decisions (IndexReleases.cpp)

    // What one decideReleases changed, for its undo. Lives in memory only: the
    // caller makes it with a new id and empty collections and keeps it for
    // undoReleases.
    struct ReleaseUndo {
        QUuid id;
        // For each key decided: the decision that stood before, none when none did.
        std::map<QString, std::optional<ReleaseDecision>> decisions;
        // Release rows as they stood before they were changed or deleted.
        std::vector<ReleaseRow> rows;
        // Ids of releases that did not exist before.
        QStringList made;
        // Set hashes this write newly dismissed.
        QStringList dismissed;

        bool operator==(const ReleaseUndo&) const = default;
    };
    // A release id and how it was decided, for one content key.
    using ReleaseChoice = std::pair<QString, ReleaseHow>;

    // Releases, decisions, track tags, aliases, versions, dismissals and the
    // folder-rule record. Never fails: a failed read keeps what it read before.
    ReleaseState releaseState() const;
    // Writes release rows, decisions and dismissals at the time, noting in undo
    // what stood before; then deletes releases no decision names. Runs inside
    // the caller's transaction. Fails with SQLiteDB::Failure.
    void decideReleases(const std::vector<ReleaseRow>& rows, const std::map<QString, ReleaseChoice>& decisions,
                        const QStringList& dismissed, double at, ReleaseUndo& undo);
    // Puts back everything the record noted, in one transaction. Fails.
    void undoReleases(const ReleaseUndo& undo);
    // Deletes the keys' decisions made the given way (never user decisions:
    // then 0 and nothing written), in one transaction; the number deleted. Fails.
    qint64 forgetReleaseDecisions(const QStringList& keys, ReleaseHow how);
    // Restores the record's missing folder releases and free decisions and
    // deletes meta "releaseRuleUndone", in one transaction; the decisions put
    // back. Fails.
    qint64 putBackFolderReleases(const RuleUndone& record);
    // Inserts the release or replaces every column of an existing one. Fails.
    void saveReleaseRow(const ReleaseRow& row);
    // Fails with SQLiteDB::Failure.
    std::vector<ReleaseRow> releasesWithoutDecisions() const;

    // MARK: track tags, aliases and versions (IndexTrackTags.cpp)

    // A file track without a tag row, and the path of its source file.
    struct TrackFile {
        QString id;
        QString sourcePath;

        bool operator==(const TrackFile&) const = default;
    };

    // Replaces the track's tag row; a track that no longer exists gets none and
    // the call still succeeds. Fails with SQLiteDB::Failure.
    void saveTrackTags(const QString& trackID, const TrackTags& tags);
    // In catalog order. Fails.
    std::vector<TrackFile> tracksWithoutTags() const;
    // Sets the user's alias of the track; none makes it stand on its own, and
    // keeps a sound comparison from making it an alias later. Fails.
    void setTrackAlias(const QString& trackID, const std::optional<QString>& aliasOf);
    // Stores what the probe comparison found (a found alias never replaces any
    // alias row) and marks the related tracks as compared. Runs inside the
    // caller's transaction. Fails.
    void storeProbeRelations(const std::vector<Probes::Pair>& relations, const QStringList& related, double at);
    // The same in one transaction of its own, at the present moment. Fails.
    void saveProbeRelations(const std::vector<Probes::Pair>& relations, const QStringList& related);

    // MARK: shared links (IndexLinks.cpp)

    // Saves the link's source and its links row in one transaction; an existing
    // row keeps its traffic counts, raised day and size limit. The link's
    // address and password are secrets and never come here. Fails.
    void saveLink(const SourceRow& row, const QString& hash, bool isFolder, std::optional<double> expires);
    // The folder flag and expiry, and the name when given and not empty, in
    // one transaction. Fails.
    void updateLink(const QString& sourceID, const std::optional<QString>& name, bool isFolder,
                    std::optional<double> expires);
    // Stores the day (dayKey) on which the link's daily ceiling was raised. Fails.
    void setRaisedDay(const QString& sourceID, double day);
    // The file keys of the link's videos that are not missing. Fails.
    QSet<QString> videoIDs(const QString& sourceID) const;
    // Moves the videos of another link whose file keys the new link lists to it,
    // with their finds, moments, kept sounds, user data and picks, in one
    // transaction; journals "link.adopted". Returns the number moved. Fails.
    qint64 adoptLinkVideos(const QString& from, const QSet<QString>& keys, const QString& to);
    // Gives the read video and the other read copies of the same remote file
    // (same rev) one recording key; the key, '' when there is nothing to share.
    // Fails with SQLiteDB::Failure.
    QString shareRemoteRecording(const QString& videoID);

    // MARK: kept sounds (IndexKeptSounds.cpp)

    // A kept sound file of one video: its name in the "Dropbox Sound" folder,
    // the rev of the video file it was read from, and its size.
    struct KeptSound {
        QString file;
        QString rev;
        qint64 bytes = 0;

        bool operator==(const KeptSound&) const = default;
    };
    // One kept file across the rows that name it.
    struct KeptSoundUse {
        QString file;
        qint64 bytes = 0;    // the largest of its rows
        double usedAt = 0;   // the latest use of its rows
        qint64 rows = 0;

        bool operator==(const KeptSoundUse&) const = default;
    };
    // What a source leaves on disk: kept sound files, read-cache names and
    // thumbnail names.
    struct SourceLeftovers {
        QStringList soundFiles;
        QStringList cacheKeys;
        QStringList thumbnails;

        bool operator==(const SourceLeftovers&) const = default;
    };

    // Records the kept file of the video; the first kept time stays while the
    // file name does. Fails with SQLiteDB::Failure.
    void keepSound(const KeptSound& sound, const QString& videoID);
    // The kept file of the first video, in order, whose row is valid for its
    // current non-empty rev, and marks it used. Never fails.
    std::optional<QString> keptSoundFile(const QStringList& videoIDs);
    // Per kept file; only names of one path component. Fails.
    std::vector<KeptSoundUse> keptSoundSummary() const;
    // Deletes every row that names the files, in one transaction. Fails.
    void forgetKeptSounds(const QStringList& files);
    // Never fails: a failed query gives an empty list.
    SourceLeftovers sourceLeftovers(const QString& sourceID) const;

    // MARK: recordings and exact copies (IndexRecordings.cpp)

    // What the exact-copy pass knows of one indexed video.
    struct Identity {
        QString id;
        QString quickKey;
        QString recording;
        qint64 size = 0;

        bool operator==(const Identity&) const = default;
    };
    // A video that needs a quick content key, with its size.
    struct SizedVideo {
        QString id;
        qint64 size = 0;

        bool operator==(const SizedVideo&) const = default;
    };

    // An indexed video with stored signatures; none otherwise. Never fails.
    std::optional<Identity> identity(const QString& id) const;
    // Other indexed videos with the same quick key, or none yet and the same
    // size; oldest read first. Fails with SQLiteDB::Failure.
    std::vector<Identity> exactCandidates(const Identity& of) const;
    // Puts the videos under the recording key, marks its holders as exact copies
    // once two or more hold it, and carries answers to each, in one transaction.
    // An empty key is refused before anything is written (code 21). Fails.
    void setRecording(const QString& recording, const QStringList& ids);
    // Indexed videos without a quick key whose size another indexed video shares. Fails.
    std::vector<SizedVideo> needQuickKey() const;
    // Indexed videos with a quick key but no recording key, oldest read first. Fails.
    QStringList needRecording() const;

    // MARK: tags and notes (IndexTags.cpp)

    // What a video tag names; stored as its text (see tagKindText).
    enum class TagKind { who, place, city, event, tag };
    static QString tagKindText(TagKind kind);
    // Exact comparison; any other text names no kind.
    static std::optional<TagKind> tagKindFromText(const QString& text);

    struct Tag {
        TagKind kind = TagKind::tag;
        QString value;

        // The kind's stored text, U+001F and the value.
        QString id() const { return tagKindText(kind) + QChar(0x1F) + value; }
        bool operator==(const Tag&) const = default;
        friend size_t qHash(const Tag& tag, size_t seed = 0) noexcept {
            return qHashMulti(seed, tagKindText(tag.kind), tag.value);
        }
    };
    // One removed tag row, for undo.
    struct TagRow {
        QString videoID;
        double addedAt = 0;

        bool operator==(const TagRow&) const = default;
    };
    // The note and tags of one find.
    struct FindNote {
        QString note;
        std::vector<Tag> tags;

        bool operator==(const FindNote&) const = default;
    };
    // Everything the notes cache searches: " " + value per tag row by video id,
    // and the note by video id + U+001F + track id.
    struct NotesIndex {
        QHash<QString, QString> byVideo;
        QHash<QString, QString> byFind;
    };

    // The tags of the videos, each once at its earliest row, by kind. Fails.
    std::vector<Tag> tags(const QStringList& videoIDs) const;
    // The newest note of the track among the videos; '' without one. Fails.
    QString note(const QStringList& videoIDs, const QString& trackID) const;
    // Values of the kind most used first, kept when a word begins with the typed
    // text (folded); at most limit. Fails.
    QStringList tagSuggestions(TagKind kind, const QString& typed, qsizetype limit) const;
    // Stores the value (words joined by one space, at most 80 characters, in the
    // spelling the library already knows); whether a row was added. Fails.
    bool addTag(TagKind kind, const QString& value, const QString& videoID);
    // Removes the tag from the videos in one transaction; the rows removed. Fails.
    std::vector<TagRow> removeTag(TagKind kind, const QString& value, const QStringList& videoIDs);
    // Puts removed rows back with their times, in one transaction. Fails.
    void restoreTag(TagKind kind, const QString& value, const std::vector<TagRow>& rows);
    // Stores the note on the video and removes it from its copies (an empty note
    // only removes), in one transaction. Fails.
    void setNote(const QString& videoID, const QString& trackID, const QStringList& copies, const QString& note);
    // By video id + "#" + track id, only finds with a note or a tag. Never fails:
    // answers with what it could read.
    std::map<QString, FindNote> findNotes(const std::vector<Clip>& clips) const;
    // Fails with SQLiteDB::Failure.
    NotesIndex notesIndex() const;

    // MARK: near-copy groups (IndexCopyGroups.cpp)

    // Where a proposed group of near copies stands; stored as its text.
    enum class CopyGroupState { open, kept, notCopies, later };
    // "open", "kept", "notCopies", "later".
    static QString copyGroupStateText(CopyGroupState state);
    // Exact; any other text gives none.
    static std::optional<CopyGroupState> copyGroupStateFromText(const QString& text);
    // How a video came under its recording key (column copy_how).
    enum class CopyHow { none, exact, user };
    // '', "exact", "user".
    static QString copyHowText(CopyHow how);
    // Exact; any other text gives none.
    static std::optional<CopyHow> copyHowFromText(const QString& text);

    struct CopyGroup {
        QString id;
        QString keeperID;
        CopyGroupState state = CopyGroupState::open;
        QString why;
        double createdAt = 0;  // seconds since 1970
        std::map<QString, NearCopies::Kind> members;
        // Only members folded by a keep: the recording key each had before ('' for none).
        std::map<QString, QString> wasRecording;

        bool operator==(const CopyGroup&) const = default;
    };
    // What the near-copy pass reads of one indexed, visible video.
    struct CopyRow {
        NearCopies::Facts facts;
        QString quickKey;
        QString cloudID;
        QString recording;
        CopyHow how = CopyHow::none;

        bool operator==(const CopyRow&) const = default;
    };
    // Pair keys of refusal keys ("a|b", the smaller first).
    struct CopyPairs {
        QSet<QString> refused;
        QSet<QString> compared;
    };
    // A folder video whose facts were never looked at.
    struct UnknownFacts {
        QString videoID;
        QString sourceID;
        QString sourcePath;
        QString relPath;

        bool operator==(const UnknownFacts&) const = default;
    };
    // A decision on a group that does not exist, or a keeper that is not in it.
    class CopyNotFound : public Failure {
    public:
        explicit CopyNotFound(const QString& what) : Failure(what.toStdString(), "index.copyNotFound") {}
    };

    // Oldest proposed first (then by id); only the states given (none: all). A
    // verdict that names no kind reads as copy, a state that names none as open. Fails.
    std::vector<CopyGroup> copyGroups(const std::optional<std::set<CopyGroupState>>& states = std::nullopt) const;
    // By video id, indexed videos that are not hidden. Fails.
    std::map<QString, CopyRow> copyRows() const;
    // "a|b" (smaller id first) for every two videos in one group. Fails.
    QSet<QString> groupedPairs() const;
    // Fails.
    CopyPairs refusedAndChecked() const;
    // Files the members into the open or later group that holds one of them (the
    // smallest id; the others are merged into it), or a new group; returns its id.
    // Decided groups are never touched. One transaction. Fails.
    QString proposeCopyGroup(const std::map<QString, NearCopies::Kind>& members, const QString& keeperID,
                             const QString& why);
    // Deletes undecided groups with fewer than two members or two recordings. Fails.
    void pruneCopyGroups();
    // Folder videos whose facts are still to be read, by source then id. Fails.
    std::vector<UnknownFacts> locationUnknown(qint64 limit, const QSet<QString>& excluding) const;
    // Stores the facts read (a negative location state as 0), or marks the video
    // unreadable (-2) without facts. Fails.
    void saveCopyFacts(const QString& videoID, const std::optional<NearCopies::Facts>& facts);

    // MARK: copy decisions and undo (IndexCopyDecisions.cpp)

    // What one decision changed, for taking it back at once (kept in memory by the caller).
    struct CopyUndo {
        struct AnswerRow {
            qint64 state = 0;
            QString movedTo;
            QString correctedFrom;
            qint64 beforeState = 0;

            bool operator==(const AnswerRow&) const = default;
        };
        struct Prior {
            QString recording;
            QString how;

            bool operator==(const Prior&) const = default;
        };

        QString groupID;
        CopyGroupState state = CopyGroupState::open;  // before the decision
        QString keeperID;                              // before the decision
        std::map<QString, Prior> rows;                 // videos a keep touched
        std::vector<std::pair<QString, QString>> refusals;  // pairs newly stored
        std::vector<std::pair<QString, QString>> tags;      // (kind, value) added to the kept video
        std::map<QString, AnswerRow> answers;  // video id + "\t" + track id
        QStringList answerVideos;
        QString keptID;  // the video a keep gave the tags to; '' for the other decisions

        bool operator==(const CopyUndo&) const = default;
    };

    // The group's state and keeper; none when it does not exist. Fails.
    std::optional<CopyUndo> copyUndoStart(const QString& groupID) const;
    // Folds every member (and its exact copies) into the keeper's recording,
    // copies their tags to the keeper and carries answers, in one transaction.
    // CopyNotFound for a missing group or a keeper not in it. Fails.
    CopyUndo keepCopies(const QString& groupID, const QString& keeperID);
    // Stores the members' refusal pairs (keys by video id; "id:" + id when
    // missing), in one transaction. CopyNotFound for a missing group. Fails.
    CopyUndo refuseCopies(const QString& groupID, const std::map<QString, QString>& keys);
    // CopyNotFound for a missing group. Fails.
    CopyUndo copiesLater(const QString& groupID);
    // Takes back the decision that returned the record, in one transaction. Fails.
    void undoCopies(const CopyUndo& undo);
    // Reverses a keep from what the library stores and opens the group again,
    // in one transaction. Fails.
    void putCopiesBack(const QString& groupID);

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
