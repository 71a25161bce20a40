// Removing a source: its rows go in one transaction, then the catalog's own
// copies of its tracks and a shared link's leftovers; the user's files are
// never touched.

#include "foundation/MacPaths.h"
#include "foundation/Wording.h"
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"

#include <QDir>
#include <QFile>

namespace sonark {

namespace {

QCoro::Task<void> reloadAfterRemoval(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    if (self) self->watchFolders();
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

void AppModel::deleteTrackCopies(const QStringList& names) const {
    // Only plain entries of the catalog's own folder; a failed deletion leaves
    // a file the next import's sweep finds unreferenced.
    const QDir folder(tracksCopyFolder());
    for (const QString& name : names)
        if (!name.isEmpty() && !name.contains(u'/')) QFile::remove(folder.filePath(name));
}

bool AppModel::removeSource(const SourceRow& source) {
    if (!index()) return false;
    const qint64 tracksOfSource =
        std::count_if(tracks().cbegin(), tracks().cend(), [&](const TrackRow& t) { return t.folderID == source.id; });
    IndexLinks::SourceLeftovers leftovers;
    if (source.kind == SourceRow::Kind::dropboxLink) {
        try {
            leftovers = index()->links().sourceLeftovers(source.id);
        } catch (const std::exception&) {
            // What was not listed stays on disk; the rows still go.
        }
    }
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
    QStringList copies;
    try {
        copies = index()->sources().removeSource(source.id);
    } catch (const std::exception& failure) {
        noteWriteFailure(WriteFailureKind::remove(source.name), failure);
        return false;
    }
    deleteTrackCopies(copies);
    if (source.kind == SourceRow::Kind::dropboxLink) {
        services_.links->forgetLink(source.id);
        services_.playback->forgetThumbnails(leftovers.thumbnails);
        // Kept files still played stay; the trim takes them once they are orphans.
        const auto sounds = services_.playback->removeKeptSounds(leftovers.soundFiles);
        // Read plans are cleared through the remote-reading port once it
        // exists; until then they stay in the data folder.
        services_.journal(QStringLiteral("link.removed"), {{QStringLiteral("sounds"), sounds.files},
                                                          {QStringLiteral("pictures"), qint64(leftovers.thumbnails.size())}});
    }
    if (tracksNotAdded().contains(source.id))
        tracksNotAdded.modify([&](ById<qint64>& counts) { counts.erase(source.id); });
    notice.set(Notice::info(removedText(source, tracksOfSource)));
    spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) { return reloadAfterRemoval(std::move(guard), self); });
    return true;
}

}  // namespace sonark
