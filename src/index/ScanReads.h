#pragma once

#include "core/FingerprintHit.h"
#include "index/IndexLinks.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace sonark {

class Index;

// The index writes of the scan engine about one video it reads: the read
// attempt counter, the stamp of videos a scan took but did not read, and the
// store of a read video with its finds. Fixed SQL on the index's connection;
// free functions rather than a topic store, since only the scan calls them.
namespace ScanReads {

// One more read of the video has begun. Fails with SQLiteDB::Failure.
void countAttempt(Index& index, const QString& videoID);
// The read ended in an orderly way: the attempt is given back (never below 0).
// Never fails: an attempt that cannot be given back counts once more.
void giveAttemptBack(Index& index, const QString& videoID) noexcept;
// Stamps the scan time on the videos that are still waiting, in one
// transaction. Never fails: a failure leaves every stamp as it was.
void stampScanned(Index& index, const QStringList& videoIDs, double now) noexcept;

// What one read of a video stores.
struct Read {
    QString videoID;
    // The same-file guard: the listed size and modification time (none: no guard).
    qint64 size = 0;
    std::optional<double> mtime;
    QList<QByteArray> signatures;  // the windows actually signed, in order
    double seconds = 0;            // the asset's length, else the sound read; 0 keeps the stored one
    double musicness = 0;
    double scannedAt = 0;
    // Whether the matcher gave a result. Without one the video is stored with
    // matched_through 0 and its finds stay as they were (the re-match reads it
    // again), so an error can never delete open finds.
    bool matched = false;
    qint64 epoch = 0;
    std::vector<Fingerprint::Hit> hits;
    std::map<QString, std::vector<Fingerprint::Hit>> also;
    std::optional<QString> quickKey;  // none keeps the stored key
    std::optional<IndexLinks::KeptSound> kept;
};

// Stores the read in one immediate transaction: the guarded row update (status
// read, signatures, window count, duration, musicness, counters cleared), then,
// when a row changed, the finds (pruning open finds no longer heard, as the
// whole catalog was matched) and the kept sound. Returns whether the row
// changed: false means the stored row is no longer the file that was read, and
// nothing was written. Fails with SQLiteDB::Failure after a rollback.
bool storeRead(Index& index, const Read& read);

}  // namespace ScanReads

}  // namespace sonark
