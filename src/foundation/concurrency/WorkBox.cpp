/*
 * Joins a stop source and a cancel that may come in either order: whichever takes the lock second
 * sees what the first left behind and requests the stop.
 */
#include "foundation/concurrency/WorkBox.h"

namespace sonark {

void WorkBox::attach(std::stop_source work) {
    bool cancelled = false;
    {
        std::lock_guard guard(lock_);
        task_ = work;
        cancelled = cancelled_;
    }
    // Stop callbacks run inside request_stop: never under our lock.
    if (cancelled)
        work.request_stop();
}

void WorkBox::cancel() {
    std::optional<std::stop_source> task;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        task = task_;
    }
    if (task)
        task->request_stop();
}

bool WorkBox::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

}  // namespace sonark
