#pragma once

#include "index/IndexStore.h"
#include "core/Probes.h"
#include "core/Rows.h"
#include "core/TrackPack.h"
#include "core/TrackTags.h"
#include "core/Variants.h"
#include "index/SQLiteDB.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sonark {

// The catalog's tracks: adding, listing and removing them, the catalog epoch,
// what the matcher and the probe comparison read, and the tracks' tags,
// aliases and versions.
// Given out by Index::tracks(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexTracks : public IndexStore {
public:
    using IndexStore::IndexStore;

    // Row reader: takes a statement that has just stepped onto a row of the
    // columns listed and returns the record; never fails (NULLs read as the
    // record's defaults, texts or numbers that name no case as the fallback case).
    // seq, id, title, artist, release, family_key, source_path, file_name,
    // local_file, duration, excluded, set_suggested, epoch, added_at, folder_id,
    // length(variants), size, content_key, kind.
    static TrackRow readTrack(const SQLiteDB::Row& row);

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
    std::vector<TrackRow> all() const;
    // The next catalog epoch: one above the highest ever given (tracks and meta
    // "epoch"), at least 1. Never fails.
    qint64 nextEpoch() const;
    // Inserts the track and raises meta "epoch" to its epoch, both in one
    // transaction of its own (the caller holds none): a failure leaves neither.
    // An existing id fails on the unique key. Fails with SQLiteDB::Failure,
    // and with Failure ("Its tracks folder was removed.") when the track names
    // a folder that is no source.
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
    // Stores the track's probes, to be compared again. Fails with SQLiteDB::Failure.
    void saveProbes(const QString& trackID, const QList<Probes::Probe>& probes);

    // MARK: the catalog epoch
    //
    // One rule: every track carries the epoch it was made in; meta "epoch" holds
    // the highest ever given, raised in the same transaction as the track that
    // carries it, so the next epoch (nextEpoch) is never handed out twice, and
    // the catalog's epoch (catalogEpoch) is its newest track's.

    // The newest track's epoch; 0 for an empty catalog. Never fails: an
    // unreadable table counts as an empty catalog, so nothing is behind it.
    qint64 catalogEpoch() const;

    // MARK: track files and the byte-order heal

    // What the import and its left-out lists know of one catalog track.
    struct TrackFileFacts {
        QString sourcePath;
        QString contentKey;
        qint64 size = 0;
        QString folderID;

        bool operator==(const TrackFileFacts&) const = default;
    };
    // A file track whose signature is no longer than a size, and where its
    // audio may be found (the folder source's path, '' without one).
    struct ShortTrack {
        QString id;
        QString sourcePath;
        std::optional<QString> localFile;
        QString folderPath;

        bool operator==(const ShortTrack&) const = default;
    };

    // Every track, in the table's order. Fails with SQLiteDB::Failure.
    std::vector<TrackFileFacts> trackFiles() const;
    // The names of every track's copy in the data folder's "Tracks" folder.
    // Fails with SQLiteDB::Failure.
    QSet<QString> localFiles() const;
    // File tracks whose signature is at most size bytes, or (when
    // currentFormat is above 0) was written in a signature format older than
    // currentFormat (the version byte after the four magic bytes), in catalog
    // order. Fails.
    std::vector<ShortTrack> shortTracks(qint64 size, int currentFormat = 0) const;
    // Puts the signature, copies and waveform in place of a signature of at most
    // size bytes (or of a format older than currentFormat, as shortTracks
    // says), drops the track's open finds and raises the epoch, in one
    // transaction; false (nothing written) when the track has a longer current
    // one by now. Fails with SQLiteDB::Failure.
    bool replaceShortSignature(const QString& id, const QByteArray& signature, const std::optional<QByteArray>& variants,
                               const std::optional<QByteArray>& waveform, qint64 epoch, qint64 size,
                               int currentFormat = 0);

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
    // keeps a sound comparison from making it an alias later. One transaction:
    // when the chosen track's alias chain leads back to this track, the chosen
    // track becomes its own recording, so no loop hides both. False, and
    // nothing written, for an alias to the track itself. Fails.
    bool setTrackAlias(const QString& trackID, const std::optional<QString>& aliasOf);
    // Stores what the probe comparison found (a found alias never replaces any
    // alias row) and marks the related tracks as compared. Runs inside the
    // caller's transaction. Fails.
    void storeProbeRelations(const std::vector<Probes::Pair>& relations, const QStringList& related, double at);
    // The same in one transaction of its own, at the present moment. Fails.
    void saveProbeRelations(const std::vector<Probes::Pair>& relations, const QStringList& related);

    // MARK: track names (IndexTrackNames.cpp)

    // Gives the track a new title, artist and family key, but only while its
    // artist is still `wasArtist` (and, with `wasTitle`, its title still that):
    // a name the user changed in between is left as it is. Whether a row
    // changed. Runs inside the caller's transaction. Fails with SQLiteDB::Failure.
    bool renameTrack(const QString& id, const QString& title, const QString& artist, const QString& familyKey,
                     const QString& wasArtist, const std::optional<QString>& wasTitle = std::nullopt);

    // MARK: catalog edits (IndexTrackEdits.cpp)

    // Leaves the track out of matching. Fails with SQLiteDB::Failure.
    void switchOff(const QString& id);
    // Takes the track back into matching at the next catalog epoch, and raises
    // meta "epoch" to it in the same transaction; the epoch given. Fails with
    // SQLiteDB::Failure (nothing written).
    qint64 switchOn(const QString& id);
    // Sets the artist and the release of every track in one transaction; a none
    // field is left as it is. Fails with SQLiteDB::Failure (nothing written).
    void setTrackNames(const QStringList& ids, const std::optional<QString>& artist,
                       const std::optional<QString>& release);
    // Deletes the tracks (with their finds and moments) in one transaction of
    // its own; the names of their copies in the data folder's "Tracks" folder,
    // for the caller to delete after. Fails with SQLiteDB::Failure (nothing removed).
    QStringList deleteTracks(const QStringList& ids);

    // MARK: tracks sent to the phone (IndexTrackPack.cpp)

    // The tracks a track pack carries, the ids they came from (same order), and
    // how many were left out by reason: "typed" (a typed track, no file) and
    // "noFingerprint" (no fingerprint yet). Ids with no row are dropped uncounted.
    struct PackTracks {
        QList<TrackPackFile::Track> tracks;
        QStringList ids;
        QMap<QString, qint64> leftOut;
    };
    // Whether every id names a file track with a fingerprint; any failure
    // answers no.
    bool allHaveFingerprints(const QStringList& ids) const;
    // The distinct ids' pack tracks, in the order first given: each copy
    // decoded from the stored copies, a waveform longer than a pack takes left
    // out of its entry. Fails with SQLiteDB::Failure.
    PackTracks tracksForPack(const QStringList& ids) const;

private:
    // Raises meta "epoch" to at least the epoch. Runs inside the caller's transaction.
    void raiseEpoch(qint64 epoch);
};

}  // namespace sonark
