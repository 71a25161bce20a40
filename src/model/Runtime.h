#pragma once

// How the app model runs asynchronous work: coroutines on the Qt main thread
// (QCoro tasks), blocking work handed to the task pool and awaited as a
// QFuture, and the check after every await that ends a task whose owner is gone
// or that was asked to stop.

#include "foundation/concurrency/HandOver.h"
#include "foundation/concurrency/MainCalls.h"
#include "foundation/concurrency/ThreadPool.h"
#include "model/Scheduler.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

namespace sonark {

// Raised inside a task by the check after an await when its owner is gone or
// its stop was asked; the task ends there, quietly.
class TaskEnded : public std::exception {
public:
    const char* what() const noexcept override { return "task ended"; }
};

// A task started by spawnMain. Dropping the handle does not end the task;
// cancel() asks it to stop at its next await. Two handles are equal when they
// name the same task.
class TaskHandle {
public:
    struct State {
        std::stop_source stop;
        bool finished = false;
        std::vector<std::coroutine_handle<>> waiters;
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> whenFinished;
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void cancel() const {
        if (state_) state_->stop.request_stop();
    }
    bool isFinished() const { return !state_ || state_->finished; }
    bool isCancelled() const { return state_ && state_->stop.stop_requested(); }

    // Awaited (on the main thread): resumes once the task has ended, however
    // it ended.
    class Finished {
    public:
        explicit Finished(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return !state_ || state_->finished; }
        void await_suspend(std::coroutine_handle<> waiting) { state_->waiters.push_back(waiting); }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<State> state_;
    };
    Finished finished() const { return Finished(state_); }

    // Calls `callback` once, on the main thread, when the task has ended,
    // however it ended (done, thrown, stopped, or its owner went first): a
    // view re-enables its control without a coroutine of its own. Not called
    // when `context` is gone by then. Registered after the end, the call is
    // posted. Call on the main thread.
    void onFinished(QObject* context, std::function<void()> callback) const;

    bool operator==(const TaskHandle& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<State> state_;
};

// What a task body is given: the owner it works for (held weakly) and its stop
// token. Every await in a body goes through it, so that the body goes on only
// while the owner exists and no stop was asked:
//     auto rows = co_await guard(offMain([index] { return index->read(); }));
//     co_await guard.sleep(scheduler, 4);   // a stop ends the task here
//
// With GCC 12, write a body as a coroutine function that takes what it needs
// as parameters, and let the lambda handed to spawnMain only call it: that
// compiler mishandles the captures of a lambda that is itself a coroutine (a
// capture destroyed twice), temporaries built inside a co_await expression,
// and QStringLiteral in a coroutine body. Name a future before awaiting it.
class TaskGuard {
public:
    TaskGuard(QPointer<QObject> owner, std::stop_token stop) : owner_(std::move(owner)), stop_(std::move(stop)) {}

    bool alive() const { return !owner_.isNull() && !stop_.stop_requested(); }
    // Throws TaskEnded unless alive().
    void check() const {
        if (!alive()) throw TaskEnded();
    }
    const std::stop_token& stop() const { return stop_; }
    QObject* owner() const { return owner_.data(); }

    // Awaits the future, then checks; an exception of the work arrives as
    // itself.
    template <class T>
    QCoro::Task<T> operator()(QFuture<T> future) const {
        check();
        if constexpr (std::is_void_v<T>) {
            co_await future;
            check();
        } else {
            T value = co_await future;
            check();
            co_return value;
        }
    }

    // Awaits another task of the model, then checks.
    template <class T>
    QCoro::Task<T> operator()(QCoro::Task<T>&& task) const {
        check();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            check();
        } else {
            T value = co_await std::move(task);
            check();
            co_return value;
        }
    }

    // Sleeps on the scheduler, ended early by the task's stop; a sleep that
    // did not run its full time (stopped, or its scheduler went) ends the task.
    QCoro::Task<void> sleep(Scheduler& scheduler, double seconds) const {
        check();
        // Not "if (!co_await ...)": GCC 12 loses the awaiter of a co_await
        // inside a condition.
        const bool passed = co_await scheduler.sleep(seconds, stop_);
        if (!passed) throw TaskEnded();
        check();
    }

    // The same on a scheduler held weakly: a task never keeps its scheduler
    // alive, so the scheduler's going ends the sleep (and the task) rather
    // than the two holding each other past the program's end. A scheduler
    // already gone ends the task. Not a coroutine itself: in an optimised
    // GCC 12 build a coroutine holding the weak share in its frame released it
    // twice when the task ended by a stop, and the program crashed.
    QCoro::Task<void> sleep(const std::weak_ptr<Scheduler>& scheduler, double seconds) const {
        check();
        const std::shared_ptr<Scheduler> held = scheduler.lock();
        if (!held) throw TaskEnded();
        // The sleep is under way once this returns (tasks start eagerly);
        // only then is the share let go.
        return sleep(*held, seconds);
    }

private:
    QPointer<QObject> owner_;
    std::stop_token stop_;
};

using TaskBody = std::function<QCoro::Task<void>(TaskGuard)>;

// Starts a task on the main thread for `owner`: the body is posted, so it runs
// after the caller has returned, and not at all when the owner is gone by
// then. The body is kept alive until it ends. A TaskEnded ends it quietly; any
// other exception that escapes a body is a fault of that body and is only
// logged. Call on the main thread.
TaskHandle spawnMain(QObject* owner, TaskBody body);

namespace detail {
// Queues a job on the task pool (blocking work).
void enqueueOffMain(std::function<void()> job);

// In a ThreadSanitizer build, the work's future is ended on the main thread:
// `end` (its error, if any, then its finish) is posted there as a marked call
// (postToMain). Qt orders a future's state with locks and counts of its own
// that the sanitizer cannot see. Ended on the pool, a task that found the
// future already done (an await that did not suspend; an error also cancels
// the future at once, which an await takes as done) read the result or the
// error before the main thread had taken the work's mark, and the pool,
// letting go of the promise after the awaiting side, freed Qt's state where
// the main thread had last read it: both looked like races. Ended on the main
// thread, every read and free of the state comes after the mark. In that
// build the main thread must therefore not block on such a future
// (waitForFinished): only its event loop ends it. With no application left,
// `end` runs here.
void finishOnMain(std::function<void()> end);

// Hands `work` to `enqueue` as a job and answers its outcome as a QFuture.
template <class Work, class Enqueue>
auto futureOf(Work work, Enqueue enqueue) -> QFuture<std::invoke_result_t<Work&>> {
    using T = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    enqueue([promise, work = std::move(work)]() mutable {
        // The error is handed over after its handler ends (see withTimeout).
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            failure = std::current_exception();
        }
        auto end = [promise = std::move(promise), failure = std::move(failure)] {
            if (failure) promise->setException(failure);
            promise->finish();
        };
        if constexpr (handOverMarked)
            finishOnMain(std::move(end));
        else
            end();
    });
    return future;
}
}  // namespace detail

// Runs `work` on the task pool and answers its outcome as a QFuture, to be
// awaited on the main thread; an exception of the work is carried and rethrown
// by the await as itself. The work owns what it touches (capture by value).
template <class Work>
auto offMain(Work work) -> QFuture<std::invoke_result_t<Work&>> {
    return detail::futureOf(std::move(work), [](std::function<void()> job) { detail::enqueueOffMain(std::move(job)); });
}

// The same on a pool of the caller's (work that must not share the task
// pool's threads or their priority).
template <class Work>
auto offMain(ThreadPool& pool, Work work) -> QFuture<std::invoke_result_t<Work&>> {
    return detail::futureOf(std::move(work), [&pool](std::function<void()> job) { pool.enqueue(std::move(job)); });
}

}  // namespace sonark
