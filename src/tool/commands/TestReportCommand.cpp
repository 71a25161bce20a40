// `test-report`: the Help menu's "Save a Test Report" without a window: what
// the anonymous usage numbers of the last 14 days would have held (recomputed
// from the journal), the library's numbers and the watched settings, written
// to a file in the data folder's "Diagnostics" for a tester to attach to an
// email. Nothing is sent. The notice goes to standard error as every
// notice does; the file's path is printed ("reveal: …") where the window
// would show it in the file manager.
#include "model/diagnostics/TestReportCalls.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"
#include "tool/commands/MailHandoff.h"

namespace sonark::tool {
namespace {

int testReportCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool test-report\n";
        return Host::badUse;
    }
    AppServices services;
    services.desktop = std::make_shared<PrintedMailHandoff>(out);
    Host host(out, err, services);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;

    AppModel& model = host.model();
    // The tool keeps no usage store: its report reads the tool's closed gate.
    const TaskHandle saving = TestReportCalls::saveTestReport(model, TestReportCalls::reportSetup(model));
    if (const std::optional<int> stopped = host.waitFor(saving)) return *stopped;
    return host.noticeCode();
}

const ToolCommand::Register registered{
    {QStringLiteral("test-report"), QStringLiteral("test-report"),
     QStringLiteral("write the test report (the anonymous numbers of the last 14 days, never a name or a path) to "
                    "Diagnostics and print its path; nothing is sent"),
     testReportCommand}};

}  // namespace
}  // namespace sonark::tool
