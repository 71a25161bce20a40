/*
 * Turns the exception that stopped playback into one sentence. The stored exception is thrown
 * again inside a try block so that the handlers can sort it by type; Dropbox failures go on to a
 * second choice by kind. Whatever matches no handler, and a null pointer too, ends at the sentence
 * about a file missing from this computer.
 */
#include "core/DropboxPlayText.h"

#include "core/DropboxFailure.h"
#include "core/DropboxMomentFailure.h"
#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"

namespace sonark {

namespace {

// The host is appended directly, so the text passed in has to end with a space.
QString openOnSite(const char* before) {
    return QString::fromUtf8(before) + QString::fromLatin1(dropboxSiteHost) + QStringLiteral(" to watch it.");
}

QString unreachable() { return QStringLiteral("Dropbox can't be reached right now. Check the connection."); }

QString forDropbox(const Clip& clip, const DropboxFailure& failure) {
    using K = DropboxFailure::Kind;
    switch (failure.kind()) {
    case K::notConnected:
        return QStringLiteral("This clip is in Dropbox, and Dropbox signed out. Reconnect it in Footage → Dropbox to "
                              "watch it.");
    // The texts of these kinds are shown as they stand, without the "couldn't play it" lead that
    // the remaining kinds get.
    case K::linkGone:
    case K::linkDenied:
    case K::linkUnsupported:
    case K::linkNoDownloads:
    case K::needsPermission:
    case K::linkLost:
    case K::locked:
        return QString::fromStdString(failure.userText());
    // Only a clip from a shared link gets this sentence; for other sources the break leads to the
    // general one below.
    case K::notFound:
        if (clip.sourceKind == SourceRow::Kind::dropboxLink) return QStringLiteral("This video isn't in the link any more.");
        break;
    default: break;
    }
    return QStringLiteral("Dropbox couldn't play it: ") + QString::fromStdString(failure.userText());
}

}  // namespace

QString dropboxPlayText(const Clip& clip, const std::exception_ptr& error) {
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, hence the check; without an
        // error the try block simply ends and the last return answers.
        if (error) std::rethrow_exception(error);
    } catch (const DropboxFailure& failure) {
        return forDropbox(clip, failure);
    } catch (const DropboxMoment::Failure& failure) {
        if (failure.which() == DropboxMoment::Failure::Case::fragmented)
            return openOnSite("A streaming-format video can't be played from Dropbox without downloading it. Open it on ");
        return openOnSite("Sonark can't play this video from Dropbox. Open it on ");
    } catch (const NetworkFailure&) {
        return unreachable();
    } catch (const RemoteAudio::Failure&) {
        return unreachable();
    } catch (...) {
    }
    return QStringLiteral("The file isn't on this computer right now. Is its drive plugged in?");
}

}  // namespace sonark
