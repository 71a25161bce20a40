/*
 * Keeps one stop token per thread, which bindings replace and put back; nested bindings must
 * therefore end in reverse order, on the thread that made them.
 */
#include "foundation/concurrency/CurrentStop.h"

#include <utility>

namespace sonark {

namespace {
thread_local std::stop_token current;
}

std::stop_token currentStop() { return current; }

std::stop_token stopOrCurrent(std::stop_token stop) { return stop.stop_possible() ? std::move(stop) : current; }

CurrentStopBinding::CurrentStopBinding(std::stop_token stop) : previous_(std::exchange(current, std::move(stop))) {}

CurrentStopBinding::~CurrentStopBinding() { current = std::move(previous_); }

}  // namespace sonark
