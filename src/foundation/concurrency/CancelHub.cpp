/*
 * Keeps handlers by token until the hub fires or they are removed. The flag and the map change
 * under one lock, so a handler is either stored in time for cancel() to collect it or refused by
 * add(); it cannot slip between the two.
 */
#include "foundation/concurrency/CancelHub.h"

#include <vector>

namespace sonark {

void CancelHub::cancel() {
    std::vector<Handler> fire;
    {
        std::lock_guard guard(lock_);
        flag_ = true;
        fire.reserve(std::size_t(handlers_.size()));
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
            fire.push_back(std::move(it.value()));
        // The emptied map makes a second cancel() run nothing. A remove() from here on finds no
        // handler, so one already moved out may still run after it returns.
        handlers_.clear();
    }
    for (auto& handler : fire)
        if (handler)
            handler();
}

bool CancelHub::isCancelled() const {
    std::lock_guard guard(lock_);
    return flag_;
}

bool CancelHub::add(const QUuid& token, Handler handler) {
    std::lock_guard guard(lock_);
    if (flag_)
        return true;
    handlers_.insert(token, std::move(handler));
    return false;
}

void CancelHub::remove(const QUuid& token) {
    Handler dropped;
    {
        std::lock_guard guard(lock_);
        dropped = handlers_.take(token);
    }
    // `dropped` goes out of scope here, outside the lock: what it captured may
    // have destructors of its own.
}

std::function<void()> CancelHub::link(const std::shared_ptr<CancelHub>& parent) {
    const QUuid token = QUuid::createUuid();
    std::weak_ptr<CancelHub> child = weak_from_this();
    const bool fired = parent->add(token, [child] {
        if (auto hub = child.lock())
            hub->cancel();
    });
    if (fired)
        cancel();
    // The undo action holds the parent weakly, so keeping it does not keep the parent alive.
    std::weak_ptr<CancelHub> weakParent = parent;
    return [weakParent, token] {
        if (auto hub = weakParent.lock())
            hub->remove(token);
    };
}

int CancelHub::handlerCount() const {
    std::lock_guard guard(lock_);
    return int(handlers_.size());
}

}  // namespace sonark
