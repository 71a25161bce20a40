/*
 * Assembles the feedback mail from the journal and a snapshot of the library's figures. The
 * journal's tail passes through choosesLine and then the scrubber; the lines that come out,
 * together with the summary made from Facts, the install code and a hint, go to feedbackText as
 * plain values. feedbackLink calls feedbackText again and again with fewer journal lines until the
 * encoded link is short enough. An empty install code or a hint without a value means "leave out"
 * or "say there is none" throughout.
 */
#include "diagnostics/FeedbackMail.h"

#include "diagnostics/JournalScrub.h"
#include "diagnostics/ReportMail.h"
#include "foundation/Wording.h"

#include <QFile>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <utility>

namespace sonark::feedbackMail {

namespace feedbackmail {

const QString dot = QStringLiteral(" \u00b7 ");

// Empty parts are skipped, so extra spaces between time stamp and event do not shift the second
// word. A line of one word gives an empty event, which choosesLine turns down because it has no
// dot and none of the endings.
QString eventOf(const QString& line) {
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    return words.size() < 2 ? QString() : words[1];
}

QString count(qint64 n, const QString& noun) { return Wording::counted(n, noun); }

// A default QLocale follows the application's locale, so 12345 reads "12,345" in US English and
// "12.345" in German.
QString grouped(qint64 n) { return QLocale().toString(n); }

}  // namespace feedbackmail

// Compared, case and all, with the part of an event before its first dot. "dropbox" is
// deliberately not an area here: its events are let in one by one through the next list.
const QStringList& journalAreas() {
    static const QStringList areas{"app",    "scan",   "catalog", "release",  "rematch",   "heal",    "index",
                                   "walk",   "source", "export",  "update",   "diag",      "feedback", "analytics",
                                   "metrics", "review", "ui",      "track",    "screen",    "home",    "link"};
    return areas;
}

const QStringList& journalDropboxEvents() {
    static const QStringList events{"dropbox.connect",       "dropbox.disconnect",         "dropbox.connectError",
                                    "dropbox.connectCancelled", "dropbox.connectSlow",     "dropbox.callbackViaOpenURL",
                                    "dropbox.folderAdded",   "dropbox.listed",             "dropbox.listedInBackground",
                                    "dropbox.wholeSpanApproved", "dropbox.routeB",         "dropbox.connectWithoutLinks",
                                    "dropbox.lost",          "dropbox.reconnect",          "dropbox.health",
                                    "dropbox.otherAccount",  "dropbox.startOver",          "dropbox.keychainLocked"};
    return events;
}

// These belong to the chosen area "scan" and would pass without this list.
const QStringList& journalNoisyEvents() {
    static const QStringList events{"scan.fetchRetry", "scan.staleRow", "scan.probe"};
    return events;
}

// The order of the tests decides. Noisy events go first, or "scan.fetchRetry" would pass by its
// area. The endings come next, so a failure is quoted even from an area that is not listed:
// "dropbox.uploadFailed" passes, while "dropbox.upload" is in neither list and does not. The sets
// are built once, on the first call.
bool choosesLine(const QString& line) {
    static const QSet<QString> areas(journalAreas().begin(), journalAreas().end());
    static const QSet<QString> dropbox(journalDropboxEvents().begin(), journalDropboxEvents().end());
    static const QSet<QString> noisy(journalNoisyEvents().begin(), journalNoisyEvents().end());
    const QString event = feedbackmail::eventOf(line);
    if (noisy.contains(event)) return false;
    if (event.endsWith(QStringLiteral("Failed")) || event.endsWith(QStringLiteral("GaveUp"))) return true;
    if (dropbox.contains(event)) return true;
    const qsizetype dot = event.indexOf(u'.');
    return dot >= 0 && areas.contains(event.left(dot));
}

QStringList feedbackJournalLines(const QString& journalPath, int limit) {
    QFile file(journalPath);
    if (limit <= 0 || !file.open(QIODevice::ReadOnly)) return {};
    const qint64 length = std::max<qint64>(file.size(), 0);
    // The start of the tail: 0 for a file of up to 1,048,576 bytes; for one of 3,000,000 bytes it
    // is 1,951,424.
    const qint64 from = length - std::min(length, tailBytes);
    if (from > 0 && !file.seek(from)) return {};
    const QByteArray bytes = file.read(length - from);
    // A null array where bytes were expected is a failed read. An empty file is not caught here
    // and simply yields no lines.
    if (bytes.isNull() && length - from > 0) return {};
    // The tail may start inside a multi-byte character. That damage stays within the first line,
    // which is dropped below whenever reading did not start at 0, even if it happened to be whole.
    QStringList lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
    // Reading from the middle of the file may have cut the first line.
    if (from > 0 && !lines.isEmpty()) lines.removeFirst();
    // Choosing comes before counting, so `limit` counts lines worth quoting and a run of noisy
    // ones cannot push them out. It also works on the raw line, before scrubbing.
    QStringList chosen;
    for (const QString& line : std::as_const(lines))
        if (choosesLine(line)) chosen << line;
    // Only the lines that will be quoted are scrubbed. With 80 chosen and a limit of 60 the copy
    // starts at index 20; with 10 chosen the difference is negative and is raised to 0, which
    // takes all ten.
    QStringList scrubbed;
    for (const QString& line : chosen.mid(std::max<qsizetype>(0, chosen.size() - limit)))
        scrubbed << scrubJournalLine(line);
    return scrubbed;
}

// Gives five lines in a fixed order, or six when there is a last scan to tell of.
QStringList feedbackSummary(const Facts& f) {
    namespace fm = feedbackmail;
    QStringList lines;
    lines << fm::count(f.tracks, QStringLiteral("track")) + fm::dot + fm::count(f.releases, QStringLiteral("release")) +
                 fm::dot + fm::count(f.videos, QStringLiteral("video")) + QStringLiteral(": ") + fm::grouped(f.indexed) +
                 QStringLiteral(" read, ") + fm::grouped(f.withMatch) + QStringLiteral(" with a track, ") +
                 fm::grouped(f.pending) + QStringLiteral(" waiting, ") + fm::grouped(f.skipped) + QStringLiteral(" not read");
    lines << QStringLiteral("Answers: ") + fm::grouped(f.yes) + QStringLiteral(" yes, ") + fm::grouped(f.toReview) +
                 QStringLiteral(" to review");
    // Counts of zero are still written here, while links, added below, appear only when there are
    // some. For Photos only "some or none" is told, not the number.
    QStringList parts{fm::count(f.footageFolders, QStringLiteral("footage folder")),
                      f.photosSources > 0 ? QStringLiteral("Photos library") : QStringLiteral("no Photos"),
                      fm::count(f.dropboxFolders, QStringLiteral("Dropbox folder")),
                      fm::count(f.trackFolders, QStringLiteral("track folder"))};
    if (f.links > 0) parts << fm::count(f.links, QStringLiteral("Dropbox link"));
    lines << QStringLiteral("Sources: ") + parts.join(fm::dot);
    // Each value of the enumeration needs its own case: one without would leave this text empty
    // and the line would read "Photos" with no state after it.
    QString photos;
    switch (f.photos) {
    case Facts::Photos::notAsked: photos = QStringLiteral("not asked"); break;
    case Facts::Photos::allowed: photos = QStringLiteral("allowed"); break;
    case Facts::Photos::limited: photos = QStringLiteral("limited"); break;
    case Facts::Photos::notAllowed: photos = QStringLiteral("not allowed"); break;
    }
    lines << QStringLiteral("Dropbox ") + (f.dropboxConnected ? QStringLiteral("connected") : QStringLiteral("not connected")) +
                 QStringLiteral(" \u00b7 Photos ") + photos + fm::dot + QString::number(f.lanes) +
                 QStringLiteral(" reading lanes");
    if (f.lastScanLine) lines << QStringLiteral("Last scan: ") + *f.lastScanLine;
    if (f.reports > 0)
        lines << fm::grouped(f.reports) + u' ' +
                     (f.reports == 1 ? QStringLiteral("crash or hang report") : QStringLiteral("crash or hang reports")) +
                     QStringLiteral(" on this computer (Help \u2192 Send a Report\u2026 sends them)");
    else
        lines << QStringLiteral("No crash or hang reports on this computer");
    return lines;
}

QString feedbackSubject(const QString& installCode) {
    return installCode.isEmpty() ? subjectBase : subjectBase + feedbackmail::dot + installCode;
}

// An identifier shorter than six characters is taken whole. The empty result of a closed gate
// makes feedbackSubject leave the code out and feedbackText say that there is none.
QString installCode(const QString& installID, bool gateClosed) {
    return gateClosed ? QString() : installID.left(6).toLower();
}

QString fileHint() {
    return QStringLiteral("In the file manager: ") + fileName +
           QStringLiteral(", the same with more of the journal. Drag it into this email.");
}

QString feedbackText(const QString& factsLine, const QString& installCode, const QStringList& summary,
                     const QStringList& journalLines, const std::optional<QString>& hint) {
    // The opening and the facts line are joined with nothing between them; from here on each part
    // brings its own line end.
    QString text = reportMail::opening + factsLine + u'\n';
    text += installCode.isEmpty() ? QStringLiteral("No install code: this build sends no anonymous numbers\n")
                                  : QStringLiteral("Install code: ") + installCode + u'\n';
    text += summary.join(u'\n') + u'\n';
    if (hint) text += *hint + u'\n';
    // The heading states the size of the list it was given, so the number stays right when
    // feedbackLink shortens the list. Without lines the heading goes too.
    if (!journalLines.isEmpty())
        text += QStringLiteral("\nThe last ") + QString::number(journalLines.size()) +
                QStringLiteral(" lines of Sonark's journal about what it did (events and numbers, no file or track "
                               "names):\n") +
                journalLines.join(u'\n') + u'\n';
    return text;
}

std::optional<QString> feedbackLink(const QString& address, const QString& factsLine, const QString& installCode,
                                    const QStringList& summary, const QStringList& journalLines,
                                    const std::optional<QString>& hint) {
    // The subject does not depend on the journal lines, so it is made once, outside the loop.
    const QString subject = feedbackSubject(installCode);
    QStringList lines = journalLines.mid(std::max<qsizetype>(0, journalLines.size() - linkLines));
    QString text = feedbackText(factsLine, installCode, summary, lines, hint);
    for (;;) {
        // The link is measured whole, after encoding and in bytes, because escaped characters make
        // it longer than the text. No limit is passed here, as the loop has to learn whether the
        // full text fits.
        const std::optional<QString> link = reportMail::mailtoURL(address, subject, text);
        if (link && link->toUtf8().size() <= reportMail::linkLimit) break;
        if (lines.isEmpty()) break;
        // The oldest line goes first, so the newest survive longest. The list shrinks each time
        // round, so the loop ends after at most 16 tries, from 15 lines down to none.
        lines.removeFirst();
        text = feedbackText(factsLine, installCode, summary, lines, hint);
    }
    // Made again with the limit, which matters when the text was too long even without journal
    // lines.
    return reportMail::mailtoURL(address, subject, text, reportMail::linkLimit);
}

}  // namespace sonark::feedbackMail
