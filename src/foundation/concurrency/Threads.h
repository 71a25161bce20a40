#pragma once

#include "foundation/concurrency/ThreadPool.h"

#include <optional>

namespace sonark {

// Where the operation of a time-limited call runs: with the read executor
// (sound reading, file system work), the fetch executor (network reads), or,
// when none is chosen, the task pool.
enum class Threads { read, fetch };

// The read executor: blocking media and file-system work, and the blocking
// calls of run(timeout:key:). Normal priority.
struct ReadThreads {
    static ThreadPool& shared();
};

// The fetch executor: blocking network reads, at a lower priority.
struct FetchThreads {
    static ThreadPool& shared();
};

// The range executor: the batch requests of remote sound fetches. Kept apart
// from the fetch executor, whose threads run the reads that wait for these
// requests, so a read can never starve its own batches.
struct RangeThreads {
    // The request window's ceiling (96) plus the whole-video reads' requests (8).
    static constexpr int cap = 104;
    static ThreadPool& shared();
};

// Operations that asked for no executor.
struct TaskThreads {
    static ThreadPool& shared();
};

ThreadPool& poolFor(std::optional<Threads> on);

}  // namespace sonark
