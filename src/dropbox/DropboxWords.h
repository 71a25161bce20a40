#pragma once

// The Dropbox wording: the notice after a Dropbox folder was added, the
// Dropbox card's sentences, the folder browser's estimate and Home's two lines
// about Dropbox reading during a scan; and the count behind the estimate.
//
// Every text is pure and may be called on any thread. Counts are written with
// the locale's grouping, except inside the time phrases, which use plain
// digits; the nouns are singular only for exactly 1.

#include "scan/ScanProgress.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <stop_token>

namespace sonark::dropbox {

class DropboxFolders;

namespace DropboxWords {

// The counted videos and bytes of a Dropbox folder tree. A missing estimate is
// a state of its own (std::nullopt), never a zero estimate.
struct Estimate {
    qint64 videos = 0;
    qint64 bytes = 0;
    // The count stopped at its entry limit while Dropbox had more to list, so
    // both numbers are lower bounds.
    bool atLeast = false;

    bool operator==(const Estimate&) const = default;
};

// The entry limit the folder browser counts with.
inline constexpr qint64 browserLimit = 40'000;

// The sound of videos of this many bytes: 0.2 % of them ("about 2 MB per
// GB"), halves away from zero, never below 1,000,000.
qint64 soundBytes(qint64 videoBytes);
// How long reading that many videos takes, in words: 1.5 s to 4 s a video.
QString readingTime(qint64 videos);
// The daily whole-download allowance in bytes from the setting in gigabytes:
// none for a negative setting, else the setting × 1,000,000,000.
std::optional<qint64> allowanceBytes(qint64 gigabytesPerDay);

// The notice after a Dropbox folder was added.
QString folderAdded(const QString& name, const std::optional<Estimate>& estimate, const QLocale& locale = QLocale());
// The card's sentence while Dropbox is connected.
QString connectedAs(const std::optional<QString>& accountName);
// The card's sentence about woven videos (sound mixed into the picture):
// `unheard` not heard yet, `earlier` with earlier finds whose sound was not
// kept; `byItself` when a daily allowance lets Sonark download them on its
// own. None when there are none.
std::optional<QString> wovenLine(qint64 unheard, qint64 unheardBytes, qint64 earlier, qint64 earlierBytes,
                                 bool byItself, const QLocale& locale = QLocale());
// The one-kind case of wovenLine: only videos not heard yet.
QString wovenUnheard(qint64 count, qint64 bytes, bool byItself, const QLocale& locale = QLocale());
// The card's sentence about whole downloads so far; the day's part only with
// an allowance above 0.
QString downloadedLine(qint64 bytes, qint64 files, qint64 bytesToday, std::optional<qint64> allowance,
                       const QLocale& locale = QLocale());
// The folder browser's sentence about a counted folder.
QString estimateLine(qint64 videos, qint64 bytes, bool atLeast, std::optional<qint64> allowance,
                     const QLocale& locale = QLocale());
// Home's line about Dropbox reading during a scan.
QString readingLine(const ScanProgress& progress, const QLocale& locale = QLocale());
// Home's line about whole downloads during a scan.
QString wholeDownloadLine(const ScanProgress::WholeLane& lane, const QLocale& locale = QLocale());

// Counts the videos and bytes of the Dropbox folder at `path` and everything
// below it ("/" is the whole Dropbox), page by page, until Dropbox has no more
// or the entries seen reach `limit` (then atLeast is set). Blocking: call it
// off the main thread. Throws the failure of any page, and CancellationError
// when `stop` is requested (checked after each page); nothing partial.
Estimate estimate(const QString& path, DropboxFolders& folders, qint64 limit, std::stop_token stop = {});

}  // namespace DropboxWords
}  // namespace sonark::dropbox
