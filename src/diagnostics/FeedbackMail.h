#pragma once

// The texts of the feedback mail: the journal lines it quotes (chosen and
// scrubbed), the summary of the library, the subject, the whole text, and
// the link with as many journal lines as fit. Pure, except
// feedbackJournalLines, which reads the journal's tail (any thread but the
// main one).

#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::feedbackMail {

inline const QString subjectBase = QStringLiteral("Sonark feedback");
inline const QString fileName = QStringLiteral("Sonark feedback.txt");
// The file quotes this many journal lines at most, the link 15.
inline constexpr int fileLines = 60;
inline constexpr int linkLines = 15;
// From this many journal lines on the link points to the file.
inline constexpr int hintFrom = 16;
// At most the journal's last MiB is read.
inline constexpr qint64 tailBytes = 1'048'576;

// The journal's event areas, its Dropbox events and its noisy events, as the
// choice of lines uses them.
const QStringList& journalAreas();
const QStringList& journalDropboxEvents();
const QStringList& journalNoisyEvents();

// Whether a journal line goes into the feedback (by its event, the second word).
bool choosesLine(const QString& line);

// The newest `limit` chosen lines of the journal's last MiB, scrubbed, oldest
// first; empty when the file cannot be read.
QStringList feedbackJournalLines(const QString& journalPath, int limit);

// What the summary says of the library, taken from the model as a value.
struct Facts {
    enum class Photos { notAsked, allowed, limited, notAllowed };
    qint64 tracks = 0, releases = 0;
    qint64 videos = 0, indexed = 0, withMatch = 0, pending = 0, skipped = 0;
    qint64 yes = 0, toReview = 0;
    qint64 footageFolders = 0, photosSources = 0, dropboxFolders = 0, trackFolders = 0, links = 0;
    bool dropboxConnected = false;
    Photos photos = Photos::notAsked;
    int lanes = 0;
    std::optional<QString> lastScanLine;
    qint64 reports = 0;

    bool operator==(const Facts&) const = default;
};

// The summary lines, counts with the locale's grouping.
QStringList feedbackSummary(const Facts& facts);

// "Sonark feedback", and " · " and the install code when there is one.
QString feedbackSubject(const QString& installCode);

// The first six characters of the install identifier, lower case; empty while
// this build sends no usage numbers.
QString installCode(const QString& installID, bool gateClosed);

// The hint line of the link when the file holds more of the journal.
QString fileHint();

// The whole text: the opening, the facts line, the install code, the
// summary, the hint when given, and the journal lines when there are any.
QString feedbackText(const QString& factsLine, const QString& installCode, const QStringList& summary,
                     const QStringList& journalLines, const std::optional<QString>& hint = std::nullopt);

// The link of the text with the newest journal lines that fit (at most 15)
// within 2,000 bytes, cut to 2,000 when even none fit; none when no URL can
// be made.
std::optional<QString> feedbackLink(const QString& address, const QString& factsLine, const QString& installCode,
                                    const QStringList& summary, const QStringList& journalLines,
                                    const std::optional<QString>& hint);

}  // namespace sonark::feedbackMail
