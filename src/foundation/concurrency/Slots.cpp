/*
 * Counts slots handed out to threads and queues the threads that find none free. acquire() takes a
 * slot or parks its thread on a Waiter; release() and setCapacity() grant free slots from the
 * front of the queue, and a cancellation takes its waiter out. lock_ guards the count, the
 * capacity and the queue. Each acquire() that returned true needs one release().
 */
#include "foundation/concurrency/Slots.h"

#include "foundation/concurrency/MainThreadCheck.h"
#include "foundation/concurrency/PerformanceCores.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace sonark {

// The continuation of one waiter: answered exactly once, by whoever takes it
// out of the queue (a grant or a cancellation).
struct Slots::Waiter {
    std::mutex lock;
    std::condition_variable answered;
    std::optional<bool> answer;

    void resume(bool granted) {
        {
            std::lock_guard guard(lock);
            answer = granted;
        }
        answered.notify_all();
    }

    bool await() {
        std::unique_lock guard(lock);
        answered.wait(guard, [&] { return answer.has_value(); });
        return *answer;
    }
};

int Slots::defaultCapacity() {
    const int c = performanceCoreCount();
    const int lanes = c < 1 ? 2 : c + 2;
    // 4 cores give 6 lanes and 8 slots, 8 give 10 and 12; beyond 8 cores the result stays 12.
    return std::min(lanes, 10) + 2;
}

Slots::Slots(Tag, int capacity) : capacity_(std::max(capacity, 1)) {}

const std::shared_ptr<Slots>& Slots::shared() {
    static const auto* instance = new std::shared_ptr<Slots>(make(defaultCapacity()));
    return *instance;
}

std::shared_ptr<Slots> Slots::make(int capacity) { return std::make_shared<Slots>(Tag{}, capacity); }

bool Slots::acquire(const std::shared_ptr<CancelHub>& cancel, bool first) {
    expectOffMainThread("Slots::acquire");
    const QUuid id = QUuid::createUuid();
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard guard(lock_);
        // A newcomer takes a free slot only when nobody waits, so it cannot overtake the queue.
        if (used_ < capacity_ && waiters_.empty()) {
            ++used_;
            return true;
        }
        if (first) {
            // Goes behind earlier first waiters and ahead of the ordinary ones: F1, A, B becomes
            // F1, F2, A, B.
            auto it = std::find_if(waiters_.begin(), waiters_.end(), [](const Pending& p) { return !p.first; });
            waiters_.insert(it, Pending{id, true, waiter});
        } else {
            waiters_.push_back(Pending{id, false, waiter});
        }
    }

    QUuid token;
    bool registered = false;
    if (cancel) {
        token = QUuid::createUuid();
        std::weak_ptr<Slots> self = weak_from_this();
        auto onCancel = [self, id] {
            if (auto gate = self.lock())
                gate->cancelWaiter(id);
        };
        // The waiter is queued before this, so the callback can find it. When add() answers true,
        // the waiter is taken out directly and there is nothing to remove later.
        if (cancel->add(token, onCancel))
            cancelWaiter(id);
        else
            registered = true;
    }

    const bool granted = waiter->await();
    if (registered)
        cancel->remove(token);
    return granted;
}

void Slots::grantWaiting(std::unique_lock<std::mutex>& lock) {
    std::vector<std::shared_ptr<Waiter>> granted;
    while (used_ < capacity_ && !waiters_.empty()) {
        // Counted before the waiter wakes, so no other thread can take the slot in between.
        ++used_;
        granted.push_back(std::move(waiters_.front().waiter));
        waiters_.pop_front();
    }
    lock.unlock();
    for (auto& waiter : granted)
        waiter->resume(true);
}

void Slots::release() {
    std::unique_lock lock(lock_);
    used_ = std::max(used_ - 1, 0);
    grantWaiting(lock);
}

void Slots::setCapacity(int n) {
    std::unique_lock lock(lock_);
    // Lowering it takes no slot back: used_ may exceed it until enough releases bring it down.
    capacity_ = std::max(n, 1);
    grantWaiting(lock);
}

void Slots::cancelWaiter(const QUuid& id) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Pending& p) { return p.id == id; });
        // If a grant came first, its slot is already counted: acquire() still answers true and the
        // caller must release it.
        if (it == waiters_.end())
            return;
        waiter = std::move(it->waiter);
        waiters_.erase(it);
    }
    waiter->resume(false);
}

int Slots::capacity() const {
    std::lock_guard guard(lock_);
    return capacity_;
}

int Slots::used() const {
    std::lock_guard guard(lock_);
    return used_;
}

int Slots::waiting() const {
    std::lock_guard guard(lock_);
    return int(waiters_.size());
}

}  // namespace sonark
