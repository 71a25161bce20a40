#pragma once

#include "index/IndexStore.h"
#include "core/Rows.h"
#include "index/SQLiteDB.h"

#include <QSet>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sonark {

// Shared links (their sources, traffic and videos) and the kept sound files.
// Given out by Index::links(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexLinks : public IndexStore {
public:
    using IndexStore::IndexStore;

    // MARK: shared links (IndexLinks.cpp)

    // Saves the link's source and its links row in one transaction; an existing
    // row keeps its traffic counts, raised day and size limit. The link's
    // address and password are secrets and never come here. Fails.
    void saveLink(const SourceRow& row, const QString& hash, bool isFolder, std::optional<double> expires);
    // The folder flag and expiry, and the name when given and not empty, in
    // one transaction. Fails.
    void updateLink(const QString& sourceID, const std::optional<QString>& name, bool isFolder,
                    std::optional<double> expires);
    // The size over which the link's new videos are not picked by themselves;
    // 0 (also for anything below 1): no limit. Fails.
    void setSkipOverBytes(const QString& sourceID, qint64 bytes);
    // Stores the day (dayKey) on which the link's daily ceiling was raised. Fails.
    void setRaisedDay(const QString& sourceID, double day);
    // Adds one batch of traffic to the link's row: the totals grow by it; the
    // day's counts grow by it when the row's day is `day` (a day text), else
    // they become the batch and the row's day becomes `day`. Returns the rows
    // changed: 0 when the link has no row. Fails with SQLiteDB::Failure.
    qint64 addTraffic(const QString& sourceID, qint64 requests, qint64 bytes, const QString& day);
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
    // The kept file of every video whose row is valid for its current
    // non-empty rev, by video id; only names of one path component. Fails.
    QHash<QString, QString> keptSoundNames() const;
    // Deletes every row that names the files, in one transaction. Fails.
    void forgetKeptSounds(const QStringList& files);
    // Never fails: a failed query gives an empty list.
    SourceLeftovers sourceLeftovers(const QString& sourceID) const;
};

}  // namespace sonark
