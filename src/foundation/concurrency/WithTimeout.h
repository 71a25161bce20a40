#pragma once

#include "foundation/concurrency/CallLatch.h"
#include "foundation/concurrency/CurrentStop.h"
#include "foundation/concurrency/FetchClock.h"
#include "foundation/concurrency/MainThreadCheck.h"
#include "foundation/concurrency/Threads.h"
#include "foundation/concurrency/CancelHub.h"
#include "foundation/concurrency/TaskLocal.h"
#include "foundation/concurrency/WorkBox.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace sonark {

// What the operation of a time-limited call takes along from its caller. The
// one way to carry it: TimeoutOptions::context = CallerContext::here(), on the
// caller's thread. Without it the operation starts with none of the caller's
// context (its own stop token, the call's clock or none, no task-local values).
struct CallerContext {
    // The caller's stop token: a stop request to it also stops the operation
    // (its std::stop_token and currentStop() inside it). The call itself still
    // ends only by the operation's outcome, the limit or the hub.
    std::stop_token stop;
    // The fetch clock current for the caller. Inside the operation it is
    // FetchClock::current() when the call has no clock of its own; the limit is
    // then not measured by it.
    std::shared_ptr<FetchClock> clock;
    // The caller's task-local values, such as the fetch context of a remote
    // open, bound for the operation's whole run.
    TaskLocals::Snapshot locals;

    // The calling thread's: currentStop(), FetchClock::current() and its
    // task-local values.
    static CallerContext here() { return {currentStop(), FetchClock::current(), TaskLocals::capture()}; }
};

struct TimeoutOptions {
    // Where the operation runs: the read or fetch executor, or the task pool.
    std::optional<Threads> on = std::nullopt;
    // Firing it ends the call at once with ReadFailure::cancelled().
    std::shared_ptr<CancelHub> cancel = nullptr;
    // When given, the limit is measured by this clock (time in the request
    // line does not count; see FetchClock). The operation finds it as
    // FetchClock::current().
    std::shared_ptr<FetchClock> clock = nullptr;
    // The caller's context to carry into the operation (see CallerContext).
    std::optional<CallerContext> context = std::nullopt;
};

namespace detail {

struct TimeoutCall : CallLatch {
    WorkBox box;
};

template <class T>
struct TypedTimeoutCall : TimeoutCall {
    std::optional<T> value;
};

// Hands the call to the hub, before the operation starts, so that a hub that
// already fired decides the call whatever the operation does. Answers the
// token of the stored handler, if one was stored.
std::optional<QUuid> watchHub(const TimeoutOptions& options, const std::shared_ptr<TimeoutCall>& call);

// Waits for the first of: the operation's outcome, the limit, the hub; then
// takes the handler back from the hub. Throws TimeoutError,
// ReadFailure::cancelled() or the operation's error.
void awaitTimeoutCall(double seconds, const TimeoutOptions& options, const std::shared_ptr<TimeoutCall>& call,
                      const std::optional<QUuid>& hubToken);

// Stops the operation when the caller is told to stop.
struct StopWork {
    std::stop_source work;
    void operator()() noexcept { work.request_stop(); }
};

template <class Op>
decltype(auto) invokeOperation(Op& op, std::stop_token stop) {
    if constexpr (std::is_invocable_v<Op&, std::stop_token>)
        return std::invoke(op, std::move(stop));
    else
        return std::invoke(op);
}

}  // namespace detail

// Runs `op` on a thread of the chosen pool and answers, whichever comes first:
// its value (or rethrows its error), TimeoutError (no reason) once `seconds`
// of awake time have passed, or ReadFailure::cancelled() when the hub
// fires (or had fired). The operation is never waited for after the outcome:
// it is told to stop through its std::stop_token (given to `op` when it takes
// one, and as currentStop() inside it) and may go on running; its late value
// or error is dropped. It therefore owns, or shares ownership of, everything it
// touches: capture by value or by shared pointer, never by reference.
//
// Time the machine sleeps does not count, and a limit interrupted by a sleep
// starts again in full after waking. A limit of 0 or less times out as soon as
// it is looked at, unless the operation already won. Cancelling the caller
// does not end the call. Blocks the calling thread, which must not be the Qt
// main thread. TimeoutOptions::context carries the caller's stop token,
// current fetch clock and task-local values into the operation.
template <class Op>
auto withTimeout(double seconds, TimeoutOptions options, Op op) {
    using T = std::decay_t<decltype(detail::invokeOperation(op, std::stop_token{}))>;
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    expectOffMainThread("withTimeout");

    auto call = std::make_shared<detail::TypedTimeoutCall<Stored>>();
    const auto hubToken = detail::watchHub(options, call);
    std::stop_source work;
    // Held by pointer so that operations owning move-only things can be queued.
    auto owned = std::make_shared<Op>(std::move(op));
    std::optional<std::stop_callback<detail::StopWork>> followCaller;
    if (options.context)
        followCaller.emplace(options.context->stop, detail::StopWork{work});
    std::shared_ptr<FetchClock> clock = options.clock;
    std::optional<TaskLocals::Snapshot> locals;
    if (options.context) {
        if (!clock)
            clock = options.context->clock;
        locals = options.context->locals;
    }
    poolFor(options.on).enqueue([call, owned, clock = std::move(clock), locals = std::move(locals), stop = work.get_token()] {
        std::optional<TaskLocals::Binding> localsBinding;
        if (locals)
            localsBinding.emplace(*locals);
        FetchClock::Binding clockBinding(clock);
        CurrentStopBinding stopBinding(stop);
        Op& op = *owned;
        // An error is handed over only once its handler has ended: the
        // runtime's count of an error's owners is invisible to the thread
        // checker, so an error freed by this thread's catch cleanup after the
        // caller read it would look like a race.
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                detail::invokeOperation(op, stop);
                if (call->claim()) {
                    call->value.emplace();
                    call->finish();
                }
            } else {
                Stored value = detail::invokeOperation(op, stop);
                if (call->claim()) {
                    // This branch owns the call now: a value that throws as it
                    // moves into place must still finish it, or the caller
                    // would wait for ever.
                    try {
                        call->value.emplace(std::move(value));
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    if (failure) {
                        call->finish(std::move(failure));
                        return;
                    }
                    call->finish();
                }
                // Otherwise the late value is dropped here.
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && call->claim())
            call->finish(std::move(failure));
    });
    call->box.attach(work);
    detail::awaitTimeoutCall(seconds, options, call, hubToken);
    if constexpr (!std::is_void_v<T>)
        return std::move(*call->value);
}

template <class Op>
auto withTimeout(double seconds, Op op) {
    return withTimeout(seconds, TimeoutOptions{}, std::move(op));
}

}  // namespace sonark
