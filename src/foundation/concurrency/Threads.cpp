#include "foundation/concurrency/Threads.h"

namespace sonark {

// The pools live for the whole process and are never destroyed: threads of
// abandoned work may still run in them while the program exits.
//
// Caps: a dead network share can hold one thread per root for good (the stuck
// key refuses more), so 64 leaves room for many stuck roots besides the scan's
// lanes (at most 12) and their reads.

ThreadPool& ReadThreads::shared() {
    static ThreadPool* pool = new ThreadPool({QStringLiteral("sonark-read"), 64, 0, 60});
    return *pool;
}

ThreadPool& FetchThreads::shared() {
    // Background network work yields to the reads and to the interface.
    static ThreadPool* pool = new ThreadPool({QStringLiteral("sonark-fetch"), 64, 5, 60});
    return *pool;
}

ThreadPool& RangeThreads::shared() {
    static ThreadPool* pool = new ThreadPool({QStringLiteral("sonark-range"), cap, 5, 60});
    return *pool;
}

ThreadPool& TaskThreads::shared() {
    static ThreadPool* pool = new ThreadPool({QStringLiteral("sonark-task"), 64, 0, 60});
    return *pool;
}

ThreadPool& poolFor(std::optional<Threads> on) {
    if (!on)
        return TaskThreads::shared();
    return *on == Threads::read ? ReadThreads::shared() : FetchThreads::shared();
}

}  // namespace sonark
