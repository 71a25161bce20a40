#pragma once

#include "index/IndexStore.h"
#include "core/Rows.h"
#include "index/SQLiteDB.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace sonark {

// Corrections (a find given to another track) and typed tracks.
// Given out by Index::corrections(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexCorrections : public IndexStore {
public:
    using IndexStore::IndexStore;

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
    // the track. Runs inside the caller's transaction; the number of finds it
    // deleted or changed (0: nothing was left to put back). Fails.
    qint64 undoCorrection(const QString& videoID, const QString& trackID);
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
    // Guards placeholderMaker_ and placeholder_ only. The maker runs under it
    // and never reaches back into the index. It may be taken while the
    // connection's lock is held (a typed track made inside a transaction asks
    // for the placeholder), never the other way round: no statement runs while
    // it is held.
    mutable std::mutex placeholderLock_;
    PlaceholderMaker placeholderMaker_;
    mutable std::optional<QByteArray> placeholder_;
};

}  // namespace sonark
