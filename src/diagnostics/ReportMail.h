#pragma once

// The texts and files of the report mail: the link a mail program opens
// ("mailto:"), the facts line of the running build, the summary of the
// chosen reports, the file manager hint, and the shareable copies of the
// crash reports in the report folder ("Diagnostics/Sonark report"). Nothing is
// sent from here: the mail opens in the user's mail program, which the user
// sends. Pure texts; the file operations run on any thread but the main one.

#include "diagnostics/CrashSummary.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace sonark::reportMail {

inline const QString subject = QStringLiteral("Sonark report");
// The top of every mail body: room for the user's own words.
inline const QString opening = QStringLiteral("What happened:\n\n\n---\n");
inline const QString fullReportName = QStringLiteral("Sonark report.txt");
// Longer mailto links are cut by some mail programs and browsers.
inline constexpr int linkLimit = 2000;
// At most this many reports go in one mail, and this many report files.
inline constexpr int chosenLimit = 10;
inline constexpr int fileLimit = 5;

// The channel words of "diag.send".
inline const QString channelMail = QStringLiteral("mail");
inline const QString channelMailto = QStringLiteral("mailto");
inline const QString channelShort = QStringLiteral("mailtoShort");
inline const QString channelNone = QStringLiteral("none");

// The vendor's support address, a value of the build (SONARK_SUPPORT_ADDRESS).
QString supportAddress();

// Every character outside A-Z, a-z, 0-9 and "-._~" as %XX of its UTF-8 bytes.
QString percentEncoded(const QString& text);

// "mailto:ADDRESS?subject=…&body=…". With a maximum (UTF-8 bytes of the whole
// link) and a body that does not fit, the body keeps as many characters
// (whole graphemes) as fit beside the encoded "\n(shortened)", cut back to
// its last whole line, and that note follows. None when no URL results.
std::optional<QString> mailtoURL(const QString& address, const QString& subject, const QString& body,
                                 std::optional<int> maxBytes = std::nullopt);

// "Sonark 0.1.0 (57) · Debian GNU/Linux 12 (6.1.0-18-amd64) · PC".
QString factsLine(const QString& version, const QString& build, const QString& system, const QString& model);
// The same for the running program and machine.
QString factsLine();

// "2 crash reports for Sonark, with your user name, the computer's IDs and
// file names taken out".
QString attachedPhrase(int n);

// The reports chosen for a mail: all of up to ten, else the ten first (the
// list is newest first).
QList<CrashSummary> chooseReports(const QList<CrashSummary>& reports);

// The facts line, then a header and the block of each chosen report; `total`
// is the number of reports the caller passed.
QString summaryText(const QList<CrashSummary>& chosen, int total, const QString& facts, const QTimeZone& zone);

// The line that tells the user what the file manager shows and to drag it
// into the mail; none with nothing to show.
std::optional<QString> finderHint(int copied, bool fullReportWritten);

// The bodies of the three roads: the composer with the files attached, a
// whole mailto link, and the shortened link beside the full report file.
QString composerBody(const QString& summary, int files);
QString mailtoBody(const QString& summary, int files);
QString shortBody(const QString& summary, int files, bool fullReportWritten);

// The mailto road: a link with the whole body when it is at most 2,000
// bytes ("mailto"); else the summary is written to "Sonark report.txt" in the
// report folder and the link carries a shortened body ("mailtoShort"). The
// files to show in the file manager: the full report (when written) first,
// then the copies. Writes a file: call off the main thread.
struct MailtoRoad {
    QString channel;
    std::optional<QString> link;
    QStringList shown;
    bool fullReportWritten = false;
};
MailtoRoad mailtoRoad(const QString& summary, const QStringList& copied, const QString& address,
                      const QString& reportFolder);

// Writes the summary to "Sonark report.txt" in the report folder; its path,
// or none when the write failed.
std::optional<QString> writeFullReport(const QString& summary, const QString& reportFolder);

// Empties the report folder (a link there is removed, never followed), then
// writes the shareable copies of the chosen reports' files, read from the
// crash folder, under their own names: at most five, in order; files that
// cannot be read, copied or written are skipped. The written paths.
QStringList copyReportFiles(const QList<CrashSummary>& chosen, const QString& crashFolder,
                            const QString& reportFolder, const QString& bundleID);

// Empties and removes the report folder; a symbolic link in its place goes as
// a link.
void removeReportFolder(const QString& reportFolder);

}  // namespace sonark::reportMail
