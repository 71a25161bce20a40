/*
 * Counts the turns held against a capacity and lines up callers that find none free, both blocking
 * ones and those that left a callback. A path that may free room takes the lock, admits from the
 * front, notes whether a delayed look is due, and only after unlocking posts the look and runs the
 * callbacks. A turn is counted when granted, before its owner wakes, and comes back through the
 * Turn object, which also keeps the gate alive.
 */
#include "foundation/concurrency/Turns.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Threads.h"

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
    // Emptying gate_ first makes a second call, or the destructor after an explicit return, do
    // nothing, so one turn is not counted back twice.
    if (auto gate = std::move(gate_)) gate->giveBack();
}

std::shared_ptr<Turns> Turns::make(int size, Limit limit) {
    return std::make_shared<Turns>(Tag{}, size, std::move(limit));
}

Turns::Turns(Tag, int size, Limit limit) : size_(std::max(size, 1)), limit_(std::move(limit)) {}

Turns::~Turns() { gone_.request_stop(); }

bool Turns::needsLookLocked() {
    if (!limit_ || waiters_.empty() || looking_) return false;
    looking_ = true;
    return true;
}

void Turns::postLook() {
    TaskThreads::shared().enqueue(
        [weak = weak_from_this(), clock = Clock::shared(), gone = gone_.get_token()] {
            if (!clock->sleep(recheckSeconds, gone)) return;
            const auto gate = weak.lock();
            if (!gate) return;
            {
                std::lock_guard lock(gate->lock_);
                // Cleared before admitting, so that admit can post the next look if callers still
                // wait.
                gate->looking_ = false;
            }
            gate->admit();
        });
}

int Turns::capacityLocked() const {
    // With size 4, a limit of 0 gives 1 and a limit of 9 gives 4.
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
    // Blocking callers share one condition variable and each checks its own flag, so waking just
    // one could pick a caller that was not granted.
    if (any) changed_.notify_all();
    return granted;
}

void Turns::call(std::vector<Granted> granted) {
    for (Granted& then : granted) then(Turn(shared_from_this()));
}

std::uint64_t Turns::enqueue(Granted granted) {
    std::unique_lock lock(lock_);
    const std::uint64_t id = nextAsk_++;
    // A free turn alone is not enough: a newcomer joins the line while others wait, so it cannot
    // overtake them.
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
    const bool look = needsLookLocked();
    lock.unlock();
    if (look) postLook();
    return id;
}

bool Turns::withdraw(std::uint64_t ask) {
    std::vector<Granted> granted;
    bool found = false;
    bool look = false;
    {
        std::lock_guard lock(lock_);
        // Blocking callers keep id 0, which enqueue does not hand out because its numbering starts
        // at 1.
        const auto it = std::find_if(waiters_.begin(), waiters_.end(), [ask](const auto& w) { return w->id == ask; });
        if (it != waiters_.end()) {
            waiters_.erase(it);
            found = true;
            granted = admitLocked();
        }
        look = needsLookLocked();
    }
    if (look) postLook();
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
    if (needsLookLocked()) {
        lock.unlock();
        postLook();
        lock.lock();
    }
    changed_.wait(lock, stop, [&] { return me->granted; });
    // A grant that arrived together with the stop wins, as its turn is already counted in held_.
    if (me->granted) return Turn(shared_from_this());
    // Stopped while waiting: leave the line; those behind may now fit.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), me));
    auto granted = admitLocked();
    const bool look = needsLookLocked();
    lock.unlock();
    if (look) postLook();
    call(std::move(granted));
    return std::nullopt;
}

void Turns::giveBack() {
    std::vector<Granted> granted;
    bool look;
    {
        std::lock_guard lock(lock_);
        // If the limit fell to 2 while 3 were held, this return leaves 2 and admits nobody; the
        // next leaves 1 and admits one.
        held_ = std::max(held_ - 1, 0);
        granted = admitLocked();
        look = needsLookLocked();
    }
    if (look) postLook();
    call(std::move(granted));
}

void Turns::admit() {
    std::vector<Granted> granted;
    bool look;
    {
        std::lock_guard lock(lock_);
        granted = admitLocked();
        look = needsLookLocked();
    }
    if (look) postLook();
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
