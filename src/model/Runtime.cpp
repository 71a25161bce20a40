#include "model/Runtime.h"

#include "foundation/concurrency/Threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

namespace sonark {

namespace {

QCoro::Task<void> runSpawned(std::shared_ptr<TaskHandle::State> state, QPointer<QObject> owner, TaskBody body) {
    TaskGuard guard(owner, state->stop.get_token());
    try {
        if (guard.alive()) co_await body(guard);
    } catch (const TaskEnded&) {
        // The owner went or the task was stopped: nothing more to do.
    } catch (const std::exception& e) {
        qWarning("sonark: a model task ended with an error: %s", e.what());
    } catch (...) {
        qWarning("sonark: a model task ended with an error");
    }
    state->finished = true;
    auto callbacks = std::move(state->whenFinished);
    for (auto& [context, callback] : callbacks)
        if (context) callback();
    auto waiters = std::move(state->waiters);
    for (auto waiting : waiters) waiting.resume();
}

}  // namespace

TaskHandle spawnMain(QObject* owner, TaskBody body) {
    auto state = std::make_shared<TaskHandle::State>();
    QPointer<QObject> weak(owner);
    // Posted to the application rather than to the owner, so that a task whose
    // owner went before it started still counts as finished.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, weak, body = std::move(body)]() mutable {
            // The task frees itself when it ends; its handle is not kept.
            runSpawned(state, weak, std::move(body));
        },
        Qt::QueuedConnection);
    return TaskHandle(std::move(state));
}

void TaskHandle::onFinished(QObject* context, std::function<void()> callback) const {
    if (state_ && !state_->finished) {
        state_->whenFinished.emplace_back(QPointer<QObject>(context), std::move(callback));
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context = QPointer<QObject>(context), callback = std::move(callback)] {
            if (context) callback();
        },
        Qt::QueuedConnection);
}

namespace detail {

void enqueueOffMain(std::function<void()> job) { TaskThreads::shared().enqueue(std::move(job)); }

void finishOnMain(std::function<void()> end) {
    if (!QCoreApplication::instance()) {
        end();
        return;
    }
    postToMain(std::move(end));
}

}  // namespace detail

}  // namespace sonark
