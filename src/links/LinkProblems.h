#pragma once

// The problem texts of a link source. The links section, the listing pass,
// the link jobs and the checks compare a source's problem with these word for
// word (a problem chooses the card's buttons and whether the link is listed
// again), so every writer and reader takes them from here and nowhere else.
//
// Six of them are the own texts of the matching Dropbox failures
// (DropboxFailure::userTextOf, in the core layer below this one); the links'
// tests hold the two sides equal.

#include "core/DropboxFailure.h"

#include <QString>

namespace sonark::links {

namespace link_problems {

// The link item left the keyring (DropboxFailure linkLost).
inline const QString lost =
    QStringLiteral("The link itself isn't on this computer any more. Paste the link again to keep scanning.");
// Dropbox no longer knows the link (linkGone).
inline const QString gone = QStringLiteral("This link doesn't work any more. Ask for a new one.");
// Dropbox refused the link while a password was in use.
inline const QString passwordChanged = QStringLiteral("The password doesn't work any more. Enter the new one.");
// Dropbox refused the link and no password was in use (linkDenied).
inline const QString denied = QStringLiteral(
    "Dropbox won't open this link. If it has a password, enter it. A link for the sender's team only can't be read.");
// A kind of link that cannot be read (linkUnsupported).
inline const QString unsupported = QStringLiteral("Sonark can't read this kind of link. Ask for a shared folder link.");
// The sender switched downloads off (linkNoDownloads).
inline const QString noDownloads = QStringLiteral(
    "Downloads are off for this link, so Sonark can't read its videos. Ask the sender to allow downloads.");
// The Dropbox sign-in lacks the permission to read shared links (needsPermission).
inline const QString needsPermission =
    QStringLiteral("Reading links needs one more permission from Dropbox. Connect again to allow it.");
// The link reached today's traffic ceiling (linkPausedToday).
inline const QString paused = QStringLiteral(
    "Paused for today, to leave the sender's Dropbox its daily allowance. The rest is read tomorrow.");
// Dropbox is not connected: links are read through the user's sign-in.
inline const QString notConnected = QStringLiteral(
    "Dropbox isn't connected. Links are read through your Dropbox sign-in: connect it to read this one.");
// A failure without a text of its own.
inline const QString couldNotOpen = QStringLiteral("Dropbox couldn't open this link.");

}  // namespace link_problems

// The problem a link source gets from a failure to reach it: a refusal while
// a password was in use asks for the new one; Dropbox not connected asks for
// the sign-in links are read through; every other failure is its own text.
inline QString linkProblemText(const DropboxFailure& failure, bool passwordInUse) {
    switch (failure.kind()) {
    case DropboxFailure::Kind::notConnected: return link_problems::notConnected;
    case DropboxFailure::Kind::linkDenied:
        if (passwordInUse) return link_problems::passwordChanged;
        return link_problems::denied;
    case DropboxFailure::Kind::linkGone: return link_problems::gone;
    case DropboxFailure::Kind::linkUnsupported: return link_problems::unsupported;
    case DropboxFailure::Kind::linkNoDownloads: return link_problems::noDownloads;
    case DropboxFailure::Kind::needsPermission: return link_problems::needsPermission;
    case DropboxFailure::Kind::linkLost: return link_problems::lost;
    case DropboxFailure::Kind::linkPausedToday: return link_problems::paused;
    default: break;
    }
    const QString own = DropboxFailure::userTextOf(failure.kind(), failure.status());
    return own.isEmpty() ? link_problems::couldNotOpen : own;
}

// The failures that speak of the link itself (gone, refused, not a kind we
// read, downloads off, no permission, its item lost) rather than of the way
// to it: they close or hold the link, and a saved listing must not hide them.
inline bool isLinkVerdict(const DropboxFailure& failure) {
    using Kind = DropboxFailure::Kind;
    switch (failure.kind()) {
    case Kind::linkGone:
    case Kind::linkDenied:
    case Kind::linkUnsupported:
    case Kind::linkNoDownloads:
    case Kind::needsPermission:
    case Kind::linkLost: return true;
    default: return false;
    }
}

// Whether the problem keeps a link's videos waiting until the user acts (or,
// paused, until the link is under its ceiling again).
inline bool isHoldingProblem(const QString& problem) {
    using namespace link_problems;
    for (const QString* text : {&lost, &gone, &passwordChanged, &denied, &unsupported, &noDownloads, &needsPermission,
                                &paused, &notConnected})
        if (problem == *text) return true;
    return false;
}

}  // namespace sonark::links
