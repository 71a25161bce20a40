/*
 * Provides a delayed call that its holder can cancel: a main-thread task sleeps on the scheduler,
 * then runs the callback.
 */
#include "model/PictureDelay.h"

#include "model/Runtime.h"
#include "model/Scheduler.h"

#include <QPointer>

namespace sonark {

namespace {

QCoro::Task<void> fireAfter(TaskGuard guard, std::shared_ptr<Scheduler> scheduler, double seconds,
                            std::function<void()> fire) {
    co_await guard.sleep(*scheduler, seconds);
    fire();
}

}  // namespace

// The returned pointer holds null but still owns its deleter, which runs when the last copy goes.
// If the owner is already gone, nothing is started and fire is never called.
PictureAsk::After pictureAskAfter(QObject* owner, std::shared_ptr<Scheduler> scheduler) {
    return [owner = QPointer<QObject>(owner), scheduler](double seconds, std::function<void()> fire) {
        if (!owner) return std::shared_ptr<void>();
        const TaskHandle task = spawnMain(owner.data(), [scheduler, seconds, fire](TaskGuard guard) {
            return fireAfter(std::move(guard), scheduler, seconds, fire);
        });
        // Dropping the answer stops the wait.
        return std::shared_ptr<void>(nullptr, [task](void*) { task.cancel(); });
    };
}

}  // namespace sonark
