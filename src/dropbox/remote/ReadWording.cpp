/*
 * Sorts a failed remote sound read by the error's dynamic type and, for remote and transfer
 * failures, by its kind or code. The overloads that take an exception_ptr go through onError,
 * which rethrows the held error and passes it to the overload for a std::exception. The retry test
 * and the stale-link test share one list of HTTP statuses, so an error that marks the link stale
 * is also worth another attempt.
 */
#include "dropbox/remote/ReadWording.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/ReasonTexts.h"
#include "core/WholeSpan.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"

namespace sonark::dropbox {

namespace {

using Case = RemoteAudio::FailureCase;

// Runs `test` on the error an exception_ptr holds; false for none or for an
// error that is not a std::exception.
template <class Test>
auto onError(const std::exception_ptr& error, Test test, decltype(test(std::declval<std::exception&>())) fallback) {
    // std::rethrow_exception requires a pointer that holds an error, so an empty one has to leave
    // here.
    if (!error) return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // The test runs inside the handler because the exception may be gone once it ends; the
        // result goes out by value for the same reason.
        return test(e);
    } catch (...) {
    }
    return fallback;
}

bool isStaleStatus(qint64 status) { return status == 401 || status == 403 || status == 404 || status == 410; }

// Appended to the unsupported, tooBig, notMovie and fragmented texts, each of which ends in a
// space to join it.
const QString downloadSentence = ReasonText::downloadToScanEnd.toString();

}  // namespace

std::optional<QString> DropboxAudio::lastingText(const RemoteAudio::Failure& failure) {
    switch (failure.kind()) {
    case Case::unsupported:
        return QStringLiteral("Sonark can't read this video's sound from Dropbox (") + failure.text() +
               QStringLiteral("). ") + downloadSentence;
    case Case::corrupt:
        return QStringLiteral("This video looks damaged in Dropbox (") + failure.text() + QStringLiteral(").");
    case Case::tooBig:
        // The size is in decimal megabytes, so 250,000,000 bytes read as 250 MB. The number is
        // filled in before the sentence is appended, so a percent sign in that sentence cannot be
        // taken for a placeholder.
        return QStringLiteral("This video's sound alone is %1 MB, more than Sonark reads from Dropbox. ")
                   .arg(failure.number() / 1'000'000) +
               downloadSentence;
    case Case::notMovie: return QStringLiteral("Not a video Sonark can read from Dropbox. ") + downloadSentence;
    case Case::fragmented:
        return QStringLiteral("A streaming-format video: its sound can't be read from Dropbox on its own. ") +
               downloadSentence;
    case Case::noAudio: return ReasonText::noSound.toString();
    case Case::tooInterleaved:
        // The state is read anew on each call: the same failure can give none now and a text once
        // a probe has been recorded.
        switch (dropboxMultiRange()) {
        case MultiRange::yes:
        case MultiRange::no:
        case MultiRange::coalesce:
        case MultiRange::first: return ReasonText::woven.toString();
        case MultiRange::unknown:
        case MultiRange::failed: return std::nullopt;
        }
        return std::nullopt;
    case Case::offline:
    case Case::http:
    case Case::deferred:
    case Case::rangeIgnored:
    case Case::truncated:
    case Case::sizeChanged:
    case Case::multiRangeUnsupported: return std::nullopt;
    }
    // Neither switch has a default label, so a compiler that checks enum switches can point out a
    // kind added later. Until it is given a text, such a kind counts as passing.
    return std::nullopt;
}

QString DropboxAudio::why(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error)) return QStringLiteral("cancelled");
    // Tested ahead of the general code lookup below, which would otherwise journal an aborted
    // transfer under its transfer code instead of as a stop.
    if (const auto* network = dynamic_cast<const NetworkFailure*>(&error);
        network && network->networkCode() == NetworkFailure::Code::cancelled)
        return QStringLiteral("cancelled");
    if (const auto* timeout = dynamic_cast<const TimeoutError*>(&error))
        return timeout->why() ? QString::fromStdString(*timeout->why()) : QStringLiteral("deadline");
    if (dynamic_cast<const WholeSpan::Waiting*>(&error)) return QStringLiteral("networkHold");
    // The remote reader's, the client's and the transfer's failures carry
    // their own codes ("http503", "notFound", "Network.28").
    if (dynamic_cast<const RemoteAudio::Failure*>(&error) || dynamic_cast<const DropboxFailure*>(&error) ||
        dynamic_cast<const NetworkFailure*>(&error)) {
        // An empty code falls through to "error", so the journal never gets a blank reason.
        if (const auto* failure = dynamic_cast<const Failure*>(&error); failure && !failure->code().empty())
            return QString::fromStdString(failure->code());
    }
    return QStringLiteral("error");
}

QString DropboxAudio::why(const std::exception_ptr& error) {
    return onError(error, [](const std::exception& e) { return why(e); }, QStringLiteral("error"));
}

bool isWorthRetry(const std::exception& error) {
    if (const auto* remote = dynamic_cast<const RemoteAudio::Failure*>(&error)) {
        if (remote->kind() == Case::truncated) return true;
        if (remote->kind() != Case::http) return false;
        const qint64 status = remote->number();
        // For example, 503 and 404 are tried again, while 400 and 416 are not, since the same
        // request would most likely meet the same answer.
        return status == 429 || status >= 500 || isStaleStatus(status);
    }
    if (const auto* network = dynamic_cast<const NetworkFailure*>(&error)) {
        using C = NetworkFailure::Code;
        switch (network->networkCode()) {
        case C::timedOut:
        case C::connectionLost:
        case C::cannotConnect:
        case C::notResolved: return true;
        // This includes a transfer its caller cancelled, which must not be started again.
        default: return false;
        }
    }
    return false;
}

bool isWorthRetry(const std::exception_ptr& error) {
    return onError(error, [](const std::exception& e) { return isWorthRetry(e); }, false);
}

bool isStaleLink(const std::exception& error) {
    const auto* remote = dynamic_cast<const RemoteAudio::Failure*>(&error);
    return remote && remote->kind() == Case::http && isStaleStatus(remote->number());
}

bool isStaleLink(const std::exception_ptr& error) {
    return onError(error, [](const std::exception& e) { return isStaleLink(e); }, false);
}

}  // namespace sonark::dropbox
