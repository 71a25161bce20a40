/*
 * Runs the `restore` command through Host and its model: it refuses arguments and a library that
 * is already open, picks a copy, waits for the model's restore task and settles start-up. A step
 * that fails ends the command with its own exit code, so the closing line is printed only when the
 * whole chain went through.
 */
#include "model/library/LoadProblem.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QFileInfo>

namespace sonark::tool {
namespace {

// Puts back the newest safety copy this program can open, the library as it
// is now moved aside (never deleted), then starts as the window does.
int restore(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool restore\n";
        return Host::badUse;
    }
    Host host(out, err);
    AppModel& model = host.model();
    if (model.noteAlreadyOpen()) {
        err << "problem: " << LoadProblem::alreadyOpen().title << ". " << LoadProblem::alreadyOpen().line << "\n";
        return Host::alreadyOpen;
    }
    const std::optional<IndexSafety::Backup> copy = LoadProblem::newestUsableCopy(model.indexPath());
    if (!copy) {
        err << "problem: there is no safety copy of the library to restore\n";
        return Host::failed;
    }
    const TaskHandle restoring = model.restoreFrom(*copy);
    if (const std::optional<int> stopped = host.runUntil([&] { return restoring.isFinished(); })) return *stopped;
    // A finished task only says that the restore ended, so the model is asked whether the library
    // opened before start-up is settled on it.
    if (model.loadProblem()) return Host::cannotOpen;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    if (const int code = host.noticeCode()) return code;
    out << "restored: " << QFileInfo(copy->url).fileName() << "\n";
    return Host::done;
}

const ToolCommand::Register registered{
    {QStringLiteral("restore"), QStringLiteral("restore"),
     QStringLiteral("put back the newest safety copy of the library; the library as it is now is moved aside"), restore}};

}  // namespace
}  // namespace sonark::tool
