#pragma once

// The stop of the background refresh of tags and probes: its loop looks at the
// flag before each track. A new refresh after a stop gets a fresh flag; the
// owner going away stops the loop under way, so a quit never waits for the
// rest of the catalog to be decoded.

#include "foundation/concurrency/Flag.h"

#include <memory>

namespace sonark {

class RefreshStop {
public:
    RefreshStop() = default;
    RefreshStop(const RefreshStop&) = delete;
    RefreshStop& operator=(const RefreshStop&) = delete;
    ~RefreshStop() { stop(); }

    // The flag a new loop looks at: the current one unless it was set.
    std::shared_ptr<Flag> flag() {
        if (!flag_ || flag_->isSet()) flag_ = std::make_shared<Flag>();
        return flag_;
    }
    // Ends the loops under way before their next track.
    void stop() {
        if (flag_) flag_->set();
    }

private:
    std::shared_ptr<Flag> flag_;
};

}  // namespace sonark
