#pragma once

#include <QString>

namespace sonark::DropboxPlans {

// The name under which the remote sound reader keeps a video's read plan and its
// partial read: 24 lower-case hex digits, the first 12 bytes of the SHA-256 of
// the UTF-8 of first + "|" + second. first is the video's path or id, second its
// size in decimal + "|" + its rev ('' when it has none). The index names the
// leftovers of a removed source with it, so it stays free of any I/O.
QString cacheKey(const QString& first, const QString& second);

}  // namespace sonark::DropboxPlans
