#include "model/playback/PictureDelay.h"

#include "model/Runtime.h"
#include "model/Scheduler.h"

#include <QPointer>

namespace sonark {

namespace {

// The scheduler is held weakly: a waiting task must not keep it alive.
QCoro::Task<void> fireAfter(TaskGuard guard, std::weak_ptr<Scheduler> scheduler, double seconds,
                            std::function<void()> fire) {
    QCoro::Task<void> waiting = guard.sleep(std::move(scheduler), seconds);
    co_await std::move(waiting);
    fire();
}

}  // namespace

PictureAsk::After pictureAskAfter(QObject* owner, std::shared_ptr<Scheduler> scheduler) {
    // Held weakly here too: whoever keeps this function must not keep the
    // scheduler alive through it.
    return [owner = QPointer<QObject>(owner), scheduler = std::weak_ptr<Scheduler>(scheduler)](
               double seconds, std::function<void()> fire) {
        if (!owner) return std::shared_ptr<void>();
        const TaskHandle task = spawnMain(owner.data(), [scheduler, seconds, fire](TaskGuard guard) {
            return fireAfter(std::move(guard), scheduler, seconds, fire);
        });
        // Dropping the answer stops the wait.
        return std::shared_ptr<void>(nullptr, [task](void*) { task.cancel(); });
    };
}

}  // namespace sonark
