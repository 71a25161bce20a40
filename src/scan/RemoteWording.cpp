/*
 * Sorts a stored exception into a passing-or-lasting verdict, a problem text or a code by
 * rethrowing it and matching its type, and words clock times for the Dropbox status line. A null
 * pointer or a type without a handler gives no value, so callers must treat that as unknown and
 * not as false.
 */
#include "scan/ScanFailures.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "core/SourceFailure.h"
#include "core/WholeSpan.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace sonark::ScanWording {

std::optional<bool> remoteIsPassing(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFailure& e) {
        return e.isPassing();
    } catch (const DropboxFailure& e) {
        return e.isPassing();
    } catch (const RemoteAudio::Failure& e) {
        return e.isPassing();
    } catch (const WholeSpan::Next&) {
        // The WholeSpan signals give a definite false, which differs from the empty answer for
        // unknown types.
        return false;
    } catch (const WholeSpan::Waiting&) {
        return false;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> lastingFailureText(const std::exception_ptr& error) {
    // Passing failures are sorted out before the type is looked at, because a DropboxFailure can
    // be of either sort and only a lasting one may yield a text here.
    if (!error || isTransientFailure(error)) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SourceFailure& e) {
        return e.sourceProblem();
    } catch (const DropboxFailure& e) {
        return e.sourceProblem();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> remoteFailureCode(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFailure& e) {
        return QString::fromStdString(e.code());
    } catch (const DropboxFailure& e) {
        return QString::fromStdString(e.code());
    } catch (const RemoteAudio::Failure& e) {
        return QString::fromStdString(e.code());
    } catch (const WholeSpan::Next& e) {
        return QString::fromStdString(e.code());
    } catch (const WholeSpan::Waiting& e) {
        return QString::fromStdString(e.code());
    } catch (...) {
        return std::nullopt;
    }
}

QString shortTimeText(double wall) {
    // Wall seconds are rounded to the nearest millisecond: 12.3456 becomes 12346.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(wall * 1000)));
    return QLocale().toString(at.time(), QLocale::ShortFormat);
}

QString dropboxQuietLine(double stoppedAt, double retryAt) {
    return QStringLiteral("The connection to Dropbox stopped answering at ") + shortTimeText(stoppedAt) +
           QStringLiteral(" · trying again at ") + shortTimeText(retryAt);
}

}  // namespace sonark::ScanWording
