#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace sonark {

// Small names shared by the index, the shared-link code and the caches of
// remote videos. None touches the library or the disk.

// The day of a moment (seconds since 1970) in the local calendar and time zone,
// as "yyyy-MM-dd": the day text of link traffic and of a raised ceiling.
QString dayKey(double seconds);

// The file key of a remote video id: what follows the first ":" after "d:" or
// "l:", when not empty. The source part may be empty here. None for another id.
std::optional<QString> remoteFileKey(const QString& videoID);

// The name of a find's picture: 20 lower-case hex digits, the first 10 bytes of
// the SHA-256 of videoID + "@" + the clip start cut to whole seconds. A clip
// start that is not a finite number counts as 0, one beyond the 64-bit range as
// the nearest end of it.
QString thumbnailKey(const QString& videoID, double clipStart);

// The two names under which the remote sound reader may have kept a read plan
// or a partial read of a video: DropboxPlans::cacheKey of (target,
// size|size|mtime) and of (target, size|), mtime cut to whole seconds (as
// thumbnailKey's clip start). The target is what the reader reads: the
// Dropbox path of a "d:" id (remoteFileKey), the whole id of any other.
QStringList remoteCacheNames(const QString& id, qint64 size, double mtime);

}  // namespace sonark
