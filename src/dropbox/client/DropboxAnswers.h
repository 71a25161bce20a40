#pragma once

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace sonark::dropbox {

// How Dropbox's unsuccessful answers become failures, and how long to wait
// before trying again.

// The text of an error answer: "error_summary", else "error_description",
// else "error", the first that is text; empty for a body that is not a JSON
// object or has none of them. Never throws.
QString errorText(const QByteArray& body);

// The failure of an HTTP 409 answer with this error summary (case-sensitive
// tests, first match wins): begins with "reset" → reset; contains
// "shared_link_not_found" → linkGone, "shared_link_access_denied" →
// linkDenied, "unsupported_link_type" or "unsupported_parameter_field" →
// linkUnsupported, "shared_link_is_directory" → badResponse, "not_found" →
// notFound; anything else → http(409, summary).
DropboxFailure conflictFailure(const QString& summary);

// An answer that says Dropbox is busy: 429 or a server error (5xx).
bool isBusyAnswer(int status);

// A network failure worth another try: one that passes (a timeout, a lost or
// refused connection, a name that did not resolve, a failed handshake).
bool isTransient(const NetworkFailure& failure);

// The server's "Retry-After" as seconds: its whole trimmed text as a plain
// decimal number (digits with an optional fraction); none for anything else.
std::optional<double> decimalSeconds(const QString& text);

// Seconds to wait before attempt `attempt` (from 0) is repeated: the larger of
// the server's "Retry-After" (its whole trimmed text as a plain decimal number
// of seconds; missing or anything else, an HTTP date too, counts 0) and
// waits[min(attempt, count − 1)], never more than `cap`. Empty waits count 0.
double retryDelay(int attempt, const std::optional<QString>& retryAfter, const std::vector<double>& waits,
                  double cap);

}  // namespace sonark::dropbox
