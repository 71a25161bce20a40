#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

namespace sonark {

// The shared cursor of lanes working through one list: each lane takes the
// next position until the list is used up, so a slow item holds up only its
// own lane. Lock-free; every position is given out exactly once.
class LaneCounter {
public:
    // The next position no lane has taken.
    qint64 next() { return n_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<qint64> n_{0};
};

// Runs `body` on `lanes` threads at once (at least one; with one, on the
// calling thread) and returns when every lane has returned. Lanes usually
// share a LaneCounter and stop when it runs past their list. The first
// exception a lane throws is passed on once all lanes have ended; the other
// lanes are not interrupted, so a lane that must stop early watches a flag.
// Blocking: never call it on the Qt main thread.
void runLanes(qint64 lanes, const std::function<void()>& body);

}  // namespace sonark
