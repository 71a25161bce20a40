#include "scan/EngineTasks.h"

#include "foundation/concurrency/Threads.h"

#include <utility>

namespace sonark {

EngineTasks::~EngineTasks() {
    stop_.request_stop();
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return running_ == 0; });
}

void EngineTasks::post(std::function<void(std::stop_token)> job) {
    {
        std::lock_guard guard(lock_);
        running_ += 1;
    }
    auto run = [this, job = std::move(job), stop = stop_.get_token()] {
        try {
            job(stop);
        } catch (...) {
            // A control's pool work never takes the pool thread down.
        }
        std::lock_guard guard(lock_);
        running_ -= 1;
        idle_.notify_all();
    };
    try {
        TaskThreads::shared().enqueue(std::move(run));
    } catch (...) {
        // No thread to be had: the job never runs, and nobody waits for it.
        std::lock_guard guard(lock_);
        running_ -= 1;
        idle_.notify_all();
    }
}

qint64 EngineTasks::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

}  // namespace sonark
