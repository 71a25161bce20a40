#pragma once

#include "index/Index.h"
#include "recognition/FingerprintReference.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace sonark {

// Repairs a library once after sound was decoded with the wrong byte order
// (AIFF and other big-endian files): such tracks and videos kept fingerprints
// no larger than that of 3 s of silence, which never match anything. Tracks
// are read again from their file or the catalog's own copy and stored under a
// new epoch; videos whose every saved window is that small go back to unread.
// Tracks signed in an older signature format are read again the same way: the
// matcher refuses such bytes, so they would never match. (Videos with windows
// of an older format need no listing here: the re-match that the new epoch
// starts finds none of their windows readable and sets them back to unread.)
namespace ByteOrderHeal {

struct EmptyTrack {
    QString id;
    QString sourcePath;               // possibly empty
    std::optional<QString> localFile; // the catalog's copy in the "Tracks" folder
    QString root;                     // the track's folder source; empty without one

    bool operator==(const EmptyTrack&) const = default;
};

// How long the reachability test of a source file may take.
inline constexpr double reachLimit = 5;

// The byte count at or below which a signature counts as empty: that of the
// signature of 3 s of silence, at least 100. Computed once per process.
qint64 emptySize();

// The file tracks whose stored signature is empty or of an older signature
// format, in catalog order. Fails
// with SQLiteDB::Failure.
std::vector<EmptyTrack> emptyTracks(qint64 size, Index& index);

// True when some file track's stored signature is of an older signature
// format: such a track matches nothing until it is read again, so the repair
// is due again after the format changed, however long ago it last ran.
// Fails with SQLiteDB::Failure.
bool olderFormatTracks(Index& index);

// The files to read the track from, in order: its source file when it is
// reachable within reachLimit and held locally, then its copy in
// `tracksFolder` (the data folder's "Tracks" when empty) when it exists.
// Never fails; blocking.
QStringList candidateFiles(const EmptyTrack& track, const QString& tracksFolder = {});

// How a heal reads sound; tests script it. Empty members are the real
// readers (Fingerprint::reference and Audio::decode, at most 1,200 s).
struct Reader {
    std::function<Fingerprint::Reference(const QString& path)> reference;
    std::function<std::optional<std::vector<float>>(const QString& path)> decode;
};

// Reads the track again from the first candidate that gives a signature
// larger than the empty size and stores it (with copies and probes when it is
// at most Variants::setSeconds long) at `epoch`. True when the track's row was replaced.
// Never fails; blocking.
bool healTrack(const EmptyTrack& track, Index& index, qint64 epoch, const QString& tracksFolder = {},
               const Reader& reader = {});

// Replaces the track's signature, copies, waveform and epoch in one
// transaction, only while its stored signature is still empty or of an older
// format (a track read again meanwhile is left alone); drops its open finds and raises meta
// "epoch". True when the row was replaced. Fails with SQLiteDB::Failure,
// leaving nothing changed.
bool storeTrack(const QString& id, const QByteArray& signature, const std::optional<QByteArray>& variants,
                const std::optional<QByteArray>& waveform, qint64 epoch, qint64 size, Index& index);

// Read or missing videos with windows, no measured music, and only empty
// window signatures, in id order. Fails with SQLiteDB::Failure.
QStringList affectedVideos(qint64 size, Index& index);

// Sets the affected videos back to unread (a missing one stays missing but
// loses its windows) and drops their open finds, in one transaction. Returns
// how many. Fails with SQLiteDB::Failure, leaving nothing changed.
qint64 resetVideos(qint64 size, Index& index);

}  // namespace ByteOrderHeal

}  // namespace sonark
