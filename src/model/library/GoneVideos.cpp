// Videos deleted or moved between two runs: marked missing once per start,
// forgotten after 30 days unless the user made something of them. Folders that
// cannot be reached are left alone, so an unplugged drive's videos are never
// taken for deleted.

#include "index/IndexQueue.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"

#include <QDir>

namespace sonark {

QList<SourceRow> AppModel::markGoneVideos(Index& index, const QList<SourceRow>& folders, double now) {
    QList<SourceRow> lost;
    for (const SourceRow& folder : folders) {
        try {
            // markGoneFiles leaves a root that is not there untouched.
            if (index.queue().markGoneFiles(folder.id, QDir::cleanPath(folder.path)) > 0) lost << folder;
        } catch (const std::exception&) {
            // Rolled back by the index; the other folders are still looked at.
        }
    }
    try {
        index.queue().purgeGone(now, goneForgetAge);
    } catch (const std::exception&) {
        // Forgetting waits for the next start.
    }
    return lost;
}

namespace {

QList<SourceRow> footageFolders(const QList<SourceRow>& sources) {
    QList<SourceRow> folders;
    for (const SourceRow& source : sources)
        if (source.enabled && source.kind == SourceRow::Kind::videoFolder) folders << source;
    return folders;
}

}  // namespace

QCoro::Task<void> AppModel::rewalkLostFolders() {
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    QPointer<AppModel> self(this);
    QFuture<QList<SourceRow>> marking = offMain([opened, folders = footageFolders(sources())] {
        return markGoneVideos(*opened, folders, opened->now());
    });
    const QList<SourceRow> lost = co_await marking;
    if (lost.isEmpty() || !self) co_return;
    // Listing the folders again comes with the listing pass; the reload shows
    // what went missing.
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
}

}  // namespace sonark
