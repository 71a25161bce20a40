// `diagnostics [--json]`: the crash ledger's reports, newest first, and the
// run marker of a run under way (or of one that ended without quitting).
// Read-only: nothing is converted or written, so it runs beside the window.
// `diagnostics delete`: forgets every report, as the settings' delete does,
// only while no window holds the library.
// `diagnostics send`: the Help menu's "Send a Report…" without a window: the
// shareable copies written, the link and the files printed, the reports
// marked answered (only while no window holds the library).
#include "diagnostics/CrashLedger.h"
#include "diagnostics/CrashWorker.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/ReportMail.h"
#include "foundation/BuildIdentity.h"
#include "model/diagnostics/MailCalls.h"
#include "tool/commands/MailHandoff.h"
#include "diagnostics/RunMarker.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "index/InstanceLock.h"
#include "tool/ToolCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <variant>

namespace sonark::tool {
namespace {

constexpr int heldByWindow = 3;

const char* const diagnosticsUsage = "usage: sonark-tool diagnostics [--json]\n"
                                     "       sonark-tool diagnostics delete\n"
                                     "       sonark-tool diagnostics send\n";

QString orDash(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? *text : QStringLiteral("-");
}

int listReports(bool json, const QString& dir, QTextStream& out) {
    QList<CrashSummary> reports = CrashLedger::load(dir).ledger.reports;
    // The file is newest first as the program writes it; a file edited by
    // hand need not be.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const CrashSummary& a, const CrashSummary& b) { return a.date > b.date; });
    for (const CrashSummary& s : reports) {
        if (json) {
            out << QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact) << "\n";
            continue;
        }
        out << diagnosticsFiles::dateText(s.date) << ' ' << toText(s.kind) << ' ' << s.version << " (" << s.build
            << ") " << orDash(s.reason) << ' ' << orDash(s.ownFrame) << ' ' << (s.answered ? "answered" : "open")
            << "\n";
    }
    if (!json)
        if (const std::optional<RunMarker> marker = RunMarker::load(dir))
            out << "running: pid " << marker->pid << " since " << diagnosticsFiles::dateText(marker->launched)
                << "\n";
    return 0;
}

int deleteReports(const QString& dir, QTextStream& out, QTextStream& err) {
    // The window's worker owns the ledger while it runs.
    const InstanceLock::Outcome outcome = InstanceLock::acquire(MacPaths::base());
    if (std::holds_alternative<InstanceLock::HeldElsewhere>(outcome)) {
        err << "sonark-tool: the Sonark window has this library open; delete the reports from its settings, "
               "or quit it first\n";
        return heldByWindow;
    }
    if (const auto* failed = std::get_if<InstanceLock::Failed>(&outcome)) {
        err << "sonark-tool: cannot lock the library: " << std::strerror(failed->error) << "\n";
        return 1;
    }
    const QString reportFolder = dir + u'/' + CrashWorker::reportFolderName;
    if (QFileInfo(reportFolder).isSymLink())
        QFile::remove(reportFolder);
    else
        QDir(reportFolder).removeRecursively();
    const int forgotten = CrashLedger::forgetAll(dir);
    journal(QStringLiteral("diag.deleted"), {{QStringLiteral("reports"), forgotten}});
    out << "deleted " << forgotten << (forgotten == 1 ? " report\n" : " reports\n");
    return 0;
}

int sendReports(const QString& dir, QTextStream& out, QTextStream& err) {
    // The window's worker owns the ledger while it runs; the lock is held
    // until the reports are marked.
    const InstanceLock::Outcome lock = InstanceLock::acquire(MacPaths::base());
    if (std::holds_alternative<InstanceLock::HeldElsewhere>(lock)) {
        err << "sonark-tool: the Sonark window has this library open; send the reports from its Help menu, "
               "or quit it first\n";
        return heldByWindow;
    }
    if (const auto* failed = std::get_if<InstanceLock::Failed>(&lock)) {
        err << "sonark-tool: cannot lock the library: " << std::strerror(failed->error) << "\n";
        return 1;
    }
    QList<CrashSummary> reports = CrashLedger::load(dir).ledger.reports;
    std::stable_sort(reports.begin(), reports.end(),
                     [](const CrashSummary& a, const CrashSummary& b) { return a.date > b.date; });
    MailCalls::MailHost host;
    host.desktop = std::make_shared<PrintedMailHandoff>(out);
    host.diagnosticsFolder = dir;
    host.journalPath = MacPaths::base() + QStringLiteral("/journal.log");
    host.bundleID = BuildIdentity::bundleID();
    host.address = reportMail::supportAddress();
    host.facts = [] { return reportMail::factsLine(); };
    host.journal = [](const QString& event, const QVariantMap& fields) { journal(event, fields); };
    host.notice = [&err](const Notice& notice) { err << "problem: " << notice.text << "\n"; };
    const MailCalls::MailOutcome outcome = MailCalls::sendReportsNow(host, reports, QStringLiteral("help"));
    out << "channel: " << outcome.channel << "\n";
    if (outcome.channel == reportMail::channelNone) return 4;
    if (!outcome.answered.isEmpty()) CrashLedger::markAnswered(outcome.answered, dir);
    return 0;
}

int diagnosticsCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Not MacPaths::folder: looking must not make the folder.
    const QString dir = MacPaths::base() + QStringLiteral("/Diagnostics");
    if (args.isEmpty()) return listReports(false, dir, out);
    if (args == QStringList{QStringLiteral("--json")}) return listReports(true, dir, out);
    if (args == QStringList{QStringLiteral("delete")}) return deleteReports(dir, out, err);
    if (args == QStringList{QStringLiteral("send")}) return sendReports(dir, out, err);
    err << diagnosticsUsage;
    return 1;
}

const ToolCommand::Register registered{
    {QStringLiteral("diagnostics"), QStringLiteral("diagnostics [--json] | diagnostics delete | diagnostics send"),
     QStringLiteral("print the crash and hang reports of the last 30 days (--json: as stored); "
                    "delete: forget them all; send: write their shareable copies and print the mail link "
                    "and the files to attach, marking them answered (delete and send: exit 3 while the "
                    "window has the library)"),
     diagnosticsCommand}};

}  // namespace
}  // namespace sonark::tool
