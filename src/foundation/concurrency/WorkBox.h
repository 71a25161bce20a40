#pragma once

#include <mutex>
#include <optional>
#include <stop_token>

namespace sonark {

// Holds the stop source of the work of one time-limited call, so that the time
// limit or the cancellation hub can tell the work to stop, even when they fire
// before the work was handed to the box.
class WorkBox {
public:
    // Stores the work's stop source (dropping an earlier one); when the box was
    // already cancelled, tells the work to stop at once.
    void attach(std::stop_source work);
    // Marks the box cancelled and tells the stored work, if any, to stop. The
    // work stays stored.
    void cancel();
    bool isCancelled() const;

private:
    // Guards task_ and cancelled_. A leaf lock: the work is told to stop after
    // it is released.
    mutable std::mutex lock_;
    std::optional<std::stop_source> task_;
    bool cancelled_ = false;
};

}  // namespace sonark
