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

void Turns::admitLocked() {
    bool any = false;
    while (!waiters_.empty() && held_ < capacityLocked()) {
        waiters_.front()->granted = true;
        waiters_.pop_front();
        ++held_;
        any = true;
    }
    if (any) changed_.notify_all();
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
    admitLocked();
    return std::nullopt;
}

void Turns::giveBack() {
    std::lock_guard lock(lock_);
    held_ = std::max(held_ - 1, 0);
    admitLocked();
}

void Turns::admit() {
    std::lock_guard lock(lock_);
    admitLocked();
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
