#include "model/Runtime.h"

#include "foundation/concurrency/Threads.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QtGlobal>

namespace sonark {

namespace {

// A call posted to the main thread. Its address is the hand-over mark: the
// posting thread releases it after its last write, the main thread acquires
// it before running the call.
class MainCall : public QEvent {
public:
    static QEvent::Type kind() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    explicit MainCall(std::function<void()> call) : QEvent(kind()), call_(std::move(call)) {}
    void run() {
        if (call_) call_();
    }

private:
    std::function<void()> call_;
};

// Receives the posted calls on the main thread; kept for the program's life.
class MainCalls : public QObject {
public:
    bool event(QEvent* event) override {
        // Before the first read of the event, its type included.
        handOverAcquire(event);
        if (event->type() != MainCall::kind()) return QObject::event(event);
        static_cast<MainCall*>(event)->run();
        return true;
    }
};

MainCalls& mainCalls() {
    static MainCalls* const calls = [] {
        auto* made = new MainCalls;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *calls;
}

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

void postToMain(std::function<void()> call) {
    if (!QCoreApplication::instance()) return;  // the program is ending
    auto* posted = new MainCall(std::move(call));
    handOverRelease(posted);
    QCoreApplication::postEvent(&mainCalls(), posted);
}

namespace detail {

void enqueueOffMain(std::function<void()> job) { TaskThreads::shared().enqueue(std::move(job)); }

void markHandOver() { postToMain({}); }

}  // namespace detail

}  // namespace sonark
