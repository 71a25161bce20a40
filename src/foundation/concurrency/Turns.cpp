#include "foundation/concurrency/Turns.h"

#include <algorithm>

namespace sonark {

Turns::Turn& Turns::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        giveBack();
        gate_ = std::move(other.gate_);
    }
    return *this;
}

void Turns::Turn::giveBack() {
    if (auto gate = std::move(gate_)) gate->giveBack();
}

std::shared_ptr<Turns> Turns::make(int size, Limit limit) {
    return std::make_shared<Turns>(Tag{}, size, std::move(limit));
}

Turns::Turns(Tag, int size, Limit limit) : size_(std::max(size, 1)), limit_(std::move(limit)) {}

int Turns::capacityLocked() const {
    const int limit = limit_ ? std::max(limit_(), 1) : size_;
    return std::min(limit, size_);
}

std::vector<Turns::Granted> Turns::admitLocked() {
    std::vector<Granted> granted;
    bool any = false;
    while (!waiters_.empty() && held_ < capacityLocked()) {
        const auto waiter = waiters_.front();
        waiters_.pop_front();
        waiter->granted = true;
        ++held_;
        if (waiter->then) granted.push_back(std::move(waiter->then));
        else any = true;
    }
    if (any) changed_.notify_all();
    return granted;
}

void Turns::call(std::vector<Granted> granted) {
    for (Granted& then : granted) then(Turn(shared_from_this()));
}

std::uint64_t Turns::enqueue(Granted granted) {
    std::unique_lock lock(lock_);
    const std::uint64_t id = nextAsk_++;
    if (waiters_.empty() && held_ < capacityLocked()) {
        ++held_;
        lock.unlock();
        granted(Turn(shared_from_this()));
        return id;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->id = id;
    waiter->then = std::move(granted);
    waiters_.push_back(std::move(waiter));
    return id;
}

bool Turns::withdraw(std::uint64_t ask) {
    std::vector<Granted> granted;
    bool found = false;
    {
        std::lock_guard lock(lock_);
        const auto it = std::find_if(waiters_.begin(), waiters_.end(), [ask](const auto& w) { return w->id == ask; });
        if (it != waiters_.end()) {
            waiters_.erase(it);
            found = true;
            granted = admitLocked();
        }
    }
    call(std::move(granted));
    return found;
}

std::optional<Turns::Turn> Turns::acquire(std::stop_token stop) {
    std::unique_lock lock(lock_);
    if (waiters_.empty() && held_ < capacityLocked()) {
        ++held_;
        return Turn(shared_from_this());
    }
    auto me = std::make_shared<Waiter>();
    waiters_.push_back(me);
    changed_.wait(lock, stop, [&] { return me->granted; });
    if (me->granted) return Turn(shared_from_this());
    // Stopped while waiting: leave the line; those behind may now fit.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), me));
    auto granted = admitLocked();
    lock.unlock();
    call(std::move(granted));
    return std::nullopt;
}

void Turns::giveBack() {
    std::vector<Granted> granted;
    {
        std::lock_guard lock(lock_);
        held_ = std::max(held_ - 1, 0);
        granted = admitLocked();
    }
    call(std::move(granted));
}

void Turns::admit() {
    std::vector<Granted> granted;
    {
        std::lock_guard lock(lock_);
        granted = admitLocked();
    }
    call(std::move(granted));
}

int Turns::held() const {
    std::lock_guard lock(lock_);
    return held_;
}

int Turns::waiting() const {
    std::lock_guard lock(lock_);
    return int(waiters_.size());
}

}  // namespace sonark
