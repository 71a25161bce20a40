/*
 * Keeps a vector of shared values per thread, indexed by slot numbers from a process-wide counter.
 * Capturing copies the calling thread's vector; a binding swaps in another until it is destroyed,
 * so nested bindings must end in reverse order.
 */
#include "foundation/concurrency/TaskLocal.h"

#include <atomic>
#include <utility>

namespace sonark {

namespace {

std::atomic<int> nextSlot{0};
thread_local TaskLocals::Snapshot threadValues;

}  // namespace

int TaskLocals::newSlot() { return nextSlot.fetch_add(1); }

std::shared_ptr<const void> TaskLocals::get(int slot) {
    // The vector can be shorter than the number of slots handed out, as set grows it only on
    // demand; a slot past its end reads as null.
    if (slot < 0 || std::size_t(slot) >= threadValues.values.size())
        return nullptr;
    return threadValues.values[std::size_t(slot)];
}

std::shared_ptr<const void> TaskLocals::set(int slot, std::shared_ptr<const void> value) {
    if (std::size_t(slot) >= threadValues.values.size())
        threadValues.values.resize(std::size_t(slot) + 1);
    return std::exchange(threadValues.values[std::size_t(slot)], std::move(value));
}

TaskLocals::Snapshot TaskLocals::capture() { return threadValues; }

TaskLocals::Binding::Binding(Snapshot snapshot) : previous_(std::exchange(threadValues, std::move(snapshot))) {}

TaskLocals::Binding::~Binding() { threadValues = std::move(previous_); }

}  // namespace sonark
