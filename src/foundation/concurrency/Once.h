#pragma once

#include <mutex>

namespace sonark {

// A latch shared by everyone who may finish one waiting caller: only the
// first claim succeeds, and whoever gets it is the only one who may resume the
// caller; every other party drops what it holds. A claim is never undone.
class Once {
public:
    bool claim() {
        std::lock_guard guard(lock_);
        if (done_)
            return false;
        done_ = true;
        return true;
    }

    bool isDone() const {
        std::lock_guard guard(lock_);
        return done_;
    }

private:
    mutable std::mutex lock_;  // guards done_; a leaf lock
    bool done_ = false;
};

}  // namespace sonark
