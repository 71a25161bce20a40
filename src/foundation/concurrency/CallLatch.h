#pragma once

#include "foundation/concurrency/Once.h"

#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <utility>

namespace sonark::detail {

// The meeting point of one time-limited call: the racers (the work, the time
// limit, the cancellation hub) claim it, and only the one that won may store
// the outcome and finish it. Finishing stops the caller's timer and wakes the
// caller. Shared by the caller and the work, which may outlive the call.
class CallLatch {
public:
    bool claim() { return once_.claim(); }

    // Called once, by the claimer, after it stored its value (if any).
    void finish(std::exception_ptr error = nullptr) {
        {
            std::lock_guard guard(lock_);
            assert(!ready_ && "a call was finished twice");
            error_ = std::move(error);
            ready_ = true;
        }
        finished_.notify_all();
        timer_.request_stop();
    }

    // Stopped when the call was decided: the caller's timer waits on it.
    std::stop_token timerStop() const { return timer_.get_token(); }

    // Blocks until the call was finished; hands over the error it finished
    // with. Called once, by the caller, which thereby becomes the error's only
    // owner: the error is never released last by a thread of abandoned work.
    std::exception_ptr awaitFinish() {
        std::unique_lock guard(lock_);
        finished_.wait(guard, [&] { return ready_; });
        return std::exchange(error_, nullptr);
    }

private:
    Once once_;  // its own lock, never taken together with lock_
    std::stop_source timer_;
    // Guards ready_ and error_; the caller waits on finished_ with it. A leaf
    // lock: the timer is stopped after it is released.
    std::mutex lock_;
    std::condition_variable finished_;
    bool ready_ = false;
    std::exception_ptr error_;
};

}  // namespace sonark::detail
