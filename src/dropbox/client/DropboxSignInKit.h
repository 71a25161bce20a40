#pragma once

#include "core/DropboxFailure.h"
#include "core/Failure.h"
#include "dropbox/client/DropboxHosts.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sonark::dropbox {

// Small pure helpers of the sign-in (OAuth 2 with PKCE), the account key, the
// links permission and the redirect rule of link peeks.

// Fills `count` bytes with the system's secure random bytes (getrandom).
// Returns 0, or the error number when the generator failed.
int randomBytes(std::uint8_t* buffer, std::size_t count);
// `count` secure random bytes as base64url without padding (64 bytes: 86
// characters, the code verifier; 16: the state); none when the generator failed.
std::optional<QString> urlSafeRandom(std::size_t count);
// The PKCE challenge of method S256: base64url (no "=") of SHA-256 of the
// verifier's UTF-8 bytes.
QString codeChallenge(const QString& verifier);

// The user refused a permission the sign-in asked for ("invalid_scope").
class ScopeRefused : public Failure {
public:
    ScopeRefused();
};

// The authorization code of the redirect that ends the sign-in. Throws
// DropboxFailure badResponse for a missing or other "state" (checked first,
// whatever else the URL says) and for a missing or empty "code";
// ScopeRefused for "error" = "invalid_scope"; capped for another "error" whose
// "error_description" speaks of a user limit, else denied. The first query
// item of a name counts.
QString parseCallback(const QUrl& redirect, const QString& expectedState);

// The text (none counts as empty), lower-cased, contains "user limit" or "too
// many users", or both "limit" and "user": Dropbox's answer that the app has
// reached its limit of users.
bool speaksOfUserLimit(const std::optional<QString>& text);

// The account key: the first 12 bytes of SHA-256 of "sonark.dropbox." + the
// account id, as 24 lower-case hex digits.
QString hashedAccount(const QString& accountID);

// The scope, split at spaces (empty pieces dropped), holds exactly
// "sharing.read"; none is false.
bool scopeAllowsLinks(const std::optional<QString>& scope);

// Whether a peek of a shared link may follow a redirect to `url`: https to
// one of Dropbox's hosts only.
bool followsRedirect(const QUrl& url, const DropboxHosts& hosts = {});

}  // namespace sonark::dropbox
