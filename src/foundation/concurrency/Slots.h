#pragma once

#include "foundation/concurrency/CancelHub.h"

#include <QUuid>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace sonark {

// The read slots: a process-wide counting gate that lets at most lanes + 2
// sound reads decode at once. Waiters marked `first` are served before the
// others, each group in arrival order.
//
// Lock order: a hub's handler added by acquire() takes the slots' lock only
// after the hub released its own; nothing here is called with a lock held.
class Slots : public std::enable_shared_from_this<Slots> {
public:
    // The one instance: capacity defaultCapacity(), which the scan engine
    // replaces with its own lanes + 2 before each scan.
    static const std::shared_ptr<Slots>& shared();
    // Slots of their own (tests).
    static std::shared_ptr<Slots> make(int capacity);
    // min(c + 2, 10) + 2 for c = performanceCoreCount(), the count the scan's
    // lanes are sized by too.
    static int defaultCapacity();

    // Blocks until a slot is granted (true) or the hub fires while waiting
    // (false, no slot taken). A hub that fired before the call only matters
    // when no slot is free. Must not be called on the Qt main thread.
    bool acquire(const std::shared_ptr<CancelHub>& cancel = nullptr, bool first = false);
    // Gives one slot back (never below 0) and grants waiters.
    void release();
    // capacity = max(n, 1), then grants waiters; lowering it takes nothing back.
    void setCapacity(int n);
    // Takes the waiter out and answers it false; nothing when it was granted.
    void cancelWaiter(const QUuid& id);

    int capacity() const;
    int used() const;
    int waiting() const;

    struct Tag {};
    Slots(Tag, int capacity);

private:
    struct Waiter;
    struct Pending {
        QUuid id;
        bool first;
        std::shared_ptr<Waiter> waiter;
    };

    void grantWaiting(std::unique_lock<std::mutex>& lock);

    // Guards the counts and the queue. Waiters are woken, and the hub is
    // called, only after it is released: the hub's lock and a waiter's own
    // lock are never taken with it held.
    mutable std::mutex lock_;
    int capacity_;
    int used_ = 0;
    std::list<Pending> waiters_;
};

}  // namespace sonark
