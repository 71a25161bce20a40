#pragma once

#include <mutex>

namespace sonark {

// A lock-guarded yes/no that starts false and, once set, stays set: long jobs
// (re-match, heal, import) look at it between steps to stop.
class Flag {
public:
    void set() {
        std::lock_guard guard(lock_);
        v_ = true;
    }

    bool isSet() const {
        std::lock_guard guard(lock_);
        return v_;
    }

private:
    mutable std::mutex lock_;  // guards v_; a leaf lock
    bool v_ = false;
};

}  // namespace sonark
