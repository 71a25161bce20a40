#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sonark {

// Checks that the scan and every part that opens local files make before
// reading: why a file cannot be read now, whether a file is still the one that
// was listed, and whether a footage folder's root can be reached. They read the
// file system each time and keep nothing but the network-root table (Probe);
// any thread may call them.

// The reasons that mean a file's content is only online (ReasonText's one
// list). Linux has no dataless files: only the first is ever given here (a
// Dropbox placeholder marked by its extended attribute); the others are given
// by other parts or were written by older libraries.
const QStringList& onlineOnlyReasons();

// Why the file cannot be read now, or none: an online-only placeholder, or an
// empty file ("Empty file (0 bytes)."). None also when the file cannot be
// examined at all (missing, no permission). Looks at the path itself, not
// through a final symbolic link.
std::optional<QString> localFileProblem(const QString& path);

// Whether the file's content is only online (its problem is one of
// onlineOnlyReasons()).
bool isOnlineOnly(const QString& path);

// Whether the file is still the one that was listed: same size and a
// modification time within a second of `expectedTime` (seconds since 1970).
// A 0-byte placeholder of a listed file passes when `placeholderAllowed`.
bool fileUnchanged(const QString& path, std::int64_t expectedSize, bool placeholderAllowed, double expectedTime);

// Whether a footage root can be looked at now: it is a folder, and not the
// empty mount point of an unplugged drive under /media, /run/media or /mnt.
// Notes in the network-root table whether the root lies on a network file
// system. May block for a long time on a dead network share: callers that
// must not hang use rootIsGone().
bool rootIsReachable(const QString& path);

// rootIsReachable, negated, within `timeout` seconds of awake time: none when
// no answer came in time or an earlier check of the same root still hangs.
std::optional<bool> rootIsGone(const QString& path, double timeout);

// Whether a file system type (statfs f_type) is a network or user-space one
// (NFS, SMB/CIFS, FUSE, AFS, Ceph, 9P...), whose calls may hang.
bool isNetworkFileSystem(std::int64_t type);

}  // namespace sonark
