/*
 * Sorts a Dropbox failure for a scan in two independent ways: whether it is passing, and which
 * sentence the whole source gets. The answers can differ: a lost sign-in has a sentence yet is not
 * passing, while an HTTP 404 is neither passing nor given one.
 */
#include "core/DropboxFailure.h"

#include "core/RemoteTexts.h"

namespace sonark {

bool DropboxFailure::isPassing() const noexcept {
    return (kind_ == Kind::http && (status_ == 429 || status_ >= 500)) || kind_ == Kind::badResponse;
}

std::optional<QString> DropboxFailure::sourceProblem() const {
    switch (kind_) {
    case Kind::http:
        // The same test as in isPassing(), so the two have to change together: 429 and 503 get
        // this sentence, 403 gets none.
        if (status_ == 429 || status_ >= 500) return RemoteText::dropboxStoppedAnswering.toString();
        return std::nullopt;
    case Kind::notConnected:
        return QStringLiteral("Dropbox signed out mid-scan. Reconnect it in Footage → Dropbox and the scan carries "
                              "on: what was read stays found.");
    case Kind::badResponse:
        return QStringLiteral("Dropbox sent something unexpected mid-scan. Scan again later: the rest is read then.");
    case Kind::linkGone:
    case Kind::linkDenied:
    case Kind::linkUnsupported:
    case Kind::linkNoDownloads:
    case Kind::needsPermission:
    case Kind::linkLost: return userTextOf(kind_, status_);
    case Kind::linkPausedToday:
        return QStringLiteral(
            "Paused for today, to leave the sender's Dropbox its daily allowance. The rest is read tomorrow.");
    case Kind::locked:
        return QStringLiteral("The keyring is locked, so Sonark can't read its Dropbox sign-in. Unlock it and scan "
                              "again: the rest is read then.");
    // These kinds leave the source without a text of its own. Listing them instead of using a
    // default lets a compiler that checks enum switches point out a newly added kind.
    case Kind::keychain:
    case Kind::cancelled:
    case Kind::denied:
    case Kind::notFound:
    case Kind::reset:
    case Kind::linksRefused:
    case Kind::capped: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace sonark
