// `add-footage` on the command line: folders added as footage sources and
// read to the end, as adding them in the window does.

#include "footage/FolderWalker.h"
#include "foundation/AppPaths.h"
#include "tool/FolderArgument.h"
#include "tool/Host.h"
#include "tool/ScanOutput.h"
#include "tool/ToolCommand.h"
#include "tool/commands/ScanServices.h"

#include <algorithm>

namespace sonark::tool {
namespace {

// Whether the listing's walk of the folder finds a video.
bool holdsVideo(const QString& folder) {
    FolderWalker::Options options;
    options.kind = FolderWalker::Kind::video;
    return !FolderWalker::walk(folder, options).isEmpty();
}

int addFootage(const QStringList& args, QTextStream& out, QTextStream& err) {
    QStringList folders = args;
    const bool readAll = folders.removeAll(QStringLiteral("--read-all")) > 0;
    if (folders.isEmpty() || std::ranges::any_of(folders, [](const QString& f) { return f.startsWith(u'-'); })) {
        err << "usage: sonark-tool add-footage FOLDER... [--read-all]\n";
        return Host::badUse;
    }
    // Every folder is checked before the library is opened: a refusal writes nothing.
    const std::optional<QStringList> paths =
        checkFolderArguments(folders, QStringLiteral("add-footage"), readAll, FolderNeeds::anything, err);
    if (!paths) return Host::badUse;
    bool refused = false;
    for (const QString& path : *paths) {
        if (holdsVideo(path)) continue;
        err << "sonark-tool add-footage: " << path << ": holds no video\n";
        refused = true;
    }
    err.flush();
    if (refused) return Host::badUse;

    Host host(out, err, scanServices());
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    host.showProgress();
    // What start-up queued runs first, as in the window.
    std::optional<int> stopped = host.runJobs();
    if (!stopped) {
        const QList<SourceRow> before = model.sources.get();
        const AppModel::AddStarted started = model.addFootageFolders(*paths);
        if (started.queued) stopped = host.waitFor(*started.queued);
        // A folder that is a footage source already adds nothing: say so
        // rather than end in silence. The new sources are known once the
        // add's task has stored them.
        for (const QString& path : *paths) {
            const auto same = [&](const SourceRow& source) {
                return source.kind == SourceRow::Kind::videoFolder && AppPaths::canonicalPath(source.path) == path;
            };
            if (!stopped && std::ranges::none_of(*started.sources, same) && std::ranges::any_of(before, same))
                out << path << ": already a footage source, nothing new to add\n";
        }
        out.flush();
    }
    if (!stopped) stopped = host.runJobs();
    return ended(host, stopped, out);
}

const ToolCommand::Register registered{
    {QStringLiteral("add-footage"), QStringLiteral("add-footage FOLDER... [--read-all]"),
     QStringLiteral("add folders of videos as footage sources and read them to the end"), addFootage}};

}  // namespace
}  // namespace sonark::tool
