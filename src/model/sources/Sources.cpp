// Removing a source: its rows go in one transaction, then the catalog's own
// copies of its tracks and a shared link's leftovers; the user's files are
// never touched. The index and the disk are reached off the main thread.

#include "catalog/store/TrackStore.h"
#include "foundation/MacPaths.h"
#include "foundation/Wording.h"
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/review/ReviewWrites.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace sonark {

namespace {

// What the removal's work off the main thread hands back.
struct SourceRemoval {
    IndexLinks::SourceLeftovers leftovers;
    std::exception_ptr failure;
};

QCoro::Task<void> removeSourceBody(TaskGuard guard, QPointer<AppModel> self, SourceRow source, qint64 tracksOfSource) {
    const std::shared_ptr<Index> library = self->index();
    if (!library) co_return;
    const bool link = source.kind == SourceRow::Kind::dropboxLink;
    QFuture<SourceRemoval> removing = offMain([library, id = source.id, link, folder = self->tracksCopyFolder()] {
        SourceRemoval outcome;
        if (link) {
            try {
                outcome.leftovers = library->links().sourceLeftovers(id);
            } catch (const std::exception&) {
                // What was not listed stays on disk; the rows still go.
            }
        }
        try {
            AppModel::deleteTrackCopies(folder, library->sources().removeSource(id));
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    const SourceRemoval removed = co_await guard(std::move(removing));
    AppModel& model = *self;
    if (removed.failure) {
        model.noteWriteFailure(WriteFailureKind::remove(source.name), failureCodeOf(removed.failure));
        co_return;
    }
    if (link) {
        const AppServices& services = model.services();
        services.links->forgetLink(source.id);
        services.playback->forgetThumbnails(removed.leftovers.thumbnails);
        // Kept files still played stay; the trim takes them once they are orphans.
        const auto sounds = services.playback->removeKeptSounds(removed.leftovers.soundFiles);
        // Read plans are cleared through the remote-reading port once it
        // exists; until then they stay in the data folder.
        const qint64 pictures = removed.leftovers.thumbnails.size();
        services.journal(QString::fromLatin1("link.removed"),
                         {{QString::fromLatin1("sounds"), sounds.files}, {QString::fromLatin1("pictures"), pictures}});
    }
    if (model.tracksNotAdded().contains(source.id))
        writeField(model.tracksNotAdded).modify([&](AppModel::ById<qint64>& counts) { counts.erase(source.id); });
    writeField(model.notice).set(Notice::info(AppModel::removedText(source, tracksOfSource)));
    QCoro::Task<void> reloading = model.reload();
    co_await guard(std::move(reloading));
    self->watchFolders();
}

}  // namespace

QString AppModel::tracksCopyFolder() const {
    return dataFolder.isEmpty() ? MacPaths::folder(QStringLiteral("Tracks")) : QDir(dataFolder).filePath(QStringLiteral("Tracks"));
}

QString AppModel::removedText(const SourceRow& source, qint64 tracks) {
    if (source.kind == SourceRow::Kind::dropboxLink)
        return QStringLiteral("Removed ") + source.name + QStringLiteral(". Nothing in the sender\u2019s Dropbox changed.");
    if (source.kind == SourceRow::Kind::trackFolder)
        return QStringLiteral("Removed ") + source.name + QStringLiteral(" and its ") +
               Wording::counted(tracks, QStringLiteral("track")) + QStringLiteral(" from the catalog. The masters were not touched.");
    return QStringLiteral("Removed ") + source.name + QStringLiteral(". Its files were not touched.");
}

void AppModel::deleteTrackCopies(const QString& folder, const QStringList& names) {
    // Only the store's own names in the catalog's own folder; a failed
    // deletion leaves a file the next import's sweep finds unreferenced.
    TrackStore::removeCopies(folder, names);
}

TaskHandle AppModel::removeSource(const SourceRow& source) {
    if (!index()) return {};
    const qint64 tracksOfSource =
        std::count_if(tracks().cbegin(), tracks().cend(), [&](const TrackRow& t) { return t.folderID == source.id; });
    if (source.kind == SourceRow::Kind::trackFolder) {
        // The folder's imports go with it: a queued one would add tracks no
        // removal reaches, a running one is stopped before its next file.
        jobs.modify([&](QList<Job>& queue) {
            queue.removeIf([&](const Job& job) {
                const auto* import = std::get_if<Job::ImportTracks>(&job.what);
                return import && import->request && import->request->source.id == source.id;
            });
        });
        if (runningJob() && runningJob()->isImport()) {
            const auto& request = std::get<Job::ImportTracks>(runningJob()->what).request;
            if (request && request->source.id == source.id && importCancel()) importCancel()->set();
        }
    }
    return spawnMain(this, [self = QPointer<AppModel>(this), source, tracksOfSource](TaskGuard guard) {
        return removeSourceBody(std::move(guard), self, source, tracksOfSource);
    });
}

}  // namespace sonark
