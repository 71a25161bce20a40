// Trying unread videos again at the user's word: they go back in the queue
// as if they had never been tried, then a scan with the reason retry reads
// them.

#include "index/IndexRetries.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"

namespace sonark {

namespace {

QCoro::Task<void> retryBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened, QStringList ids) {
    // One transaction under the connection's lock: a running scan cannot
    // interleave its own writes with the reset.
    QFuture<int> resetting = offMain([opened, ids]() -> int {
        try {
            IndexRetries::retryVideos(*opened, ids);
            return 0;
        } catch (const std::exception& failure) {
            return writeFailureCode(failure);
        }
    });
    const int failed = co_await guard(std::move(resetting));
    if (failed != 0) {
        self->noteWriteFailure(WriteFailureKind::queue(), failed);
        co_return;
    }
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->enqueue(Job::scan(), ScanAsk::retry);
}

}  // namespace

std::optional<TaskHandle> AppModel::retryFailedVideos(QStringList ids) {
    const std::shared_ptr<Index> opened = index();
    if (!opened) return std::nullopt;
    return spawnMain(this, [self = QPointer<AppModel>(this), opened, ids](TaskGuard guard) {
        return retryBody(std::move(guard), self, opened, ids);
    });
}

}  // namespace sonark
