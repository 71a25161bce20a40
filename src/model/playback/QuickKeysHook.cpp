// The start-up's quick content keys: filled off the main thread on threads of
// low priority, so that hashing and sound checks yield to the screens and to
// a scan; a reload shows the copies they tied together.

#include "model/playback/QuickKeysHook.h"

#include "copies/QuickKeys.h"
#include "foundation/concurrency/KeyedGate.h"
#include "foundation/concurrency/ThreadPool.h"
#include "model/AppModel.h"
#include "model/Runtime.h"

namespace sonark {

namespace {

// Background work that may wait: a few threads at a lower scheduling priority.
ThreadPool& lowPriorityThreads() {
    static ThreadPool pool(ThreadPool::Options{QStringLiteral("utility"), 2, 10, 60});
    return pool;
}

QFuture<qint64> fillOffMain(std::shared_ptr<Index> index, std::shared_ptr<KeyedGate> gate, std::stop_token stop) {
    // Never throws; a zero leaves the model as it is.
    return offMain(lowPriorityThreads(), [index = std::move(index), gate = std::move(gate), stop = std::move(stop)] {
        return QuickKeys::fillQuickKeys(*index, *gate, stop);
    });
}

QCoro::Task<void> quickKeysOf(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> filling = self->fillQuickKeysNow(std::move(guard));
    co_await std::move(filling);
}

}  // namespace

ScanEngine::RecordingOf exactCopiesRecording(std::shared_ptr<KeyedGate> gate) {
    return [gate = std::move(gate)](Index& index, const QString& videoID, const QList<QByteArray>& windows,
                                    std::stop_token stop) {
        return QuickKeys::recordingOfVideo(videoID, index, *gate, windows, std::move(stop));
    };
}

void AppModel::fillMissingQuickKeys() {
    QPointer<AppModel> self(this);
    quickKeysTask = spawnMain(this, [self](TaskGuard guard) { return quickKeysOf(std::move(guard), self); });
}

QCoro::Task<void> AppModel::fillQuickKeysNow(TaskGuard guard) {
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    QFuture<qint64> filling = fillOffMain(opened, services_.quickKeyGate, guard.stop());
    const qint64 computed = co_await guard(std::move(filling));
    if (computed == 0) co_return;
    QCoro::Task<void> reloading = reload();
    co_await guard(std::move(reloading));
}

}  // namespace sonark
