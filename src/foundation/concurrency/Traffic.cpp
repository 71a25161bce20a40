/*
 * Holds a single deadline on the awake clock under one mutex; a hold is active while the clock is
 * before it. Starting pushes the deadline out, ending replaces it with a short linger, and the
 * queries compare it with the current time, so expiry needs no timer or state change.
 */
#include "foundation/concurrency/Traffic.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/Clock.h"

#include <limits>

namespace sonark {

// No clock reading is below minus infinity, so a fresh object is inactive without a separate flag.
Traffic::Traffic() : holdUntil_(-std::numeric_limits<double>::infinity()) {}

Traffic& Traffic::shared() {
    static Traffic traffic;
    return traffic;
}

void Traffic::startPlayHold() {
    const double now = Clock::shared()->awake();
    bool wasActive;
    {
        std::lock_guard lock(lock_);
        wasActive = now < holdUntil_;
    }
    {
        std::lock_guard lock(lock_);
        // A start at 100 sets 700; another at 400 moves it to 1000 and is not journaled, since the
        // hold was still active.
        holdUntil_ = now + holdSeconds;
    }
    if (wasActive) return;
    PoolCounts counts;
    {
        std::lock_guard lock(lock_);
        counts = poolCounts_;
    }
    // The pool's lock is taken by the counts function, with ours released.
    const auto [linksHeld, waiting] = counts ? counts() : std::pair<int, int>{0, 0};
    journal(QStringLiteral("dropbox.playHold"),
            {{QStringLiteral("on"), true}, {QStringLiteral("linksHeld"), linksHeld}, {QStringLiteral("waiting"), waiting}});
}

void Traffic::endPlayHold() {
    const double now = Clock::shared()->awake();
    {
        std::lock_guard lock(lock_);
        if (!(now < holdUntil_)) return;
    }
    {
        std::lock_guard lock(lock_);
        // An end at 400 turns a deadline of 1000 into 403; a start at 402 then counts as a
        // renewal.
        holdUntil_ = now + lingerSeconds;
    }
    journal(QStringLiteral("dropbox.playHold"), {{QStringLiteral("on"), false}, {QStringLiteral("lingerS"), lingerSeconds}});
}

bool Traffic::active() const {
    const double now = Clock::shared()->awake();
    std::lock_guard lock(lock_);
    return now < holdUntil_;
}

double Traffic::holdUntil() const {
    std::lock_guard lock(lock_);
    return holdUntil_;
}

double Traffic::remaining() const {
    const double now = Clock::shared()->awake();
    std::lock_guard lock(lock_);
    return now < holdUntil_ ? holdUntil_ - now : 0.0;
}

void Traffic::setPoolCounts(PoolCounts counts) {
    std::lock_guard lock(lock_);
    poolCounts_ = std::move(counts);
}

void Traffic::reset() {
    std::lock_guard lock(lock_);
    holdUntil_ = -std::numeric_limits<double>::infinity();
}

}  // namespace sonark
