// A drop or paste becomes the model's ordinary adds: audio files are imported
// as tracks, folders of tracks become track sources and folders of videos
// footage sources. Broad folders (home, a whole drive) are asked about first.

#include "model/AppModel.h"

namespace sonark {

namespace {

QCoro::Task<void> addDroppedBody(TaskGuard guard, QPointer<AppModel> self, QStringList paths,
                                 std::optional<AppModel::FolderKind> kind) {
    // Existence checks and folder counts read the disk.
    QFuture<AppModel::Dropped> sorting = offMain([paths, kind] { return AppModel::sortDropped(paths, kind); });
    const AppModel::Dropped dropped = co_await guard(std::move(sorting));
    if (!dropped.audioFiles.isEmpty()) self->addTrackFiles(dropped.audioFiles);
    // A declined question skips only its own list.
    if (!dropped.trackFolders.isEmpty()) {
        QCoro::Task<bool> asking = self->confirmBroad(dropped.trackFolders, QStringLiteral("audio file"), FolderWalker::Kind::audio);
        const bool yes = co_await guard(std::move(asking));
        if (yes) self->addTrackFolders(dropped.trackFolders, true);
    }
    if (!dropped.footageFolders.isEmpty()) {
        QCoro::Task<bool> asking = self->confirmBroad(dropped.footageFolders, QStringLiteral("video"), FolderWalker::Kind::video);
        const bool yes = co_await guard(std::move(asking));
        if (yes) self->addFootageFolders(dropped.footageFolders);
    }
}

}  // namespace

TaskHandle AppModel::addDropped(QStringList paths, std::optional<FolderKind> kind) {
    return spawnMain(this, [self = QPointer<AppModel>(this), paths = std::move(paths), kind](TaskGuard guard) {
        return addDroppedBody(std::move(guard), self, paths, kind);
    });
}

}  // namespace sonark
