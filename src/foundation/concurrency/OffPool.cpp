#include "foundation/concurrency/OffPool.h"

namespace sonark {

ThreadPool& heavyThreads() {
    // Made on first use. A pool destroyed at exit lets its running jobs finish.
    static ThreadPool pool(ThreadPool::Options{QStringLiteral("heavy"), 64, 0, 60});
    return pool;
}

}  // namespace sonark
