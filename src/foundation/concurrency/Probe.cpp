#include "foundation/concurrency/Probe.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/SleepAwake.h"

namespace sonark {

std::mutex& Probe::lock() {
    static std::mutex* lock = new std::mutex;  // never freed: stuck work may return during exit
    return *lock;
}

QHash<QString, int>& Probe::stuck() {
    static auto* table = new QHash<QString, int>;
    return *table;
}

QHash<QString, int>& Probe::held() {
    static auto* table = new QHash<QString, int>;
    return *table;
}

QHash<QString, bool>& Probe::networkRoots() {
    static auto* table = new QHash<QString, bool>;
    return *table;
}

namespace {

// One less under the key; a count that reaches 0 leaves the table.
void lowerCount(QHash<QString, int>& table, const QString& key) {
    auto it = table.find(key);
    if (it == table.end())
        return;
    if (*it > 1)
        --*it;
    else
        table.erase(it);
}

}  // namespace

bool Probe::Call::markStarted(const QString&) {
    if (timedOut)
        return false;
    started = true;
    return true;
}

void Probe::Call::markTimedOut(const QString& key) {
    if (returned)
        return;
    timedOut = true;
    if (started)
        ++Probe::stuck()[key];
}

void Probe::Call::markReturned(const QString& key) {
    returned = true;
    if (!timedOut || !started)
        return;
    lowerCount(Probe::stuck(), key);
}

int Probe::stuckCount(const QString& key) {
    std::lock_guard guard(lock());
    return stuck().value(key, 0);
}

int Probe::heldCount(const QString& key) {
    std::lock_guard guard(lock());
    return held().value(key, 0);
}

bool Probe::hold(const QString& key) {
    std::lock_guard guard(lock());
    if (stuck().value(key, 0) >= 1)
        return false;
    int& places = held()[key];
    if (places >= heldPerKey)
        return false;
    ++places;
    return true;
}

void Probe::release(const QString& key) {
    std::lock_guard guard(lock());
    lowerCount(held(), key);
}

bool Probe::isNetworkRoot(const QString& root) {
    std::lock_guard guard(lock());
    return networkRoots().value(root, false);
}

void Probe::setNetworkRoot(const QString& root, bool network) {
    std::lock_guard guard(lock());
    networkRoots().insert(root, network);
}

namespace detail {

bool markBlockingStarted(const std::optional<QString>& key, CallLatch& latch, Probe::Call& probe) {
    if (key) {
        std::lock_guard guard(Probe::lock());
        return probe.markStarted(*key);
    }
    // Without a key nothing is counted: a call whose limit already passed is
    // simply not run.
    return !latch.timerStop().stop_requested();
}

void markBlockingReturned(const QString& key, Probe::Call& probe) {
    std::lock_guard guard(Probe::lock());
    probe.markReturned(key);
}

bool awaitBlockingCall(double timeout, const std::optional<QString>& key, CallLatch& latch, Probe::Call& probe) {
    const auto clock = Clock::shared();
    const bool elapsed = waitAwake(timeout, latch.timerStop(), *clock);
    // The limit claims the call before it counts it as stuck, and the work
    // marks itself returned before it claims: a call that returns at the
    // moment its limit passes never leaves a count behind.
    if (elapsed && latch.claim()) {
        if (key) {
            std::lock_guard guard(Probe::lock());
            probe.markTimedOut(*key);
        }
        latch.finish();
        return false;
    }
    latch.awaitFinish();
    return true;
}

}  // namespace detail

}  // namespace sonark
