/*
 * Builds Dropbox failures from a kind and a status, and derives two texts from that pair: a short
 * code for the journal and a sentence for the user. The constructors hand both to the Failure
 * base, so they are fixed once the object exists. The named makers cover the kinds whose status
 * matters: http, keychain and locked. The server's message is stored beside them and enters
 * neither text.
 */
#include "core/DropboxFailure.h"

namespace sonark {

// Status 0 stands for no status, which suits the kinds whose code and sentence don't depend on
// one.
DropboxFailure::DropboxFailure(Kind kind) : DropboxFailure(kind, 0, QString()) {}

// The base is built before the members, so both texts are worked out from the parameters; kind_
// and status_ have no values yet at that point.
DropboxFailure::DropboxFailure(Kind kind, int status, QString message)
    : Failure(userTextOf(kind, status).toStdString(), codeOf(kind, status).toStdString()),
      kind_(kind),
      status_(status),
      message_(std::move(message)) {}

// The status ends up in the sentence the user reads, in brackets, but not in the code, which is
// plain "keychain".
DropboxFailure DropboxFailure::keychain(std::int32_t status) { return DropboxFailure(Kind::keychain, status, {}); }

DropboxFailure DropboxFailure::http(int status, QString message) {
    return DropboxFailure(Kind::http, status, std::move(message));
}

// The status picks between two sentences in userTextOf, while the code is "locked" either way.
DropboxFailure DropboxFailure::locked(std::int32_t status) { return DropboxFailure(Kind::locked, status, {}); }

// For kinds other than http this name is the whole code, so changing a text here changes what
// codeOf reports. The switch has no default, which lets a compiler warn when a new kind has no
// case.
const char* DropboxFailure::kindName(Kind kind) {
    switch (kind) {
    case Kind::keychain: return "keychain";
    case Kind::http: return "http";
    case Kind::notConnected: return "notConnected";
    case Kind::cancelled: return "cancelled";
    case Kind::denied: return "denied";
    case Kind::badResponse: return "badResponse";
    case Kind::notFound: return "notFound";
    case Kind::reset: return "reset";
    case Kind::linkGone: return "linkGone";
    case Kind::linkDenied: return "linkDenied";
    case Kind::linkUnsupported: return "linkUnsupported";
    case Kind::linkNoDownloads: return "linkNoDownloads";
    case Kind::needsPermission: return "needsPermission";
    case Kind::linkLost: return "linkLost";
    case Kind::linksRefused: return "linksRefused";
    case Kind::linkPausedToday: return "linkPausedToday";
    case Kind::locked: return "locked";
    case Kind::capped: return "capped";
    }
    // Reached only by a value outside the cases above.
    return "unknown";
}

QString DropboxFailure::codeOf(Kind kind, int status) {
    // The status is dropped for these kinds, so failures that differ only by status share one
    // code.
    if (kind != Kind::http) return QString::fromLatin1(kindName(kind));
    // Every server error counts as one code, so the journal groups them.
    if (status > 499) return QStringLiteral("http5xx");
    // Other statuses keep their number: 429 gives "http429", while 503 has already become
    // "http5xx" above.
    return QStringLiteral("http") + QString::number(status);
}

// Chooses the sentence by kind, and looks at the status only for keychain, http and locked. A new
// kind needs a case here as well as in kindName, or it gets the general sentence at the end.
QString DropboxFailure::userTextOf(Kind kind, int status) {
    switch (kind) {
    case Kind::keychain:
        // On Linux the sign-in lives in the keyring of the Secret Service.
        return QStringLiteral("The sign-in couldn't be saved in the keyring (") + QString::number(status) +
               QStringLiteral("). Try again.");
    case Kind::http:
        // The statuses with advice of their own are picked out first; the rest, such as 404 or
        // 409, get the general sentence.
        if (status == 429) return QStringLiteral("Dropbox is busy. Try again shortly.");
        if (status > 499) return QStringLiteral("Dropbox's servers had a problem. Try again in a minute.");
        if (status == 403) return QStringLiteral("Dropbox didn't allow Sonark to read that.");
        return QStringLiteral("Dropbox couldn't do that just now.");
    case Kind::notConnected: return QStringLiteral("Dropbox isn't connected. Connect it in Footage.");
    case Kind::cancelled: return QStringLiteral("Cancelled.");
    case Kind::denied: return QStringLiteral("Dropbox access wasn't allowed.");
    case Kind::badResponse: return QStringLiteral("Dropbox sent something unexpected.");
    case Kind::notFound: return QStringLiteral("That isn't in your Dropbox any more.");
    case Kind::reset: return QStringLiteral("Dropbox asked for a fresh listing.");
    case Kind::linkGone: return QStringLiteral("This link doesn't work any more. Ask for a new one.");
    // The kind doesn't tell a missing password from a team-only link, so the text has to cover
    // both.
    case Kind::linkDenied:
        return QStringLiteral(
            "Dropbox won't open this link. If it has a password, enter it. A link for the sender's team only can't "
            "be read.");
    case Kind::linkUnsupported:
        return QStringLiteral("Sonark can't read this kind of link. Ask for a shared folder link.");
    case Kind::linkNoDownloads:
        return QStringLiteral(
            "Downloads are off for this link, so Sonark can't read its videos. Ask the sender to allow downloads.");
    case Kind::needsPermission:
        return QStringLiteral("Reading links needs one more permission from Dropbox. Connect again to allow it.");
    case Kind::linkLost:
        return QStringLiteral(
            "The link itself isn't on this computer any more. Paste the link again to keep scanning.");
    case Kind::linksRefused:
        return QStringLiteral("Dropbox signed in without the permission for links, so links can't be read yet.");
    case Kind::linkPausedToday:
        return QStringLiteral(
            "Paused for today, to leave the sender's Dropbox its daily allowance. The rest is read tomorrow.");
    case Kind::locked:
        // noKeyring is the one status that means no keyring answered; any other is told to the
        // user as a locked keyring.
        if (status == noKeyring)
            return QStringLiteral(
                "No keyring answers, so Sonark can't read or keep its Dropbox sign-in. Start the desktop's keyring "
                "(a Secret Service) and Dropbox carries on by itself.");
        return QStringLiteral(
            "The keyring is locked, so Sonark can't read its Dropbox sign-in yet. Unlock it and Dropbox carries on "
            "by itself.");
    case Kind::capped:
        return QStringLiteral("Dropbox isn't taking new sign-ins for Sonark right now. Try again in a few days.");
    }
    // The same sentence as for a general http failure, so a kind without a case still gives the
    // user a readable text.
    return QStringLiteral("Dropbox couldn't do that just now.");
}

}  // namespace sonark
