#pragma once

#include "foundation/concurrency/ThreadPool.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace sonark {

// The heavy executor: the CPU-bound work of imports and the byte-order heal
// (a track's speed, stretch and pitch copies and its probes), kept apart from
// the read and task executors so it never holds up reading.
ThreadPool& heavyThreads();

// Runs `job` on the heavy executor and waits for its value (or its exception,
// passed on). The caller's thread only waits; jobs of several callers run side
// by side.
template <class Job>
auto offPool(Job job) -> std::invoke_result_t<Job&> {
    using T = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> value = promise->get_future();
    heavyThreads().enqueue([promise, job = std::move(job)]() mutable {
        // The error is handed over after its handler ends (see withTimeout).
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                job();
                promise->set_value();
            } else {
                promise->set_value(job());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) promise->set_exception(std::move(failure));
    });
    return value.get();
}

}  // namespace sonark
