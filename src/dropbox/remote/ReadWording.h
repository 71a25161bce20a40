#pragma once

// How a failed remote sound read is told and treated: the user text of a
// failure that trying again will not cure, the short "why" code of every
// journal line, whether an attempt is worth another, and whether the
// temporary link went stale. All pure apart from the process-wide
// multi-range state that the woven-video text depends on.

#include "core/RemoteAudioFailure.h"

#include <QString>

#include <exception>
#include <optional>

namespace sonark::dropbox {

namespace DropboxAudio {

// The lasting text of a failure; none for a passing one. A woven video
// (tooInterleaved) is lasting only once the process knows how Dropbox answers
// several ranges at once (yes, no, coalesce or first): before the probe, or
// after it failed, it may still be read by ranges later.
std::optional<QString> lastingText(const RemoteAudio::Failure& failure);

// The short code of any error: "cancelled" for a stop (a cancellation, or a
// transfer aborted by its caller), the time-out's reason or "deadline", the
// remote reader's and the Dropbox client's own codes, "networkHold" for a
// whole read the network path keeps waiting, "Network." + libcurl's number
// for a transfer failure, and "error" for anything else.
QString why(const std::exception& error);
QString why(const std::exception_ptr& error);

}  // namespace DropboxAudio

// Whether a failed fetch attempt is worth another: HTTP 429, 500 and above,
// and 401, 403, 404 and 410 (the link may have gone stale; the fetch renews
// it first); a truncated answer; a time-out, a lost or refused connection, or
// a name that did not resolve (curl does not tell a missing host from a
// failed lookup). Nothing else.
bool isWorthRetry(const std::exception& error);
bool isWorthRetry(const std::exception_ptr& error);

// Whether the temporary link went stale: HTTP 401, 403, 404 or 410.
bool isStaleLink(const std::exception& error);
bool isStaleLink(const std::exception_ptr& error);

}  // namespace sonark::dropbox
