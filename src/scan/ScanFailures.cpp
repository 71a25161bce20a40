/*
 * Turns the failures of a scan into the texts shown for a video or its source, and into short
 * codes. A failure arrives as an exception_ptr and is rethrown locally, so the type of the catch
 * clause that takes it picks the answer. Photos failures, and for codes also remote ones, are
 * asked about before that rethrow. The texts double as data: skippedText and isSilentText
 * recognise a reason by comparing it with what the builders here produce, so a builder and its
 * matcher must change together.
 */
#include "scan/ScanFailures.h"

#include "core/ReasonTexts.h"
#include "footage/FileError.h"
#include "foundation/concurrency/ReadFailure.h"
#include "foundation/concurrency/TimeoutError.h"
#include "index/SQLiteDB.h"
#include "media/Audio.h"
#include "media/MediaError.h"
#include "scan/PhotosFailures.h"

#include <cerrno>
#include <cmath>

namespace sonark {

// The message drops the fraction, so 15.9 reads as "over 15 s", while seconds_ keeps the exact
// value.
OpenStalled::OpenStalled(double seconds)
    : Failure("Opening the video took over " + std::to_string(qint64(seconds)) + " s.", "openStalled"),
      seconds_(seconds) {}

// The base is built before the members, so the message copies why before it is moved into why_. A
// missing why reads as "stalled" in the message only; the stored value stays empty.
SourceDeadline::SourceDeadline(std::optional<std::string> why, double seconds)
    : Failure("Reading the video's sound was cut: " + why.value_or("stalled") + ".", "sourceDeadline"),
      why_(std::move(why)),
      seconds_(seconds) {}

PathRefused::PathRefused() : Failure("The video's path leaves its folder.", "pathRefused") {}

namespace ScanWording {

// skippedText finds this text by its start plus the space, since the number after it varies.
QString tooSlowText(double seconds) {
    return ReasonText::tooSlowStart.toString() + u' ' + QString::number(qint64(std::trunc(seconds))) +
           ReasonText::tooSlowEnd.toString();
}

// Rounds down to whole units: 119 gives "a minute", 3599 gives "59 minutes" and 7200 gives "2
// hours". Zero, negative and NaN input all give "0 s".
QString durationWords(double seconds) {
    const qint64 s = seconds > 0 ? qint64(std::trunc(seconds)) : 0;
    if (s < 60) return QString::number(s) + QStringLiteral(" s");
    if (s < 120) return QStringLiteral("a minute");
    if (s < 3600) return QString::number(s / 60) + QStringLiteral(" minutes");
    if (s < 7200) return QStringLiteral("an hour");
    return QString::number(s / 3600) + QStringLiteral(" hours");
}

// Maps the reason of a single failure to its "three times" wording. An empty reason counts as
// interrupted, and a reason without such a wording comes back unchanged.
QString skippedText(const QString& reason) {
    using namespace ReasonText;
    if (reason.startsWith(tooSlowStart.toString() + u' ')) return tooSlowThreeTimes.toString();
    if (reason == dropboxSilent) return dropboxSilentThreeTimes.toString();
    if (reason == dropboxCrawling) return dropboxCrawlingThreeTimes.toString();
    if (reason.startsWith(dropboxTooLongStart)) return dropboxTooLongThreeTimes.toString();
    if (reason == iCloudStalled) return iCloudStalledThreeTimes.toString();
    if (reason.isEmpty() || reason == interrupted) return interruptedThreeTimes.toString();
    return reason;
}

namespace {

ReadFailureText passing(QStringView text) { return {text.toString(), false}; }
ReadFailureText lasting(QStringView text) { return {text.toString(), true}; }

bool isPermissionErrno(int number) { return number == EACCES || number == EPERM; }

}  // namespace

// The flag beside the text is true when the failure is lasting and false when it is passing. A
// null error and types without a clause here, such as OpenStalled, end as a passing interruption
// unless the Photos lookup answers first.
ReadFailureText readFailureText(const std::exception_ptr& error) {
    using namespace ReasonText;
    if (!error) return passing(interrupted);
    if (std::optional<ReadFailureText> photos = photosReadFailureText(error)) return *photos;
    try {
        std::rethrow_exception(error);
    } catch (const ReadFailure& e) {
        switch (e.kind()) {
        case ReadFailure::Case::unreadable: return lasting(damaged);
        case ReadFailure::Case::tooSlow: return {tooSlowText(e.seconds()), false};
        case ReadFailure::Case::noSound: return lasting(noSound);
        case ReadFailure::Case::cancelled: return passing(interrupted);
        }
        // Reached only if kind() holds a value outside the four cases.
        return passing(interrupted);
    } catch (const SourceDeadline& e) {
        if (e.why() == std::optional<std::string>("crawl")) return passing(dropboxCrawling);
        if (e.why() == std::optional<std::string>("long"))
            return {dropboxTooLongStart.toString() + durationWords(e.seconds()) + dropboxTooLongEnd.toString(), false};
        // A missing why and any code other than the two above count as silence.
        return passing(dropboxSilent);
    } catch (const PathRefused&) {
        return passing(notFound);
    } catch (const Placeholder& e) {
        return {e.reason(), true};
    } catch (const FileError& e) {
        if (e.code() == FileError::Code::fileReadNoPermission) return passing(noPermissionLinux);
        if (e.code() == FileError::Code::fileReadNoSuchFile) return passing(notFound);
        return passing(interrupted);
    } catch (const MediaError& e) {
        // The number is read as an errno only in the system domain; elsewhere an equal number
        // could mean something else.
        if (e.domain() == MediaDomain::system && isPermissionErrno(e.number())) return passing(noPermissionLinux);
        if (Audio::isLastingDecodeFailure(e)) return lasting(damaged);
        return passing(interrupted);
    } catch (...) {
        return passing(interrupted);
    }
}

bool isTransientFailure(const std::exception_ptr& error) {
    // The passing failures are those of the network: remote reads and
    // downloads. A local read has none.
    if (isPhotosPassing(error)) return true;
    // No answer from the remote check counts as not passing.
    return remoteIsPassing(error).value_or(false);
}

QString sourceGoneText(bool answered, bool share) {
    if (share)
        return answered ? QStringLiteral("The network share went away mid-scan. Connect to it again and scan: the "
                                         "rest is read then.")
                        : QStringLiteral("The network share stopped answering mid-scan. Check the connection and "
                                         "scan again: the rest is read then.");
    return answered
               ? QStringLiteral("Drive unplugged mid-scan. Plug it in and scan again: the rest is read then.")
               : QStringLiteral("The drive stopped answering mid-scan. Check it and scan again: the rest is read then.");
}

// Compares the whole text, so a stored text with other wording is not recognised.
bool isSilentText(const QString& text) {
    return text == sourceGoneText(false, false) || text == sourceGoneText(false, true);
}

// Specific types must stay ahead of the Failure clause: OpenStalled, SourceDeadline and
// PathRefused derive from it and would otherwise all become "Failure.0".
QString failureCode(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("Unknown.0");
    if (auto remote = remoteFailureCode(error)) return *remote;
    if (std::optional<QString> photos = photosFailureCode(error)) return *photos;
    try {
        std::rethrow_exception(error);
    } catch (const SQLiteDB::Failure& e) {
        return QStringLiteral("SQLite.%1").arg(e.resultCode());
    } catch (const MediaError& e) {
        return QString::fromStdString(e.why());
    } catch (const ReadFailure& e) {
        // Codes start at 1, so a kind with value 0 gives "Read.1"; reordering that enum would
        // change the codes.
        return QStringLiteral("Read.%1").arg(int(e.kind()) + 1);
    } catch (const OpenStalled&) {
        return QStringLiteral("Scan.1");
    } catch (const SourceDeadline&) {
        return QStringLiteral("Scan.2");
    } catch (const PathRefused&) {
        return QStringLiteral("Scan.3");
    } catch (const FileError& e) {
        return QStringLiteral("File.%1").arg(e.number());
    } catch (const Placeholder&) {
        return QStringLiteral("Scan.4");
    } catch (const SourceUnavailable&) {
        return QStringLiteral("Scan.5");
    } catch (const TimeoutError&) {
        return QStringLiteral("Timeout.1");
    } catch (const Failure&) {
        return QStringLiteral("Failure.0");
    } catch (const std::exception&) {
        return QStringLiteral("Error.0");
    } catch (...) {
        return QStringLiteral("Unknown.0");
    }
}

}  // namespace ScanWording

}  // namespace sonark
