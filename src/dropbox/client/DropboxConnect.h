#pragma once

#include "dropbox/client/DropboxClient.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

namespace sonark::dropbox {

// The sign-in to Dropbox: OAuth 2 with the authorization code and PKCE (S256,
// no client secret). The authorize page is shown by a `Present` function,
// which blocks until the browser was sent back to the redirect and returns the
// address it was sent to; it fails with DropboxFailure cancelled when its stop
// token is requested.
using Present = std::function<QUrl(const QUrl& authorize, std::stop_token stop)>;

// The redirect registered with Dropbox for this program.
inline const QString signInRedirect = QStringLiteral("sonark://dropbox-auth");
// The scopes of a connect without and with the permission to read shared links.
inline const QString basicScope = QStringLiteral("account_info.read files.metadata.read files.content.read");
inline const QString linksScope =
    QStringLiteral("account_info.read files.metadata.read files.content.read sharing.read");
// How long the sign-in page may stay unanswered in a connect, in seconds.
inline constexpr double connectLimit = 600;

// The user text of a connect in a build without an app key.
inline const char* const noAppKeyText = "This build has no Dropbox app key.";

// The authorize page: https on the web host, "/oauth2/authorize" with
// client_id, response_type, code_challenge, code_challenge_method,
// token_access_type, redirect_uri, scope and state, in that order, each
// percent-encoded as a query component (a space is %20; ":" and "/" stay).
QUrl authorizeURL(const QString& appKey, const QString& challenge, const QString& scope, const QString& state,
                  const DropboxHosts& hosts = {});

// Whether the client can sign in at all: it has an app key.
bool canSignIn(DropboxClient& client);

// One sign-in for `scope`: a 64-byte verifier and a 16-byte state from the
// secure generator, the page through `present`, the callback's code (the
// state checked), the code exchange, the sign-in stored, then the account's
// name stored with it (a failure of that lookup or of the second save is
// ignored). Throws present's failure, parseCallback's, the token endpoint's,
// keychain(status), or Failure noAppKeyText without an app key.
void signIn(DropboxClient& client, const QString& scope, const Present& present, std::stop_token stop = {});

// The sign-in part of a connect: the basic scope, or the scope with links
// falling back to the basic one when Dropbox refuses that (linksRefused).
// The page runs under the connect's time limit (TimeoutError).
void authorize(DropboxClient& client, bool withLinks, const Present& present, std::stop_token stop = {});

// A connect the user started from a place of the program ("footage", "home",
// "scan", "player", "links", "skipped", "settings", "tour", "other"; any
// other is "other"): authorize, then one journal line "dropbox.connect" with
// result, secs and from. Throws authorize's failure (a lapsed limit as a
// TimeoutError without a reason).
void connect(DropboxClient& client, const QString& from, bool withLinks, const Present& present,
             std::stop_token stop = {});

// The place as journaled: itself when it is one of the known places, else "other".
QString fromPlace(const QString& from);
// The result of a connect that failed with `failure` ("cancelled", "denied",
// "refused", "capped", "timeout" or "error").
QString connectResult(const std::exception_ptr& failure, bool stopped);

}  // namespace sonark::dropbox
