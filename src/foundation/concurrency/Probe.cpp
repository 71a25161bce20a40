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

QHash<QString, bool>& Probe::networkRoots() {
    static auto* table = new QHash<QString, bool>;
    return *table;
}

void Probe::Call::markTimedOut(const QString& key) {
    if (returned)
        return;
    timedOut = true;
    ++Probe::stuck()[key];
}

void Probe::Call::markReturned(const QString& key) {
    returned = true;
    if (!timedOut)
        return;
    auto& table = Probe::stuck();
    auto it = table.find(key);
    if (it == table.end())
        return;
    if (*it > 1)
        --*it;
    else
        table.erase(it);
}

int Probe::stuckCount(const QString& key) {
    std::lock_guard guard(lock());
    return stuck().value(key, 0);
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
