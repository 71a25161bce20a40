/*
 * The ticket and the delivering side share one State and settle under its lock which came first,
 * the answer or the drop. Callbacks are moved or copied out under the lock and run after it is
 * released, so a callback may use the ticket again without locking itself out.
 */
#include "playback/PictureTicket.h"

#include <chrono>

namespace sonark {

PictureTicket::~PictureTicket() {
    if (!state_) return;
    std::function<void()> drop;
    {
        std::lock_guard lock(state_->lock);
        if (!state_->done) drop = std::move(state_->onDrop);
        state_->dropped = true;
        // A delivery after this finds no callback to run; one that deliver has already moved out
        // can still be running.
        state_->then = nullptr;
    }
    if (drop) drop();
}

std::optional<QImage> PictureTicket::wait() {
    std::unique_lock lock(state_->lock);
    state_->answered.wait(lock, [&] { return state_->done; });
    return state_->image;
}

bool PictureTicket::waitFor(double seconds) {
    std::unique_lock lock(state_->lock);
    return state_->answered.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state_->done; });
}

bool PictureTicket::ready() const {
    std::lock_guard lock(state_->lock);
    return state_->done;
}

void PictureTicket::then(Then then) {
    std::optional<QImage> image;
    {
        std::lock_guard lock(state_->lock);
        if (!state_->done) {
            state_->then = std::move(then);
            return;
        }
        image = state_->image;
    }
    then(image);
}

void PictureTicket::deliver(const std::shared_ptr<State>& state, const std::optional<QImage>& image) {
    Then then;
    {
        std::lock_guard lock(state->lock);
        if (state->done) return;
        state->done = true;
        state->image = image;
        state->onDrop = nullptr;
        then = std::move(state->then);
    }
    state->answered.notify_all();
    if (then) then(image);
}

}  // namespace sonark
