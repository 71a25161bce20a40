// The one-instance check and the restore of a safety copy.

#include "foundation/MacPaths.h"
#include "model/AppModel.h"
#include "results/DisplayTexts.h"

#include <QFileInfo>

namespace sonark {

namespace {

// Another copy was brought forward: this one quits shortly after. The
// scheduler is held weakly: its going (the program ending) ends the wait.
QCoro::Task<void> quitAfterWait(TaskGuard guard, QPointer<AppModel> self, std::weak_ptr<Scheduler> scheduler) {
    QCoro::Task<void> waiting = guard.sleep(std::move(scheduler), AppModel::otherCopyQuitDelay);
    co_await std::move(waiting);
    // The model may have gone during the wait, and quitProgram may be unset.
    if (self && self->quitProgram) self->quitProgram();
}

// The copy and the path are held by value, because the coroutine goes on after restoreFrom has
// returned.
QCoro::Task<void> restoreThenStart(TaskGuard guard, QPointer<AppModel> self, IndexSafety::Backup copy, QString path) {
    QString setAside;
    bool restored = false;
    try {
        QFuture<QString> restoring = offMain([copy, path] { return IndexSafety::restore(copy, path); });
        setAside = co_await restoring;
        restored = true;
    } catch (const std::exception& error) {
        if (self) self->noteRestoreFailure(error);
    }
    // After a failure loadProblem is still set with its backup, so the restore can be asked for
    // again.
    if (!restored || !self) co_return;
    // The old problem is cleared before start runs; the other way round, a problem that start has
    // just found would be wiped.
    self->noteRestored(copy, setAside);
    QCoro::Task<void> starting = self->start();
    co_await guard(std::move(starting));
}

}  // namespace

bool AppModel::noteAlreadyOpen() {
    // start runs again after a restore, when the lock from the first start is still held.
    if (instanceLock) return false;
    const QString folder = dataFolder.isEmpty() ? MacPaths::base() : dataFolder;
    const InstanceLock::Outcome outcome = services_.lockInstance(folder);
    if (const auto* acquired = std::get_if<InstanceLock::Acquired>(&outcome)) {
        instanceLock = acquired->lock;
        return false;
    }
    // A lock that could not be tried does not keep the library shut: start goes on, and
    // instanceLock stays empty, so a later start tries again.
    if (const auto* failed = std::get_if<InstanceLock::Failed>(&outcome)) {
        services_.journal(QStringLiteral("app.lockFailed"), {{QStringLiteral("errno"), failed->error}});
        return false;
    }
    services_.journal(QStringLiteral("app.alreadyOpen"), {});
    // The quit is planned only if the other copy came forward. Otherwise this one stays open and
    // shows the problem set below.
    if (activateOtherCopy && activateOtherCopy())
        spawnMain(this, [self = QPointer<AppModel>(this),
                         scheduler = std::weak_ptr<Scheduler>(services_.scheduler)](TaskGuard guard) {
            return quitAfterWait(std::move(guard), self, scheduler);
        });
    loadProblem.set(LoadProblem::alreadyOpen());
    return true;
}

TaskHandle AppModel::restoreCopy() {
    // Without a problem or a copy the handle is empty and no task starts.
    if (!loadProblem() || !loadProblem()->backup) return {};
    return restoreFrom(*loadProblem()->backup);
}

TaskHandle AppModel::restoreFrom(const IndexSafety::Backup& copy) {
    // The copy is captured by value: restoreCopy passes a reference into loadProblem, which
    // noteRestored clears while the task still runs.
    return spawnMain(this, [self = QPointer<AppModel>(this), copy, path = indexPath()](TaskGuard guard) {
        return restoreThenStart(std::move(guard), self, copy, path);
    });
}

void AppModel::noteRestoreFailure(const std::exception& error) {
    notice.set(Notice::problem(QStringLiteral("Couldn\u2019t restore the copy: ") + QString::fromUtf8(error.what())));
}

void AppModel::noteRestored(const IndexSafety::Backup& copy, const QString& setAside) {
    loadProblem.set(std::nullopt);
    loadError.set(std::nullopt);
    notice.set(Notice::info(QStringLiteral("Restored the copy from ") + dateTimeText(copy.made) +
                            QStringLiteral(". The index from before is kept in ") + QFileInfo(setAside).fileName() +
                            QStringLiteral(" in Sonark\u2019s data folder.")));
}

}  // namespace sonark
