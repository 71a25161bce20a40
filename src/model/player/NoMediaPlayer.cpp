/*
 * Gives each item a number and a failed status and answers seeks and prerolls with false, both by
 * a post to the main thread, so callers get the same later callbacks as from a working player.
 */
#include "model/player/NoMediaPlayer.h"

#include "foundation/concurrency/MainCalls.h"

#include <chrono>
#include <limits>

namespace sonark {

NoMediaPlayer::~NoMediaPlayer() { *alive_ = false; }

// Number 0 stands for no item and brings no status. The posted failure carries its item's number,
// so an item replaced before the post runs fails silently.
std::uint64_t NoMediaPlayer::replaceItem(std::optional<MediaSource> source) {
    itemId_ = source ? nextItem_++ : 0;
    status_ = ItemStatus::unknown;
    if (!itemId_) return 0;
    const std::uint64_t item = itemId_;
    std::weak_ptr<bool> alive = alive_;
    postToMain([this, alive, item] {
        const auto held = alive.lock();
        if (!held || !*held || itemId_ != item) return;
        status_ = ItemStatus::failed;
        // Walks a copy, so a callback may add or remove observers; the count check skips one
        // removed by an earlier callback.
        auto observers = statusObservers_;
        for (const auto& [id, changed] : observers)
            if (statusObservers_.count(id)) changed(item, ItemStatus::failed);
    });
    return itemId_;
}

double NoMediaPlayer::duration() const { return std::numeric_limits<double>::quiet_NaN(); }

double NoMediaPlayer::currentTime() const { return itemId_ ? 0 : std::numeric_limits<double>::quiet_NaN(); }

double NoMediaPlayer::steadyNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A player destroyed before the post runs drops the callback.
void NoMediaPlayer::later(std::function<void(bool)> done) {
    std::weak_ptr<bool> alive = alive_;
    postToMain([alive, done = std::move(done)] {
        if (const auto held = alive.lock(); held && *held) done(false);
    });
}

void NoMediaPlayer::seek(double, std::function<void(bool)> done) { later(std::move(done)); }

void NoMediaPlayer::preroll(double, std::function<void(bool)> done) { later(std::move(done)); }

MediaPlayer::ObserverId NoMediaPlayer::onItemStatus(std::function<void(std::uint64_t, ItemStatus)> changed) {
    const ObserverId id = nextId_++;
    statusObservers_.emplace(id, std::move(changed));
    return id;
}

}  // namespace sonark
