#pragma once

#include "index/IndexStore.h"
#include "core/Rows.h"
#include "index/IndexWalk.h"
#include "index/ScanJob.h"
#include "index/SQLiteDB.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace sonark {

// The scan queue and the read state of videos.
// Given out by Index::queue(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexQueue : public IndexStore {
public:
    using IndexStore::IndexStore;
    // A listing entry, as the walks store takes it.
    using Found = IndexWalk::Found;

    // Row reader: takes a statement that has just stepped onto a row of the
    // columns listed and returns the record; never fails (NULLs read as the
    // record's defaults, texts or numbers that name no case as the fallback case).
    // id, source_id, rel_path, name, size, mtime, created, duration, status,
    // reason, attempts, windows, musicness, scanned_at, matched_through.
    static VideoRow readVideo(const SQLiteDB::Row& row);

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
    // Read videos of exactly one window: those an engine change matches
    // again. Fails. (IndexEngineUpgrade.cpp)
    qint64 oneWindowVideos() const;
    // Sets the read one-window videos back to never matched. Fails.
    void resetOneWindowVideos();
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

    // MARK: re-match and the byte-order heal

    // The video's finds are now matched through the epoch. Fails.
    void setMatchedThrough(const QString& id, qint64 epoch);
    // Every read video is to be matched again against the whole catalog. Fails.
    void rematchEverything();
    // Read or missing videos that heard no music, with their signature blob, by
    // id: those whose blob holds no window signature longer than size bytes
    // (the caller decodes the blob to be sure). Fails.
    std::vector<std::pair<QString, QByteArray>> shortSignatureVideos(qint64 size) const;
    // Puts the videos back to be read (a read one pending again, its signatures
    // and counts cleared) and drops their open finds, in one transaction. Fails.
    void resetReads(const QStringList& ids);
};

}  // namespace sonark
