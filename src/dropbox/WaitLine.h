#pragma once

#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {

// The wait of one blocked waiter in a line that its owner serves under its
// own lock (the request window's slots, the link pool's links). The waiter
// sleeps on the kit's clock, so a fake clock drives the timed looks, and on
// each wake serves the line itself. `Waiter` has `granted` (written under the
// owner's lock) and `wake` (a std::stop_source the grant requests after the
// lock is released).
//
// Blocks until `me`, already in `waiters`, is granted (returns), or `stop` is
// requested first (it leaves the line, the line is served for those behind,
// and CancellationError is thrown). Sleeps `delay` first, then `nextDelay()`,
// which is called with `lock` held. `pump` serves the line and takes `lock`
// itself.
template <class Waiter, class Pump, class NextDelay>
void waitInLine(std::mutex& lock, std::vector<std::shared_ptr<Waiter>>& waiters, const std::shared_ptr<Waiter>& me,
                Clock& clock, const std::stop_token& stop, double delay, Pump pump, NextDelay nextDelay) {
    std::stop_callback follow(stop, [me] { me->wake.request_stop(); });
    for (;;) {
        clock.sleep(delay, me->wake.get_token());
        bool cancelled = false;
        {
            // The grant and the removal both happen under the lock: whichever
            // comes first decides, once.
            std::lock_guard guard(lock);
            if (me->granted) return;
            if (stop.stop_requested()) {
                waiters.erase(std::find(waiters.begin(), waiters.end(), me));
                cancelled = true;
            }
        }
        // Those behind may now be served.
        pump();
        if (cancelled) throw CancellationError();
        std::lock_guard guard(lock);
        if (me->granted) return;
        delay = nextDelay();
    }
}

}  // namespace sonark::dropbox
