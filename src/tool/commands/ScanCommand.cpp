// `scan` on the command line: one scan to its end through the model, as the
// Scan button runs it.

#include "model/IndexUse.h"
#include "tool/Host.h"
#include "tool/ScanOutput.h"
#include "tool/ToolCommand.h"
#include "tool/commands/LinksModelCommands.h"
#include "tool/commands/ScanServices.h"

namespace sonark::tool {
namespace {

int scan(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool scan\n";
        return Host::badUse;
    }
    Host host(out, err, scanServices());
    // Shared links are walked and read as the window does.
    links_model_commands::useProgramLinks(host.model());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    // A scan start-up queued is the one this asks for: the ask joins it.
    host.model().enqueue(Job::scan(), ScanAsk::button);
    host.showProgress();
    const std::optional<int> stopped = host.runJobs();
    return ended(host, stopped, out);
}

const ToolCommand::Register registered{
    {QStringLiteral("scan"), QStringLiteral("scan"),
     QStringLiteral("read the new and changed videos of every footage source to the end, as the Scan button does"), scan}};

}  // namespace
}  // namespace sonark::tool
