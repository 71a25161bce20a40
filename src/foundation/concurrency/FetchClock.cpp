/*
 * Works out how long a timed fetch may still run from a few time marks. Marks does the arithmetic
 * on plain values, and FetchClock runs it under lock_, so no caller sees marks half moved. Binding
 * swaps a thread-local pointer that current() reads.
 */
#include "foundation/concurrency/FetchClock.h"

#include <algorithm>
#include <utility>

namespace sonark {

void FetchClock::Marks::enterLine(double now) {
    if (!began && !inLine)
        inLine = now;
}

void FetchClock::Marks::leaveLine(double now) {
    if (inLine) {
        asked += now - *inLine;
        inLine.reset();
    }
    if (!began)
        began = now;
}

void FetchClock::Marks::excuse(double seconds) {
    // Both marks move by the same amount, so both ends in deadline() shift equally.
    if (began && seconds > 0) {
        *began += seconds;
        asked += seconds;
    }
}

void FetchClock::Marks::start(double now) {
    asked = now;
    if (began)
        began = now;
    if (inLine)
        inLine = now;
}

double FetchClock::Marks::deadline(double now, double limit) const {
    // While waiting in line the clock stands still.
    if (inLine)
        return limit;
    const double q = std::max(allowed, limit);
    // With asked 100, began 105 and q 10 the ends are 120 and 115, so 115 counts; had it begun at
    // 115, 120 would.
    double end = asked + 2 * q;
    if (began)
        end = std::min(end, *began + q);
    return end - now;
}

void FetchClock::Marks::raiseAllowed(double seconds) { allowed = std::max(allowed, seconds); }

FetchClock::FetchClock(double now) { marks_.asked = now; }

void FetchClock::enterLine(double now) {
    locked([&](Marks& m) { m.enterLine(now); });
}

void FetchClock::leaveLine(double now) {
    locked([&](Marks& m) { m.leaveLine(now); });
}

void FetchClock::excuse(double seconds) {
    locked([&](Marks& m) { m.excuse(seconds); });
}

void FetchClock::start(double now) {
    locked([&](Marks& m) { m.start(now); });
}

double FetchClock::deadline(double now, double limit) const {
    std::lock_guard guard(lock_);
    return marks_.deadline(now, limit);
}

void FetchClock::raiseAllowed(double seconds) {
    locked([&](Marks& m) { m.raiseAllowed(seconds); });
}

FetchClock::Marks FetchClock::marks() const {
    std::lock_guard guard(lock_);
    return marks_;
}

namespace {
thread_local std::shared_ptr<FetchClock> currentClock;
}

std::shared_ptr<FetchClock> FetchClock::current() { return currentClock; }

FetchClock::Binding::Binding(std::shared_ptr<FetchClock> clock)
    : previous_(std::exchange(currentClock, std::move(clock))) {}

// Putting the earlier clock back lets bindings nest, provided they end in reverse order on the
// thread that made them.
FetchClock::Binding::~Binding() { currentClock = std::move(previous_); }

}  // namespace sonark
