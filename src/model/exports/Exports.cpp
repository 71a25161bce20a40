// Exports from the model: saving a report, exporting clips with a report
// beside them, the notes those read, and the export hold. The files are
// written off the main thread; the model only gathers the inputs and tells
// the outcome.

#include "core/Naming.h"
#include "core/SongTitle.h"
#include "exports/ExportNames.h"
#include "foundation/SettingsStore.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexTags.h"
#include "model/AppModel.h"
#include "model/exports/ExportSheetCalls.h"
#include "model/Runtime.h"

#include <QDateTime>
#include <QDir>

namespace sonark {

namespace {

// Today's calendar time: the library's clock when it is open.
double exportNow(const AppModel& model) {
    return model.index() ? model.index()->now() : double(QDateTime::currentSecsSinceEpoch());
}

// The outcome of writing a report off the main thread: none when written,
// else the reason.
std::optional<QString> writeReport(const CSVReport::Inputs& inputs, const QString& path) {
    try {
        CSVReport::write(inputs, path);
        return std::nullopt;
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
}

QString exportFolderName(double now) { return QStringLiteral("Sonark Export ") + ClipExporter::dayString(now); }

// The export run's lookups by find key, and its report's name; made on the
// main thread from the model's values.
struct ExportPlan {
    ClipExporter::Request request;
    CSVReport::Inputs report;
    QString reportName;
};

ExportPlan planExport(const AppModel& model, const QList<SongGroup>& songs, const ReportNotes& notes, double now,
                      const QString& title, bool onlyYes) {
    QHash<QString, QString> titles;
    QHash<QString, QString> releaseLines;
    QHash<QString, QString> nights;
    ExportPlan plan;
    for (const SongGroup& song : songs)
        for (const Clip& clip : song.clips) {
            const QString key = clip.id();
            plan.request.finds.append(clip);
            titles.insert(key, song.title);
            const std::optional<ReleaseGroup> release = model.releaseOfClip(clip);
            releaseLines.insert(key, release ? release->title() : QString());
            nights.insert(key, CSVReport::nightText(clip, notes.sourceNames));
        }
    plan.request.title = [titles](const Clip& clip) {
        const auto found = titles.constFind(clip.id());
        if (found != titles.cend()) return *found;
        return stripVersionSuffixes(Naming::bareTitle(clip.title, clip.artist));
    };
    plan.request.release = [releaseLines](const Clip& clip) { return releaseLines.value(clip.id()); };
    plan.request.night = [nights](const Clip& clip) { return nights.value(clip.id()); };

    plan.report.groups = songs;
    plan.report.releaseOfTrack = model.releasesLookup().releaseOfTrack;
    plan.report.sourceNames = notes.sourceNames;
    plan.report.findNotes = notes.notes;
    plan.reportName = CSVReport::fileName(title, onlyYes ? std::optional(CSVReport::Include::yesOnly) : std::nullopt, now);
    return plan;
}

// "allowICloudDownloads" as a Boolean; a missing key counts as false.
bool iCloudAllowed(const SettingsStore& settings) {
    const std::optional<SettingValue> allowed = settings.value(QStringLiteral("allowICloudDownloads"));
    const bool* on = allowed ? std::get_if<bool>(&*allowed) : nullptr;
    return on && *on;
}

// Every find fails with the reason: an exporter that broke its promise never
// to fail as a whole still leaves a result the user can read.
ClipExporter::Result allFailed(const ClipExporter::Request& request, const QString& reason) {
    ClipExporter::Result result;
    result.folder = request.folder;
    for (const Clip& clip : request.finds) result.failed.append({clip.fileName, reason});
    return result;
}

}  // namespace

QString AppModel::savedReportText(qsizetype clips, const QString& title, CSVReport::Include include) {
    return QStringLiteral("Saved ") + Wording::counted(clips, QStringLiteral("clip")) + QStringLiteral(" for ") + title +
           QStringLiteral(" (") + CSVReport::shortWord(include) +
           QStringLiteral("). Search and filters were not applied.");
}

QString AppModel::reportFailedText(const QString& reason) {
    return QStringLiteral("Couldn't save the report: ") + reason;
}

QCoro::Task<ReportNotes> AppModel::notesForGroups(QList<SongGroup> groups) {
    ReportNotes out;
    out.sourceNames = ExportSheetCalls::sourceNames(*this);
    QList<Clip> finds;
    for (const SongGroup& song : groups)
        for (const Clip& clip : song.clips) finds.append(clip);
    QCoro::Task<QHash<QString, FindNotes>> reading = findNotes(std::move(finds));
    out.notes = co_await std::move(reading);
    co_return out;
}

QCoro::Task<bool> AppModel::saveReport(QList<SongGroup> groups, QString title, CSVReport::Include include, QString path) {
    const QPointer<AppModel> self(this);
    QCoro::Task<ReportNotes> loading = notesForGroups(groups);
    ReportNotes notes = co_await std::move(loading);
    if (!self) co_return false;
    CSVReport::Inputs inputs;
    inputs.groups = groups;
    inputs.releaseOfTrack = releasesLookup().releaseOfTrack;
    inputs.sourceNames = std::move(notes.sourceNames);
    inputs.findNotes = std::move(notes.notes);
    const qsizetype rows = CSVReport::rowCount(inputs);
    QFuture<std::optional<QString>> writing = offMain([inputs = std::move(inputs), path] { return writeReport(inputs, path); });
    const std::optional<QString> failure = co_await writing;
    if (!self) co_return !failure;
    notice.set(failure ? Notice::problem(reportFailedText(*failure)) : Notice::info(savedReportText(rows, title, include)));
    co_return !failure;
}

namespace {

// The settle after the last hold: folder changes the export caused are
// handled once, 4 s after it ended, unless another export began meanwhile.
QCoro::Task<void> settleExportHold(TaskGuard guard, QPointer<AppModel> self) {
    co_await guard.sleep(self->scheduler(), AppModel::exportSettleSeconds);
    if (!self || self->exportHold != 0) co_return;
    self->exportSettling = false;
    const QSet<QString> held = std::exchange(self->heldChanges, {});
    if (!held.isEmpty()) self->foldersChanged(held);
}

}  // namespace

void AppModel::takeExportHold() {
    ++exportHold;
    // Settling starts again at the next release.
    if (exportSettle) exportSettle->cancel();
    exportSettle.reset();
}

void AppModel::endExportHold() {
    if (exportHold == 0) return;
    if (--exportHold > 0) return;
    exportSettling = true;
    // One settle at a time: a release that follows a new hold starts the 4 s
    // again, so held changes are never handled while an export still writes.
    if (exportSettle) exportSettle->cancel();
    exportSettle = spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) {
        return settleExportHold(std::move(guard), self);
    });
}

QCoro::Task<ClipExporter::Result> AppModel::exportClips(QString picked, ExportScope scope, bool onlyYes,
                                                        ClipExporter::Mode mode, ClipExporter::Layout layout,
                                                        bool withCSV, std::function<void(qint64, qint64)> progress) {
    QList<SongGroup> songs = clipsInScope(scope, onlyYes);
    QString title = scopeTitle(scope, songs);
    return exportSongs(std::move(picked), std::move(songs), std::move(title), onlyYes, mode, layout, withCSV,
                       std::move(progress), {});
}

QCoro::Task<ClipExporter::Result> AppModel::exportSongs(QString picked, QList<SongGroup> songs, QString title,
                                                        bool onlyYes, ClipExporter::Mode mode,
                                                        ClipExporter::Layout layout, bool withCSV,
                                                        std::function<void(qint64, qint64)> progress,
                                                        std::stop_token stop) {
    const QPointer<AppModel> self(this);
    const double now = exportNow(*this);
    QFuture<QString> naming = offMain([name = exportFolderName(now), picked] { return ClipExporter::uniqueURL(name, picked); });
    const QString folder = co_await naming;
    if (!self) co_return ClipExporter::Result{};

    QCoro::Task<ReportNotes> loading = notesForGroups(songs);
    const ReportNotes notes = co_await std::move(loading);
    if (!self) co_return ClipExporter::Result{};

    ExportPlan plan = planExport(*this, songs, notes, now, title, onlyYes);
    plan.request.folder = folder;
    plan.request.stop = stop;
    plan.request.mode = mode;
    plan.request.layout = layout;
    plan.request.allowNetwork = iCloudAllowed(*services_.settings);
    if (progress)
        plan.request.progress = [self, progress](qint64 done, qint64 total) {
            postToMain([self, progress, done, total] {
                if (self) progress(done, total);
            });
        };

    takeExportHold();
    QFuture<ClipExporter::Result> exporting =
        offMain([exporter = services_.clipExporter, plan = std::move(plan), withCSV]() {
            ClipExporter::Result result;
            try {
                result = exporter->exportClips(plan.request);
            } catch (const std::exception& e) {
                result = allFailed(plan.request, QString::fromStdString(e.what()));
            }
            if (withCSV) {
                // Said as a failure of the run: a report silently missing
                // would be taken for one that is there.
                if (const std::optional<QString> reason =
                        writeReport(plan.report, appendPath(plan.request.folder, plan.reportName)))
                    result.failed.append({plan.reportName, *reason});
            }
            return result;
        });
    ClipExporter::Result result = co_await exporting;
    if (self) endExportHold();
    co_return result;
}

}  // namespace sonark
