/*
 * Offers overwrite a single slot, and only one that finds no hand-over under way posts pump to the
 * main thread. pump works out the wait still left, then a spawned task takes the newest count and
 * applies it.
 */
#include "model/links/CountPace.h"

#include "foundation/concurrency/MainCalls.h"
#include "model/Runtime.h"
#include "model/Scheduler.h"

namespace sonark {
namespace count_pace {

QCoro::Task<void> pumpAfter(TaskGuard guard, std::weak_ptr<Scheduler> scheduler, double wait,
                            std::function<void()> take) {
    if (wait > 0) co_await guard.sleep(std::move(scheduler), wait);
    take();
}

}  // namespace count_pace

CountPace::CountPace(QObject* owner, std::weak_ptr<Scheduler> scheduler, double every, std::function<void(int)> apply)
    : owner_(owner), scheduler_(std::move(scheduler)), every_(every), apply_(std::move(apply)) {}

void CountPace::offer(int count) {
    bool post = false;
    {
        std::lock_guard guard(lock_);
        latest_ = count;
        post = !posted_;
        posted_ = true;
    }
    if (post) postToMain([self = shared_from_this()] { self->pump(); });
}

void CountPace::pump() {
    if (!owner_) return;
    double wait = 0;
    const std::shared_ptr<Scheduler> scheduler = scheduler_.lock();
    // With every_ at 0.5, a count applied at 10.0 and the clock at 10.2, the wait is 0.3. After a
    // longer gap it is negative and pumpAfter does not sleep.
    if (scheduler && lastApplied_) wait = *lastApplied_ + every_ - scheduler->now();
    auto take = [self = shared_from_this()] {
        std::optional<int> count;
        {
            std::lock_guard guard(self->lock_);
            // Slot and flag change under one lock, so a later offer posts its own pump and no
            // count is stranded.
            count.swap(self->latest_);
            self->posted_ = false;
        }
        if (const std::shared_ptr<Scheduler> s = self->scheduler_.lock()) self->lastApplied_ = s->now();
        if (count && self->owner_) self->apply_(*count);
    };
    spawnMain(owner_.data(), [scheduler = scheduler_, wait, take = std::move(take)](TaskGuard guard) {
        return count_pace::pumpAfter(std::move(guard), scheduler, wait, take);
    });
}

}  // namespace sonark
