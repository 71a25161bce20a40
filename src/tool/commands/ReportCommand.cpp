/*
 * Saves the CSV report of the finds to a file named on the command line. parse reads the arguments
 * without touching the library; then the library is opened, the release or artist asked for is
 * looked up, and the target path is worked out and tested before the save begins. The save is a
 * coroutine of the model, which report runs to its end, and the notice it leaves decides the exit
 * code.
 */
#include "exports/CSVReport.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace sonark::tool {
namespace {

const QString reportUsage =
    QStringLiteral("usage: sonark-tool report FILE.csv [--include yes|found|all] [--release ID | --artist ID] [--force]\n");

struct ReportArgs {
    QString file;
    CSVReport::Include include = CSVReport::Include::found;
    ReportScope scope{ReportScope::Everything{}};
    bool force = false;
};

std::optional<CSVReport::Include> includeFromWord(const QString& word) {
    if (word == u"yes") return CSVReport::Include::yesOnly;
    if (word == u"found") return CSVReport::Include::found;
    if (word == u"all") return CSVReport::Include::all;
    return std::nullopt;
}

// Each option counts once: a second --include, a --release beside an --artist, a second file or an
// option without its value matches no earlier branch and ends in the last one, which returns
// nothing. The order is free.
std::optional<ReportArgs> parse(const QStringList& args) {
    ReportArgs parsed;
    bool scoped = false;
    bool included = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--force" && !parsed.force) {
            parsed.force = true;
        } else if (arg == u"--include" && hasValue && !included) {
            const std::optional<CSVReport::Include> include = includeFromWord(args[++i]);
            if (!include) return std::nullopt;
            parsed.include = *include;
            included = true;
        } else if ((arg == u"--release" || arg == u"--artist") && hasValue && !scoped) {
            const QString id = args[++i];
            // arg still refers to the option word here, since ++i moved only the index, so the
            // test is not made on the id.
            parsed.scope = arg == u"--release" ? ReportScope{ReportScope::Release{id}} : ReportScope{ReportScope::Artist{id}};
            scoped = true;
        } else if (!arg.startsWith(u"--") && parsed.file.isEmpty() && !arg.isEmpty()) {
            parsed.file = arg;
        } else {
            return std::nullopt;
        }
    }
    if (parsed.file.isEmpty()) return std::nullopt;
    return parsed;
}

// Whether the subject names something the library has.
std::optional<QString> unknownSubject(const AppModel& model, const ReportScope& scope) {
    if (const auto* release = std::get_if<ReportScope::Release>(&scope.what)) {
        if (!model.releaseGroup(release->id)) return QStringLiteral("no release has the id ") + release->id;
    } else if (const auto* artist = std::get_if<ReportScope::Artist>(&scope.what)) {
        if (!model.findGroup(artist->id)) return QStringLiteral("no artist has the id ") + artist->id;
    }
    return std::nullopt;
}

// Saves the CSV report as the window's save panel does: the subject's songs
// under the answers chosen, not under any search or filter, then the same
// notice. The save panel asks before it replaces a file; the tool cannot, so
// it replaces one only when told to.
int report(const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<ReportArgs> parsed = parse(args);
    if (!parsed) {
        err << reportUsage;
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    if (const std::optional<QString> unknown = unknownSubject(model, parsed->scope)) {
        err << "sonark-tool report: " << *unknown << "\n";
        return Host::badUse;
    }

    const QString title = model.reportTitle(parsed->scope);
    QString path = QFileInfo(parsed->file).absoluteFilePath();
    // An existing folder gets the report's own file name inside it. Any other path is the file
    // itself, and its parent folder has to exist, because none is made here.
    if (QFileInfo(path).isDir()) {
        path = QDir(path).filePath(CSVReport::fileName(title, parsed->include, double(QDateTime::currentSecsSinceEpoch())));
    } else if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        err << "sonark-tool report: the folder " << QFileInfo(path).absolutePath() << " does not exist\n";
        return Host::badUse;
    }
    const QFileInfo target(path);
    // exists follows a link and is false for one whose target is gone, so isSymLink is asked as
    // well and such a link counts as taken.
    const bool taken = target.exists() || target.isSymLink();
    // A folder is refused even with --force. This can come up when the report's own name inside
    // the given folder is itself a folder.
    if (target.isDir() || (taken && !parsed->force)) {
        err << "sonark-tool report: " << path << " already exists; --force replaces it\n";
        return Host::badUse;
    }

    QCoro::Task<bool> saving =
        model.saveReport(model.songsInScope(parsed->scope, parsed->include), title, parsed->include, path);
    if (const std::optional<int> stopped = host.runUntil([&] { return saving.isReady(); })) return *stopped;
    // Asked only after the save has ended. A code other than zero is returned at once, so the path
    // is not printed then.
    if (const int code = host.noticeCode()) return code;
    out << path << "\n";
    return Host::done;
}

const ToolCommand::Register registered{
    {QStringLiteral("report"), QStringLiteral("report FILE.csv [--include yes|found|all] [--release ID | --artist ID] [--force]"),
     QStringLiteral("save the CSV report of the finds (a folder gets the report's own name inside)"), report}};

}  // namespace
}  // namespace sonark::tool
