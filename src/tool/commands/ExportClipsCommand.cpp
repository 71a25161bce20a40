/*
 * Writes found clips into a folder from the command line, with the application's own model doing
 * the export. The arguments are parsed and the target folder is checked first; only then is the
 * host opened and settled, and the scope turned into a list of songs and a title. The export runs
 * as a coroutine while the host turns the event loop, and a stop signal is passed to it through a
 * stop token. The command waits for the task in either case, because the result it prints comes
 * from there.
 */
#include "exports/ClipExporter.h"
#include "tool/FolderArgument.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <stop_token>

namespace sonark::tool {
namespace {

const QString exportUsage = QStringLiteral(
    "usage: sonark-tool export-clips FOLDER [--release ID | --artist ID] [--yes-only] [--whole] "
    "[--layout release|night|flat] [--no-csv]\n");

// The defaults describe a plain run: everything found, the moment only, with the report. An unset
// layout means the one kept in the model.
struct ExportArgs {
    QString folder;
    std::optional<QString> release;
    std::optional<QString> artist;
    bool yesOnly = false;
    bool whole = false;
    std::optional<ClipExporter::Layout> layout;
    bool csv = true;
};

// An unknown word gives nothing, which makes parse refuse the whole command line instead of
// falling back to a default layout.
std::optional<ClipExporter::Layout> layoutFromWord(const QString& word) {
    if (word == u"release") return ClipExporter::Layout::releaseTrack;
    if (word == u"night") return ClipExporter::Layout::nightTrack;
    if (word == u"flat") return ClipExporter::Layout::flat;
    return std::nullopt;
}

// Each option carries its own "not yet given" condition, so a repeated one matches no branch and
// ends in the refusal. Options and folder may come in any order.
std::optional<ExportArgs> parse(const QStringList& args) {
    ExportArgs parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option that needs a value but stands last matches no branch either, since the folder
        // branch turns away words with a leading "--".
        const bool hasValue = i + 1 < args.size();
        // Worked out afresh for each argument, which makes --release and --artist exclude each
        // other: in "Out --release r1 --artist a1" it is true by the time --artist is read, and
        // the line is refused.
        const bool scoped = parsed.release || parsed.artist;
        if (arg == u"--yes-only" && !parsed.yesOnly) {
            parsed.yesOnly = true;
        } else if (arg == u"--whole" && !parsed.whole) {
            parsed.whole = true;
        } else if (arg == u"--no-csv" && parsed.csv) {
            parsed.csv = false;
        } else if (arg == u"--layout" && hasValue && !parsed.layout) {
            parsed.layout = layoutFromWord(args[++i]);
            if (!parsed.layout) return std::nullopt;
        } else if (arg == u"--release" && hasValue && !scoped) {
            parsed.release = args[++i];
        } else if (arg == u"--artist" && hasValue && !scoped) {
            parsed.artist = args[++i];
        } else if (!arg.startsWith(u"--") && parsed.folder.isEmpty() && !arg.isEmpty()) {
            parsed.folder = arg;
        } else {
            return std::nullopt;
        }
    }
    if (parsed.folder.isEmpty()) return std::nullopt;
    return parsed;
}

// Exports the finds as the window's export sheet does: everything found by
// default, into a new "Sonark Export <day>" folder inside FOLDER, with the CSV
// report beside the clips. A stop signal ends the run before its next find;
// what was written stays and is said.
int exportClips(const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<ExportArgs> parsed = parse(args);
    if (!parsed) {
        err << exportUsage;
        return Host::badUse;
    }
    // A target that is not a folder is refused before anything is opened:
    // a typo must not make a new tree, nor fail every find one by one.
    if (const std::optional<QString> refusal = folderRefusal(parsed->folder)) {
        err << "sonark-tool export-clips: " << parsed->folder << ": " << *refusal << "\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();

    QList<SongGroup> songs;
    QString title;
    if (parsed->release) {
        // The id is looked up first, so a mistyped one is reported as such and does not become an
        // export of nothing.
        if (!model.releaseGroup(*parsed->release)) {
            err << "sonark-tool export-clips: no release has the id " << *parsed->release << "\n";
            return Host::badUse;
        }
        const ExportScope scope{ExportScope::Release{*parsed->release}};
        songs = model.clipsInScope(scope, parsed->yesOnly);
        title = model.scopeTitle(scope, songs);
    } else if (parsed->artist) {
        if (!model.findGroup(*parsed->artist)) {
            err << "sonark-tool export-clips: no artist has the id " << *parsed->artist << "\n";
            return Host::badUse;
        }
        const ReportScope scope{ReportScope::Artist{*parsed->artist}};
        // An artist's songs come through the report scope, which takes the yes-only choice as an
        // Include value where clipsInScope takes a bool.
        songs = model.songsInScope(scope, parsed->yesOnly ? CSVReport::Include::yesOnly : CSVReport::Include::found);
        title = model.reportTitle(scope);
    } else {
        const ExportScope scope{ExportScope::Everything{}};
        songs = model.clipsInScope(scope, parsed->yesOnly);
        title = model.scopeTitle(scope, songs);
    }

    std::stop_source stop;
    // The task starts running here and gets the absolute form of the folder. It works with the
    // model and the stop source, so this function must not return before the task is ready.
    QCoro::Task<ClipExporter::Result> exporting = model.exportSongs(
        QFileInfo(parsed->folder).absoluteFilePath(), songs, title, parsed->yesOnly,
        parsed->whole ? ClipExporter::Mode::whole : ClipExporter::Mode::moment,
        parsed->layout.value_or(model.exportLayout()), parsed->csv, {}, stop.get_token());
    // Returns early with an exit code on a stop signal, and with nothing when the export finished
    // by itself.
    std::optional<int> stopped = host.runUntil([&] { return exporting.isReady(); });
    if (stopped) {
        // The find being written ends; the run says what it did.
        stop.request_stop();
        while (!exporting.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 100);
    }
    // The task is ready by now, so this only fetches the result.
    const ClipExporter::Result result = QCoro::waitFor(exporting);
    if (result.folder) out << *result.folder << "\n";
    for (const ClipExporter::Failed& failed : result.failed) out << "failed: " << failed.name << ": " << failed.reason << "\n";
    out << "exported " << result.exported.size() << ", failed " << result.failed.size() << "\n";
    // The stop's exit code wins over failed finds, but only after the summary of what was written
    // has been printed.
    if (stopped) return *stopped;
    return result.failed.isEmpty() ? Host::done : Host::failed;
}

const ToolCommand::Register registered{
    {QStringLiteral("export-clips"),
     QStringLiteral("export-clips FOLDER [--release ID | --artist ID] [--yes-only] [--whole] [--layout release|night|flat] "
                    "[--no-csv]"),
     QStringLiteral("export the finds as clip files (the moment, or --whole the file) with the CSV report"), exportClips}};

}  // namespace
}  // namespace sonark::tool
