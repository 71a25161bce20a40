/*
 * Keeps the times of recent refusals and derives from them how far apart new requests must be.
 * noteRefusal feeds the list, levelLocked counts it, and reserveSlot turns the level into a place
 * in a queue that waitForSlot sleeps for. One lock guards the list and the next free slot.
 */
#include "dropbox/client/DropboxBusy.h"

namespace sonark::dropbox {

DropboxBusy::DropboxBusy(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

DropboxBusy& DropboxBusy::shared() {
    // Never destroyed: readers on other threads may note refusals while the
    // process ends.
    static DropboxBusy* busy = new DropboxBusy;
    return *busy;
}

std::shared_ptr<Clock> DropboxBusy::clock() const { return clock_ ? clock_ : Clock::shared(); }

void DropboxBusy::noteRefusal(double now) {
    std::lock_guard guard(lock_);
    while (!hits_.empty() && !(now - hits_.front() < window)) hits_.pop_front();
    hits_.push_back(now);
}

void DropboxBusy::noteRefusal() { noteRefusal(clock()->awake()); }

DropboxBusy::Level DropboxBusy::levelLocked(double now) const {
    int n = 0;
    for (const double h : hits_)
        if (h <= now && now - h < window) ++n;
    if (n >= slowestFrom) return Level::slowest;
    if (n >= slowFrom) return Level::slow;
    return Level::calm;
}

DropboxBusy::Level DropboxBusy::level(double now) const {
    std::lock_guard guard(lock_);
    return levelLocked(now);
}

double DropboxBusy::reserveSlot(double now) {
    std::lock_guard guard(lock_);
    const Level level = levelLocked(now);
    if (level == Level::calm) return 0;
    const double spacing = level == Level::slow ? slowSpacing : slowestSpacing;
    // While slow, with no slot booked ahead, a call at 100 returns 0 and books up to 100.15; a
    // second call at 100 returns 0.15 and moves the next slot to 100.3.
    const double base = nextSlot_ >= now ? nextSlot_ : now;
    nextSlot_ = base + spacing;
    return base - now;
}

bool DropboxBusy::waitForSlot(std::stop_token stop) {
    const std::shared_ptr<Clock> c = clock();
    const double wait = reserveSlot(c->awake());
    if (wait <= 0) return true;
    return c->sleep(wait, stop);
}

}  // namespace sonark::dropbox
