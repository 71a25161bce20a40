/*
 * Runs one body on several threads, joins them all, then rethrows the first exception caught.
 */
#include "foundation/concurrency/Lanes.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sonark {

void runLanes(qint64 lanes, const std::function<void()>& body) {
    if (lanes <= 1) {
        body();
        return;
    }
    std::mutex lock;  // guards `first` only
    std::exception_ptr first;
    {
        // Leaving this scope joins every thread, so `first` can be read afterwards without the
        // lock.
        std::vector<std::jthread> threads;
        threads.reserve(std::size_t(lanes));
        for (qint64 i = 0; i < lanes; ++i)
            threads.emplace_back([&] {
                // An exception escaping a thread's function would terminate the program.
                try {
                    body();
                } catch (...) {
                    std::lock_guard guard(lock);
                    if (!first)
                        first = std::current_exception();
                }
            });
    }
    if (first)
        std::rethrow_exception(first);
}

}  // namespace sonark
