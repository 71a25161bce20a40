// `feedback`: the Help menu's "Send Feedback…" without a window: the
// feedback text (facts of the build and the library, the install code, the
// journal's last lines with names taken out) written to "Sonark
// feedback.txt", and the mail link printed beside it for the user to open.
#include "diagnostics/CrashLedger.h"
#include "diagnostics/FeedbackMail.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/UsageRecords.h"
#include "foundation/MacPaths.h"
#include "model/diagnostics/MailCalls.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "tool/commands/MailHandoff.h"

namespace sonark::tool {
namespace {

// The install code of the window's usage numbers, as kept in the data folder
// (the tool records none itself); empty when there is none.
QString savedInstallCode(const QString& diagnostics) {
    const std::optional<QByteArray> bytes =
        diagnosticsFiles::read(diagnostics + u'/' + QLatin1String(usage::stateFileName));
    if (!bytes) return {};
    const std::optional<usage::State> state = usage::State::fromJson(*bytes);
    return state ? feedbackMail::installCode(state->installID, false) : QString();
}

int feedbackCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool feedback\n";
        return Host::badUse;
    }
    AppServices services;
    services.desktop = std::make_shared<PrintedMailHandoff>(out);
    Host host(out, err, services);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;

    AppModel& model = host.model();
    MailCalls::MailHost mail = MailCalls::mailHost(model);
    mail.notice = [&err](const Notice& notice) { err << "problem: " << notice.text << "\n"; };
    const qint64 reports = CrashLedger::load(mail.diagnosticsFolder).ledger.reports.size();
    const std::shared_ptr<DropboxPort>& dropbox = model.services().dropbox;
    const bool connected = dropbox && dropbox->available() && dropbox->isConnected();
    const feedbackMail::Facts facts = MailCalls::feedbackFacts(model, reports, connected);
    const MailCalls::MailOutcome outcome = MailCalls::openFeedbackNow(
        mail, facts, savedInstallCode(mail.diagnosticsFolder), QStringLiteral("tool"));
    out << "channel: " << outcome.channel << "\n";
    return outcome.channel == u"none" ? Host::failed : Host::done;
}

const ToolCommand::Register registered{
    {QStringLiteral("feedback"), QStringLiteral("feedback"),
     QStringLiteral("write the feedback text (facts, install code, scrubbed journal lines) to "
                    "Diagnostics/Sonark report/Sonark feedback.txt and print the mail link to send it with"),
     feedbackCommand}};

}  // namespace
}  // namespace sonark::tool
