// Trying unread videos again at the user's word: they go back in the queue
// as if they had never been tried, then a scan with the reason retry reads
// them.

#include "index/IndexRetries.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"

namespace sonark {

namespace {

QCoro::Task<void> reloadThenRetry(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->enqueue(Job::scan(), ScanAsk::retry);
}

}  // namespace

void AppModel::retryFailedVideos(QStringList ids) {
    const std::shared_ptr<Index> opened = index();
    if (!opened) return;
    try {
        // One transaction under the connection's lock: a running scan cannot
        // interleave its own writes with the reset.
        IndexRetries::retryVideos(*opened, ids);
    } catch (const std::exception& failure) {
        noteWriteFailure(WriteFailureKind::queue(), failure);
        return;
    }
    spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) { return reloadThenRetry(std::move(guard), self); });
}

}  // namespace sonark
