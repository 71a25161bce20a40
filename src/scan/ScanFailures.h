#pragma once

#include "core/Failure.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace sonark {

// Opening a video did not finish within its time limit (seconds).
class OpenStalled : public Failure {
public:
    explicit OpenStalled(double seconds);
    double seconds() const noexcept { return seconds_; }

private:
    double seconds_;
};

// A remote read was cut because it ran too long or stalled; `why` is the
// remote reader's verdict ("stalled", "crawl", "long", "slow").
class SourceDeadline : public Failure {
public:
    SourceDeadline(std::optional<std::string> why, double seconds);
    const std::optional<std::string>& why() const noexcept { return why_; }
    double seconds() const noexcept { return seconds_; }

private:
    std::optional<std::string> why_;
    double seconds_;
};

// A job whose relative path is empty, absolute or climbs out of its root: it
// is refused before anything touches the disk, and worded as a file not found.
class PathRefused : public Failure {
public:
    PathRefused();
};

// How the scan words and sorts the failures of reading one video. Pure
// functions of the error; any thread.
namespace ScanWording {

// "Reading took over 900 s. It is tried again on the next scan." (whole seconds).
QString tooSlowText(double seconds);
// A length in words: "59 s", "a minute", "2 minutes", "an hour", "2 hours".
QString durationWords(double seconds);
// The "three times" form of a passing reason; other reasons come back unchanged.
QString skippedText(const QString& reason);

struct ReadFailureText {
    QString text;
    bool final = false;  // the video is set aside at once
};
// The video's reason for a failed read and whether it is final. An error of a
// kind the scan does not know counts as an interrupted read (not final).
ReadFailureText readFailureText(const std::exception_ptr& error);
// Passing failures (a connection that went away for now, a busy server) are
// retried later.
bool isTransientFailure(const std::exception_ptr& error);

// The problem text of a footage folder whose drive or share went away (no
// answer: stopped answering) during a scan.
QString sourceGoneText(bool answered, bool share);
// Whether the text is one of the two "stopped answering" texts.
bool isSilentText(const QString& text);

// The short name of an error in the scan's journal lines: "<domain>.<code>",
// as "Media.10" or "SQLite.13". Our own errors have one fixed number per case:
//   Read.1 unreadable, Read.2 too slow, Read.3 no sound, Read.4 cancelled;
//   Scan.1 open stalled, Scan.2 source deadline, Scan.3 path refused,
//   Scan.4 placeholder, Scan.5 source kind not readable yet;
//   File.4, File.257, File.260 the footage sources' file errors;
//   Timeout.1 a time limit; Failure.0 another error of ours;
//   Error.0 any other exception; Unknown.0 something that is not an exception.
QString failureCode(const std::exception_ptr& error);

// Remote failures (RemoteWording.cpp).
// The problem text a lasting failure puts on its whole source: none for a
// passing failure and for failures that concern one video only.
std::optional<QString> lastingFailureText(const std::exception_ptr& error);
// "The connection to Dropbox stopped answering at 14:05 · trying again at
// 14:06": wall-clock seconds, each written as a time of day in the locale's
// short style.
QString dropboxQuietLine(double stoppedAt, double retryAt);
// A wall-clock time as the time of day in the locale's short style.
QString shortTimeText(double wall);
// Whether a remote or network failure is passing; none for other errors.
std::optional<bool> remoteIsPassing(const std::exception_ptr& error);
// The journal code of a remote or network failure ("http503", "http5xx",
// "multiRange", "Network.28"); none for other errors.
std::optional<QString> remoteFailureCode(const std::exception_ptr& error);

}  // namespace ScanWording

}  // namespace sonark
