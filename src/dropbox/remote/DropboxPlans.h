#pragma once

// The read plans of remote movies, kept so that the next read of the same
// version of a video plans without touching the network, and the pieces of a
// ranged read that gave up halfway, kept so the next read asks only for the
// rest. Both are named by the plan key (sonark::DropboxPlans::cacheKey).
//
// Memory: the most recent 256 plans, and no more than 128 MiB of their moov,
// ftyp, box and chunk bytes, under one process-wide leaf lock held only for
// the map and its order; no file work is done under it.
//
// Disk: "Dropbox Plans" (key + ".plan": the plan's raw material in our own
// format, rebuilt and checked again on load; 64 MiB, 60 days) and "Dropbox
// Partial" (key + ".partial"; 256 MiB, 14 days) in the data folder, both our
// own folders (0700, marked), so a prune never deletes anything of the
// user's. A key other than 24 lower-case hex digits names no file. Nothing
// here throws or reports an error: an unusable file reads as none.

#include "core/DropboxPlans.h"
#include "dropbox/RequestWindow.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Turns.h"
#include "media/movie/SoundPlan.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::dropbox::DropboxPlans {

using ::sonark::DropboxPlans::cacheKey;
using Plan = std::shared_ptr<const RemoteAudio::Prepared>;

inline constexpr std::size_t kMemoryPlans = 256;
// A guess that keeps a few hundred ordinary plans and a handful of huge ones.
inline constexpr std::int64_t kMemoryBytes = 128 * 1024 * 1024;
inline constexpr std::int64_t kPlansMaxBytes = 67'108'864;
inline constexpr double kPlansMaxAge = 5'184'000;  // 60 days
inline constexpr std::int64_t kPartialMaxBytes = 268'435'456;
inline constexpr double kPartialMaxAge = 1'209'600;  // 14 days
// The largest count of pieces a partial file is read with.
inline constexpr std::uint64_t kMaxPieces = 100'000;

// Whether `key` is 24 lower-case hex digits, the only keys that name files.
bool isKey(const QString& key);

// The folders in the data folder (not created).
QString plansFolder();
QString partialFolder();

// --- Plans ---------------------------------------------------------------

// The on-disk form of a plan.
struct Kept {
    std::int64_t length = 0;  // the remote file's length
    std::int64_t header = 8;  // the moov's header, 8 or 16
    std::vector<std::uint8_t> ftyp;
    std::vector<std::uint8_t> moov;

    bool operator==(const Kept&) const = default;
};

// "SNKP", version 1, length (u64), moov header (u8), then the ftyp and the
// moov each as a u32 length and its bytes; big-endian. None when a part does
// not fit its field.
std::optional<QByteArray> encodeKept(const Kept& kept);
// The same read back from `in` (a file or a buffer, from its start). Every
// length is checked against what `in` holds before anything is allocated;
// a wrong magic, version or header, a length past the end, a file length of
// 2^63 or more, an ftyp above 4 KiB or a moov above 48 MiB (the planner keeps
// no larger), or bytes after the moov: none.
std::optional<Kept> decodeKept(QIODevice& in);

// The plan of `key`: from memory as it was stored (the cap is not applied
// again), else rebuilt from its file with every check of the planner and a
// sound of at most `cap` bytes. A file that does not decode is left; one whose
// plan fails a check is deleted. None in every such case.
Plan load(const QString& key, std::int64_t cap);
// Keeps a plan just made from the network, in memory and on disk; then prunes
// "Dropbox Plans".
void save(const QString& key, Plan plan);
// Sweeps one of our folders oldest first (by modification time): a file goes
// while the folder's total is above `maxBytes` or when it is older than
// `maxAge` seconds. A folder that is not ours is left alone.
void prune(const QString& folder, std::int64_t maxBytes, double maxAge);

// The keys in memory, oldest first (tests and diagnostics).
std::vector<QString> memoryKeys();
// Forgets every plan in memory (tests).
void forgetMemory();

// --- Read links ----------------------------------------------------------

// A temporary link the reader keeps for 3.5 hours per target and version,
// apart from the client's own cache, in memory only, under the plans' lock.
inline constexpr double kLinkLife = 12'600;
// After a store leaves more entries than this, the stale ones are dropped
// (the fresh ones all stay, however many).
inline constexpr std::size_t kLinkBound = 4'000;
// Link requests of the reader in flight at once.
inline constexpr int kLinkTurns = 2;

struct ReadLink {
    QUrl url;
    qint64 size = 0;
    // How long asking took, in milliseconds; none when it came from the cache.
    std::optional<qint64> ms;
};

// The key of a target (a Dropbox path or a shared-link video id) and a
// version text (empty when the read has none): target + "|" + version.
QString linkKey(const QString& target, const QString& version);

// The link of `target` at `version`: a fresh one from the cache, else asked
// of `dropbox` (its uncached temporaryLink) within one of two link turns and
// a `plan` slot of `window`, then stored. A stop in line throws
// CancellationError holding nothing; a failing call gives the slot and the
// turn back, stores nothing and throws on. The clock's wall time dates the
// entries, its awake time measures the call.
ReadLink link(const QString& target, const QString& version, Dropbox& dropbox, std::stop_token stop = {},
              RequestWindow& window = RequestWindow::shared());
// Drops the entry, so that the next link() asks (a link found stale).
void forgetLink(const QString& target, const QString& version);
// The turns of link requests, shared by every read.
const std::shared_ptr<Turns>& linkTurns();
// Entries kept now, and all forgotten (tests).
std::size_t linkCount();
void forgetLinks();

// --- Partial reads -------------------------------------------------------

// Index into the plan's wanted ranges → the bytes fetched for that range.
using Bodies = std::map<std::size_t, QByteArray>;

// Writes the file of `key` from `bodies` (pieces in ascending index; a body
// whose index or length does not match `ranges` is left out), prunes "Dropbox
// Partial" and journals "dropbox.partialKept" with pieces, of, kb and
// written=yes|no.
void keepPartial(const QString& key, const std::vector<RemoteAudio::Range>& ranges, const Bodies& bodies);
// The pieces of the file of `key` whose exact range is still wanted, by the
// wanted range's index; empty when the file is absent or malformed. Never
// deletes the file.
Bodies loadPartial(const QString& key, const std::vector<RemoteAudio::Range>& ranges);
// The same over bytes already open (a file or a buffer, from its start): the
// whole table is checked against `in`'s size before any body is read, and
// nothing is allocated beyond it.
Bodies decodePartial(QIODevice& in, const std::vector<RemoteAudio::Range>& ranges);
// Deletes the file of `key`; a missing file or a failed removal is ignored.
void dropPartial(const QString& key);

}  // namespace sonark::dropbox::DropboxPlans
