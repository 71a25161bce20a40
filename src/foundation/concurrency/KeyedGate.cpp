/*
 * Serialises work per key by passing ownership straight from one holder to the next. A free key is
 * taken at once; otherwise acquire() queues a Waiter and sleeps until release() marks it granted.
 * The key stays in busy_ through that hand-over, so a newcomer cannot overtake the queue.
 */
#include "foundation/concurrency/KeyedGate.h"

#include "foundation/concurrency/MainThreadCheck.h"

#include <algorithm>
#include <utility>

namespace sonark {

KeyedGate::Holder::Holder(Holder&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), key_(std::move(other.key_)) {}

KeyedGate::Holder& KeyedGate::Holder::operator=(Holder&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        key_ = std::move(other.key_);
    }
    return *this;
}

KeyedGate::Holder::~Holder() { release(); }

void KeyedGate::Holder::release() {
    if (KeyedGate* gate = std::exchange(gate_, nullptr))
        gate->release(key_);
}

KeyedGate::Holder KeyedGate::acquire(const QString& key, std::stop_token stop) {
    std::unique_lock guard(lock_);
    if (!busy_.contains(key)) {
        busy_.insert(key);
        return Holder(this, key);
    }
    // Checked only here, since taking a free key does not wait.
    expectOffMainThread("KeyedGate::acquire");
    auto waiter = std::make_shared<Waiter>();
    waiters_[key].push_back(waiter);
    changed_.wait(guard, stop, [&] { return waiter->granted; });
    // A grant wins over a stop that arrives with it: the key is already this caller's, and
    // returning empty would leave it busy for good.
    if (waiter->granted) return Holder(this, key);

    // A stopped waiter must take itself out, or release() would grant the key to a caller that has
    // gone. Empty queues are erased because release() calls front() on any it finds.
    auto it = waiters_.find(key);
    if (it != waiters_.end()) {
        auto& queue = it.value();
        queue.erase(std::remove(queue.begin(), queue.end(), waiter), queue.end());
        if (queue.empty()) waiters_.erase(it);
    }
    return {};
}

void KeyedGate::release(const QString& key) {
    std::lock_guard guard(lock_);
    if (!busy_.contains(key)) return;
    auto it = waiters_.find(key);
    if (it == waiters_.end()) {
        busy_.remove(key);
        return;
    }
    auto& queue = it.value();
    queue.front()->granted = true;
    queue.pop_front();
    if (queue.empty()) waiters_.erase(it);
    // The key stays busy: it now belongs to the woken waiter.
    changed_.notify_all();
}

bool KeyedGate::isHeld(const QString& key) const {
    std::lock_guard guard(lock_);
    return busy_.contains(key);
}

int KeyedGate::waiting(const QString& key) const {
    std::lock_guard guard(lock_);
    auto it = waiters_.constFind(key);
    return it == waiters_.constEnd() ? 0 : int(it.value().size());
}

}  // namespace sonark
