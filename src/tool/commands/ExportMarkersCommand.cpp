#include "core/Failure.h"
#include "exports/MarkerExport.h"
#include "model/Runtime.h"
#include "tool/FolderArgument.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QDateTime>
#include <QFileInfo>

#include <variant>

namespace sonark::tool {
namespace {

const QString markersUsage =
    QStringLiteral("usage: sonark-tool export-markers FOLDER [--release ID | --artist ID] [--yes-only]\n");

// A file's facts get this long before the video counts as not on this computer.
constexpr double kSecondsAFile = 15;

struct MarkersArgs {
    QString folder;
    std::optional<QString> release;
    std::optional<QString> artist;
    bool yesOnly = false;
};

std::optional<MarkersArgs> parse(const QStringList& args) {
    MarkersArgs parsed;
    bool scoped = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--yes-only" && !parsed.yesOnly) {
            parsed.yesOnly = true;
        } else if ((arg == u"--release" || arg == u"--artist") && hasValue && !scoped) {
            (arg == u"--release" ? parsed.release : parsed.artist) = args[++i];
            scoped = true;
        } else if (!arg.startsWith(u"--") && parsed.folder.isEmpty() && !arg.isEmpty()) {
            parsed.folder = arg;
        } else {
            return std::nullopt;
        }
    }
    if (parsed.folder.isEmpty()) return std::nullopt;
    return parsed;
}

// What the write ended with: the summary, or the system's reason.
using Outcome = std::variant<MarkerExport::Written, QString>;

// Writes the editor markers of the finds as the export sheet does: the
// scope's songs (an artist's, a release's or all), each local video's facts
// read under 15 s, then one new folder inside FOLDER, held against the
// folder watch while it is written.
int exportMarkers(const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<MarkersArgs> parsed = parse(args);
    if (!parsed) {
        err << markersUsage;
        return Host::badUse;
    }
    // A target that is not a folder is refused before anything is opened:
    // a typo must not make a new tree, nor fail every find one by one.
    if (const std::optional<QString> refusal = folderRefusal(parsed->folder)) {
        err << "sonark-tool export-markers: " << parsed->folder << ": " << *refusal << "\n";
        return Host::badUse;
    }
    Host host(out, err);
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    AppModel& model = host.model();
    if (parsed->release && !model.releaseGroup(*parsed->release)) {
        err << "sonark-tool export-markers: no release has the id " << *parsed->release << "\n";
        return Host::badUse;
    }
    if (parsed->artist && !model.findGroup(*parsed->artist)) {
        err << "sonark-tool export-markers: no artist has the id " << *parsed->artist << "\n";
        return Host::badUse;
    }

    const AppModel::MarkerFactsReader reader = [](const QString& path) {
        return MarkerExport::facts(path, kSecondsAFile);
    };
    std::stop_source stop;
    std::optional<MarkerExport::Collected> collected;
    const auto gather = [&]() -> QCoro::Task<void> {
        if (parsed->artist) {
            const ReportScope scope{ReportScope::Artist{*parsed->artist}};
            const auto include = parsed->yesOnly ? CSVReport::Include::yesOnly : CSVReport::Include::found;
            collected = co_await model.markersOf(model.songsInScope(scope, include), model.reportTitle(scope), reader, {},
                                                 stop.get_token());
        } else {
            const ExportScope scope = parsed->release ? ExportScope{ExportScope::Release{*parsed->release}}
                                                      : ExportScope{ExportScope::Everything{}};
            collected = co_await model.exportMarkers(scope, parsed->yesOnly, reader, {}, stop.get_token());
        }
    };
    QCoro::Task<void> gathering = gather();
    if (const std::optional<int> stopped = host.runUntil([&] { return gathering.isReady(); })) {
        // Stopped while the files were read: nothing is written.
        stop.request_stop();
        return *stopped;
    }

    const QString destination = QFileInfo(parsed->folder).absoluteFilePath();
    const double today = double(QDateTime::currentSecsSinceEpoch());
    model.takeExportHold();
    QFuture<Outcome> writing = offMain([event = collected->event, sources = collected->sources, destination, today]() -> Outcome {
        try {
            return MarkerExport::write(event, sources, destination, today);
        } catch (const Failure& failure) {
            return QString::fromStdString(failure.userText());
        }
    });
    // The write is not stopped half-way: it ends, and its outcome is said.
    const std::optional<int> stopped = host.runUntil([&] { return writing.isFinished(); });
    model.endExportHold();
    if (!writing.isFinished()) writing.waitForFinished();
    const Outcome outcome = writing.result();
    if (const QString* reason = std::get_if<QString>(&outcome)) {
        err << "problem: Couldn't write the markers: " << *reason << "\n";
        return Host::failed;
    }
    const MarkerExport::Written& written = std::get<MarkerExport::Written>(outcome);
    out << MarkerExport::markedText(written) << "\n";
    if (written.left > 0) out << MarkerExport::markerNoteText(written.left) << "\n";
    out << written.folder << "\n";
    return stopped.value_or(Host::done);
}

const ToolCommand::Register registered{
    {QStringLiteral("export-markers"), QStringLiteral("export-markers FOLDER [--release ID | --artist ID] [--yes-only]"),
     QStringLiteral("write editor markers (FCPXML, xmeml, EDL, CSV) of the finds into a new folder inside FOLDER"),
     exportMarkers}};

}  // namespace
}  // namespace sonark::tool
