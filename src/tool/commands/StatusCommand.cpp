/*
 * Prints the model's sources, counts, last scan and queued jobs as text lines. The host must open
 * and settle first, so that the numbers are those left by start-up's tasks; an undo that was asked
 * for runs to its end before the first line is printed. A library that could not be read decides
 * the exit code, otherwise the host's notice does.
 */
#include "model/IndexUse.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

namespace sonark::tool {
namespace {

// The kinds are tested in turn, and whatever is not an import, a rematch or a heal is called a
// scan.
QString jobName(const Job& job) {
    if (job.isImport()) return QStringLiteral("import");
    if (const auto* rematch = std::get_if<Job::Rematch>(&job.what))
        return rematch->everything ? QStringLiteral("rematch-everything") : QStringLiteral("rematch");
    if (job.isHeal()) return QStringLiteral("heal");
    return QStringLiteral("scan");
}

// A coroutine that takes its guard and record by value, so both live in its own frame while it is
// suspended; the model is a bare pointer and must outlive the task.
QCoro::Task<void> undoNamingOfStatus(TaskGuard guard, AppModel* model, NamingUpgrade::Done done) {
    QCoro::Task<void> undoing = model->undoNamingUpgrade(std::move(done));
    co_await guard(std::move(undoing));
}

// Presses the Undo of the notice start-up left (the naming upgrade's), as the
// notice bar would, and waits for it to end; nothing when it offers none.
std::optional<int> pressStartupUndo(Host& host) {
    AppModel& model = host.model();
    const std::optional<Notice>& shown = model.notice();
    const auto* naming = shown && shown->action ? std::get_if<NoticeAction::UndoNaming>(&shown->action->what) : nullptr;
    if (!naming) return std::nullopt;
    // Copied because naming points into the model's notice, which may be replaced while the undo
    // runs.
    const NamingUpgrade::Done done = naming->done;
    return host.waitFor(spawnMain(&model, [&model, done](TaskGuard guard) {
        return undoNamingOfStatus(std::move(guard), &model, done);
    }));
}

// Opens the library as the window does and prints what it holds once the
// start-up's tasks have settled; --undo first presses the Undo of what
// start-up announced.
int status(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Only the exact list of one --undo counts; a second argument leads to the usage message.
    const bool undo = args == QStringList{QStringLiteral("--undo")};
    if (!args.isEmpty() && !undo) {
        err << "usage: sonark-tool status [--undo]\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    if (undo)
        if (const std::optional<int> stopped = pressStartupUndo(host)) return *stopped;
    const AppModel& model = host.model();

    out << "library: " << model.indexPath() << "\n";
    out << "sources: " << model.sources().size() << "\n";
    for (const SourceRow& source : model.sources())
        out << "  " << source.id << "  " << toText(source.kind) << "  " << source.name << "  " << source.path
            << (source.enabled ? "" : "  (off)") << "\n";
    const IndexTotals& counts = model.counts();
    out << "videos: " << counts.videos << "\n";
    out << "read: " << counts.indexed << "\n";
    out << "waiting: " << counts.pending << "\n";
    out << "skipped: " << counts.skipped << "\n";
    out << "missing: " << counts.missing << "\n";
    out << "tracks: " << counts.tracks << "\n";
    out << "withFinds: " << counts.withMatch << "\n";
    out << "lastScan: " << model.lastScanLine().value_or(QStringLiteral("none")) << "\n";
    QStringList queued;
    for (const Job& job : model.jobs()) {
        QString name = jobName(job);
        // Only a scan gets its reason in brackets, and only when the model holds one.
        if (job.isScan() && model.queuedScanWhy) name += u'(' + scanAskName(*model.queuedScanWhy) + u')';
        queued << name;
    }
    out << "queued: " << (queued.isEmpty() ? QStringLiteral("none") : queued.join(QStringLiteral(", "))) << "\n";
    // The code prints as -1 when the counts failed to read but the model has no SQLite code.
    if (counts.readFailed || model.indexReadProblem())
        out << "problem: the library could not be read (SQLite " << model.indexReadProblem().value_or(-1) << ")\n";
    return counts.readFailed ? Host::failed : host.noticeCode();
}

const ToolCommand::Register registered{
    {QStringLiteral("status"), QStringLiteral("status [--undo]"),
     QStringLiteral("open the library as the window does and print its sources, counts, last scan and problems; "
                    "--undo presses the Undo of what opening it announced"),
     status}};

}  // namespace
}  // namespace sonark::tool
