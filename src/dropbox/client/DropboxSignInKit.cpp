/*
 * Makes the random and hashed strings of a PKCE sign-in and judges what comes back: the redirect's
 * query, the granted scope and redirect targets. The functions keep no state between calls, so the
 * caller must hold on to the verifier given to codeChallenge() and to the state string that
 * parseCallback() compares.
 */
#include "dropbox/client/DropboxSignInKit.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace sonark::dropbox {

int randomBytes(std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked, so each pass requests the rest; a call
    // interrupted by a signal (EINTR) is simply repeated.
    while (done < count) {
        const ssize_t got = ::getrandom(buffer + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno ? errno : -1;
        }
        done += std::size_t(got);
    }
    return 0;
}

std::optional<QString> urlSafeRandom(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (randomBytes(bytes.data(), count) != 0) return std::nullopt;
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(count));
    // 16 bytes would give 24 base64 characters ending in "=="; without the padding 22 remain, none
    // of which needs escaping in a URL.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString codeChallenge(const QString& verifier) {
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    // The 32 raw digest bytes are encoded, not their hex form, which gives 43 characters.
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

ScopeRefused::ScopeRefused()
    : Failure("Dropbox signed in without a permission Sonark asked for.", "scopeRefused") {}

QString parseCallback(const QUrl& redirect, const QString& expectedState) {
    using K = DropboxFailure::Kind;
    const QUrlQuery query(redirect);
    const auto item = [&](const QString& name) -> std::optional<QString> {
        // Keeps a missing item apart from an empty one, since queryItemValue() returns an empty
        // string for both.
        if (!query.hasQueryItem(name)) return std::nullopt;
        return query.queryItemValue(name, QUrl::FullyDecoded);
    };
    const std::optional<QString> state = item(QStringLiteral("state"));
    // The state ties the redirect to this sign-in, so not even an error is believed before it
    // matches.
    if (!state || *state != expectedState) throw DropboxFailure(K::badResponse);
    if (const std::optional<QString> error = item(QStringLiteral("error"))) {
        if (*error == u"invalid_scope") throw ScopeRefused();
        if (speaksOfUserLimit(item(QStringLiteral("error_description")))) throw DropboxFailure(K::capped);
        throw DropboxFailure(K::denied);
    }
    const std::optional<QString> code = item(QStringLiteral("code"));
    if (!code || code->isEmpty()) throw DropboxFailure(K::badResponse);
    return *code;
}

bool speaksOfUserLimit(const std::optional<QString>& text) {
    const QString t = text.value_or(QString()).toLower();
    // The last test ignores order and distance: "limit of 500 users" matches through it alone,
    // while "too many users" has no "limit" and needs its own test.
    return t.contains(QLatin1String("user limit")) || t.contains(QLatin1String("too many users")) ||
           (t.contains(QLatin1String("limit")) && t.contains(QLatin1String("user")));
}

QString hashedAccount(const QString& accountID) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayLiteral("sonark.dropbox.") + accountID.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex());
}

bool scopeAllowsLinks(const std::optional<QString>& scope) {
    if (!scope) return false;
    // Compares whole pieces, so "sharing.reader" does not pass as it would in a substring search.
    return scope->split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("sharing.read"));
}

bool followsRedirect(const QUrl& url, const DropboxHosts& hosts) {
    return url.isValid() && url.scheme() == u"https" && hosts.isDropboxHost(url.host());
}

}  // namespace sonark::dropbox
