/*
 * Builds the texts, the mailto link and the redacted file copies of a report mail. chooseReports
 * narrows the list, summaryText makes the mail's text from it, and copyReportFiles fills the
 * report folder and returns the paths that mailtoRoad takes as its copies. mailtoRoad first tries
 * a link with the whole body; if that is too long, it saves the summary in the same folder and
 * shortens the body. Since copyReportFiles clears the folder before it writes, it has to run
 * before mailtoRoad, or the saved summary is lost.
 */
#include "diagnostics/ReportMail.h"

#include "diagnostics/AppIdentity.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/ReportRedaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUrl>

#ifndef SONARK_SUPPORT_ADDRESS
#define SONARK_SUPPORT_ADDRESS "support@morvarecords.com"
#endif

namespace sonark::reportMail {

namespace reportmail {

const QString dot = QStringLiteral(" \u00b7 ");

QString plural(int n, const QString& noun) { return n == 1 ? noun : noun + u's'; }

// A stored report file name that names a file inside its folder.
bool isPlainFileName(const QString& name) {
    // copyReportFiles joins the name to two folders, so a slash or ".." would lead out of them,
    // and a null character would end the path early in system calls. "a.ips" passes, "../a.ips"
    // does not.
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u".." && !name.contains(QChar(0));
}

}  // namespace reportmail

QString supportAddress() { return QStringLiteral(SONARK_SUPPORT_ADDRESS); }

QString percentEncoded(const QString& text) {
    // Qt leaves exactly the unreserved characters of RFC 3986 as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::optional<QString> mailtoURL(const QString& address, const QString& subject, const QString& body,
                                 std::optional<int> maxBytes) {
    const QString head = QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + percentEncoded(subject) +
                         QStringLiteral("&body=");
    QString link;
    const QString whole = percentEncoded(body);
    // Encoded text is ASCII: its length in characters is its length in bytes.
    if (!maxBytes || head.size() + whole.size() <= *maxBytes) {
        link = head + whole;
    } else {
        // Measured encoded, like the budget: the line feed and both brackets take three characters
        // each and the word nine, so the note costs 18.
        const QString note = percentEncoded(QStringLiteral("\n(shortened)"));
        // Zero or negative when head and note already use up the maximum; the loop then keeps
        // nothing.
        qsizetype budget = *maxBytes - head.size() - note.size();
        QString kept;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, body);
        qsizetype start = 0;
        // Going grapheme by grapheme keeps a letter with its combining marks and does not split a
        // %XX group: "é" as one code point costs six characters, %C3%A9, and goes in whole or not
        // at all.
        while (graphemes.toNextBoundary() != -1) {
            const qsizetype end = graphemes.position();
            const QString encoded = percentEncoded(body.mid(start, end - start));
            if (encoded.size() > budget) break;
            kept += encoded;
            budget -= encoded.size();
            start = end;
        }
        // The feed is cut off too, because the note brings its own. A literal "%0A" in the body
        // cannot match here, as its percent sign was encoded to %25. Without a feed the text stays
        // as cut.
        if (const qsizetype lastFeed = kept.lastIndexOf(QStringLiteral("%0A")); lastFeed >= 0) kept.truncate(lastFeed);
        link = head + kept + note;
    }
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"mailto") return std::nullopt;
    return link;
}

QString factsLine(const QString& version, const QString& build, const QString& system, const QString& model) {
    return QStringLiteral("Sonark ") + version + QStringLiteral(" (") + build + u')' + reportmail::dot + system +
           reportmail::dot + model;
}

QString factsLine() { return factsLine(appVersion(), appBuild(), systemText(), machineModel()); }

QString attachedPhrase(int n) {
    return QString::number(n) + u' ' + reportmail::plural(n, QStringLiteral("crash report")) +
           QStringLiteral(" for Sonark, with your user name, the computer's IDs and file names taken out");
}

QList<CrashSummary> chooseReports(const QList<CrashSummary>& reports) { return reports.mid(0, chosenLimit); }

QString summaryText(const QList<CrashSummary>& chosen, int total, const QString& facts, const QTimeZone& zone) {
    QString text = facts + u'\n';
    if (chosen.isEmpty()) return text + QStringLiteral("No crash or hang reports on this computer in the last 30 days.\n");
    const int count = int(chosen.size());
    // With 10 chosen of 14 the header reads "10 newest of 14 reports"; with 3 of 3 it reads "3
    // reports".
    if (count < total)
        text += QString::number(count) + QStringLiteral(" newest of ") + QString::number(total) +
                QStringLiteral(" reports from the last 30 days\n\n");
    else
        text += QString::number(count) + u' ' + reportmail::plural(count, QStringLiteral("report")) +
                QStringLiteral(" from the last 30 days\n\n");
    QStringList blocks;
    for (const CrashSummary& s : chosen) blocks << s.reportText(zone);
    return text + blocks.join(QStringLiteral("\n\n")) + u'\n';
}

std::optional<QString> finderHint(int copied, bool fullReportWritten) {
    const QString start = QStringLiteral("In the file manager: ");
    if (fullReportWritten) {
        if (copied == 0) return start + QStringLiteral("the full report. Drag it into this email.");
        return start + QStringLiteral("the full report and ") + attachedPhrase(copied) +
               QStringLiteral(". Drag them into this email.");
    }
    if (copied == 0) return std::nullopt;
    return start + attachedPhrase(copied) +
           (copied == 1 ? QStringLiteral(". Drag it into this email.") : QStringLiteral(". Drag them into this email."));
}

QString composerBody(const QString& summary, int files) {
    QString body = opening;
    if (files > 0) body += QStringLiteral("Attached: ") + attachedPhrase(files) + QStringLiteral(".\n");
    return body + summary;
}

QString mailtoBody(const QString& summary, int files) {
    QString body = opening;
    if (const auto hint = finderHint(files, false)) body += *hint + u'\n';
    return body + summary;
}

QString shortBody(const QString& summary, int files, bool fullReportWritten) {
    return opening + finderHint(files, fullReportWritten).value_or(QString()) + u'\n' + summary;
}

std::optional<QString> writeFullReport(const QString& summary, const QString& reportFolder) {
    if (!diagnosticsFiles::write(reportFolder, fullReportName, summary.toUtf8())) return std::nullopt;
    return reportFolder + u'/' + fullReportName;
}

MailtoRoad mailtoRoad(const QString& summary, const QStringList& copied, const QString& address,
                      const QString& reportFolder) {
    MailtoRoad road;
    road.shown = copied;
    const int files = int(copied.size());
    // Built without a maximum, so a body that is too long shows in the size below instead of being
    // shortened.
    const std::optional<QString> whole = mailtoURL(address, subject, mailtoBody(summary, files));
    // The address is not percent-encoded and may hold other than ASCII, so bytes are counted, not
    // characters.
    if (whole && whole->toUtf8().size() <= linkLimit) {
        road.channel = channelMailto;
        road.link = whole;
        return road;
    }
    road.channel = channelShort;
    // Written before the short body is made, because the hint in that body names the full report
    // only if the file is there. After a failed write the road still has the shortened body and
    // the copies.
    if (const std::optional<QString> full = writeFullReport(summary, reportFolder)) {
        road.fullReportWritten = true;
        road.shown.prepend(*full);
    }
    road.link = mailtoURL(address, subject, shortBody(summary, files, road.fullReportWritten), linkLimit);
    return road;
}

void removeReportFolder(const QString& reportFolder) {
    const QFileInfo info(reportFolder);
    // isDir also holds for a link to a folder, so the link test comes first; otherwise the linked
    // folder would be emptied. A plain file of this name is left alone.
    if (info.isSymLink())
        QFile::remove(reportFolder);
    else if (info.isDir())
        QDir(reportFolder).removeRecursively();
}

QStringList copyReportFiles(const QList<CrashSummary>& chosen, const QString& crashFolder,
                            const QString& reportFolder, const QString& bundleID) {
    removeReportFolder(reportFolder);
    QStringList written;
    for (const CrashSummary& s : chosen) {
        // Counts written copies, not reports looked at: of seven reports with two skipped, five
        // files still result.
        if (written.size() >= fileLimit) break;
        if (!s.reportFile || !reportmail::isPlainFileName(*s.reportFile)) continue;
        const QString source = crashFolder + u'/' + *s.reportFile;
        if (QFileInfo(source).isSymLink()) continue;
        const std::optional<QByteArray> bytes = diagnosticsFiles::read(source);
        if (!bytes) continue;
        const std::optional<QByteArray> copy = redactedReport(*bytes, bundleID);
        if (!copy) continue;
        if (!diagnosticsFiles::write(reportFolder, *s.reportFile, *copy)) continue;
        written << reportFolder + u'/' + *s.reportFile;
    }
    return written;
}

}  // namespace sonark::reportMail
