/*
 * Plays no media: item time is arithmetic on the scheduler's clock, base_ plus the scheduler time
 * since since_ multiplied by rate_. Rate, item, status and stalls meet in updateControl(), which
 * picks the time control, and settleTime() must run before any of them bends that line. State
 * changes at once, while observers and completion calls go through post() and hear of it later, in
 * the order posted.
 */
#include "model/player/testing/ScriptedMediaPlayer.h"

#include "foundation/concurrency/MainCalls.h"
#include "model/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonark {

ScriptedMediaPlayer::ScriptedMediaPlayer(std::shared_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}

ScriptedMediaPlayer::~ScriptedMediaPlayer() { *alive_ = false; }

void ScriptedMediaPlayer::post(std::function<void()> call) {
    // Held weakly, so a call still queued when the player is destroyed finds no flag and does
    // nothing instead of touching a dead object.
    std::weak_ptr<bool> alive = alive_;
    postToMain([alive, call = std::move(call)] {
        if (const auto held = alive.lock(); held && *held) call();
    });
}

MediaPlayer::ObserverId ScriptedMediaPlayer::add(Observer observer) {
    // Ids only count up, so a call posted for a removed observer can't reach one added later.
    const ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void ScriptedMediaPlayer::removeObserver(ObserverId id) { observers_.erase(id); }

// The interval is ignored: onTime is called once per tick().
MediaPlayer::ObserverId ScriptedMediaPlayer::addPeriodicObserver(double, std::function<void(double)> onTime) {
    Observer observer;
    observer.onTime = std::move(onTime);
    return add(std::move(observer));
}

MediaPlayer::ObserverId ScriptedMediaPlayer::addBoundaryObserver(std::vector<double> times,
                                                                 std::function<void()> onPassed) {
    Observer observer;
    observer.times = std::move(times);
    observer.onPassed = std::move(onPassed);
    return add(std::move(observer));
}

MediaPlayer::ObserverId ScriptedMediaPlayer::onTimeControl(std::function<void(TimeControl)> changed) {
    Observer observer;
    observer.onControl = std::move(changed);
    return add(std::move(observer));
}

MediaPlayer::ObserverId ScriptedMediaPlayer::onItemStatus(std::function<void(std::uint64_t, ItemStatus)> changed) {
    Observer observer;
    observer.onStatus = std::move(changed);
    return add(std::move(observer));
}

MediaPlayer::ObserverId ScriptedMediaPlayer::onFrame(std::function<void()> arrived) {
    Observer observer;
    observer.onFrame = std::move(arrived);
    return add(std::move(observer));
}

// Each observer is looked up again when its call runs: one removed meanwhile
// is not called.
#define SCRIPTED_PLAYER_TELL(member, ...)                                              \
    for (const auto& [id, observer] : observers_) {                                    \
        if (!observer.member) continue;                                                \
        const ObserverId observerId = id;                                              \
        post([this, observerId __VA_OPT__(,) __VA_ARGS__] {                                    \
            if (const auto found = observers_.find(observerId); found != observers_.end()) \
                found->second.member(__VA_ARGS__);                                     \
        });                                                                            \
    }

void ScriptedMediaPlayer::setStatus(ItemStatus status) {
    if (status_ == status) return;
    status_ = status;
    // Copied now, so observers hear the item this status belonged to even if another has replaced
    // it before the call runs.
    const std::uint64_t item = itemId_;
    SCRIPTED_PLAYER_TELL(onStatus, item, status)
    if (status == ItemStatus::readyToPlay && frame) showFrame(frame);
    updateControl();
}

// Asked to play without a ready item, or while stalls is set, the player waits; rate_ stays, so it
// starts by itself once the obstacle goes.
void ScriptedMediaPlayer::updateControl() {
    TimeControl next = TimeControl::paused;
    if (rate_ > 0) next = (itemId_ != 0 && status_ == ItemStatus::readyToPlay && !stalls) ? TimeControl::playing
                                                                                          : TimeControl::waiting;
    if (next == control_) return;
    // Must run while control_ still has its old value. Play at 10 with an item that turns ready at
    // 12: the wait only moves since_ to 12, so at 13 the item time is 1, not 3.
    settleTime();
    control_ = next;
    SCRIPTED_PLAYER_TELL(onControl, next)
}

void ScriptedMediaPlayer::settleTime() {
    // A start set for a later steady time (setRate) keeps the time still
    // until then.
    const double now = scheduler_->now();
    // With base_ 4, since_ 10 and rate 1, settling at 12 makes base_ 6 and since_ 12; settling
    // again at 12 adds nothing.
    if (control_ == TimeControl::playing && now > since_) base_ += (now - since_) * rate_;
    if (control_ != TimeControl::playing || now > since_) since_ = now;
}

std::uint64_t ScriptedMediaPlayer::replaceItem(std::optional<MediaSource> source) {
    items.push_back(source);
    for (auto& [target, done] : heldSeeks_) post([done = std::move(done)] { done(false); });
    heldSeeks_.clear();
    // Moves since_ up to now before base_ is zeroed; otherwise updateControl() below would add the
    // old item's playing time to the new one.
    settleTime();
    base_ = 0;
    latest_.reset();
    error_.clear();
    // Set directly, so observers aren't told of unknown, and the next item's readyToPlay still
    // counts as a change in setStatus().
    status_ = ItemStatus::unknown;
    itemId_ = source ? nextItem_++ : 0;
    if (source) {
        const bool fails = unreadable.count(source->path) || unreadable.count(source->name);
        const std::uint64_t item = itemId_;
        if (fails || autoReady)
            post([this, item, fails] {
                // An item replaced before this call runs must not pass its status on to its
                // successor.
                if (itemId_ != item) return;
                if (fails) error_ = "unreadable";
                setStatus(fails ? ItemStatus::failed : ItemStatus::readyToPlay);
            });
    }
    updateControl();
    return itemId_;
}

void ScriptedMediaPlayer::failItem() {
    if (itemId_ == 0) return;
    error_ = "unreadable";
    setStatus(ItemStatus::failed);
}

// Setting stalls by itself changes nothing until updateControl() next runs; this call runs it.
void ScriptedMediaPlayer::unstall() {
    stalls = false;
    updateControl();
}

double ScriptedMediaPlayer::duration() const {
    return itemId_ != 0 && status_ == ItemStatus::readyToPlay ? itemDuration
                                                              : std::numeric_limits<double>::quiet_NaN();
}

double ScriptedMediaPlayer::currentTime() const {
    if (itemId_ == 0) return std::numeric_limits<double>::quiet_NaN();
    double time = base_;
    // since_ may lie ahead after setRate(); the clamp holds the time still until then.
    if (control_ == TimeControl::playing) time += std::max(0.0, scheduler_->now() - since_) * rate_;
    return time;
}

MediaPlayer::WaitReason ScriptedMediaPlayer::waitReason() const {
    if (control_ != TimeControl::waiting) return WaitReason::none;
    return itemId_ == 0 ? WaitReason::noItem : WaitReason::toMinimizeStalls;
}

void ScriptedMediaPlayer::play() {
    ++plays;
    // Time so far is counted at the old rate: at rate 2 since 10, play() at 13 adds 6 seconds, not
    // 3.
    settleTime();
    rate_ = 1;
    updateControl();
}

void ScriptedMediaPlayer::pause() {
    ++pauses;
    settleTime();
    rate_ = 0;
    updateControl();
}

double ScriptedMediaPlayer::steadyNow() const { return scheduler_->now(); }

// A non-finite itemTime keeps the current position, and a non-finite or past steadyTime starts at
// once.
void ScriptedMediaPlayer::setRate(double rate, double itemTime, double steadyTime) {
    settleTime();
    if (std::isfinite(itemTime)) base_ = itemTime;
    rate_ = rate;
    updateControl();
    // Comes after updateControl(), whose settling would put since_ back to now. At 10, setRate(1,
    // 5, 12) shows 5 until 12, then 6 at 13. If the player ends up waiting, the start time is
    // dropped.
    if (control_ == TimeControl::playing && std::isfinite(steadyTime) && steadyTime > scheduler_->now()) since_ = steadyTime;
}

// A new seek cuts short a held one, whose done gets false. Unheld, the time jumps at once and only
// done comes later; held, the time runs on until landSeeks().
void ScriptedMediaPlayer::seek(double seconds, std::function<void(bool)> done) {
    seeks.push_back(seconds);
    for (auto& [target, earlier] : heldSeeks_) post([earlier = std::move(earlier)] { earlier(false); });
    heldSeeks_.clear();
    if (holdSeeks) {
        heldSeeks_.emplace_back(seconds, std::move(done));
        return;
    }
    settleTime();
    base_ = seconds;
    post([done = std::move(done)] { done(true); });
}

void ScriptedMediaPlayer::landSeeks(bool finished) {
    auto held = std::move(heldSeeks_);
    heldSeeks_.clear();
    for (auto& [target, done] : held) {
        if (finished) {
            settleTime();
            // Only a finished seek moves the time; one cut short leaves it alone.
            base_ = target;
        }
        post([done = std::move(done), finished] { done(finished); });
    }
}

// Ignores the rate and reports success even without an item.
void ScriptedMediaPlayer::preroll(double, std::function<void(bool)> done) {
    ++prerolls;
    post([done = std::move(done)] { done(true); });
}

void ScriptedMediaPlayer::tick() {
    const double now = currentTime();
    const double before = lastTick_;
    lastTick_ = std::isfinite(now) ? now : 0;
    for (const auto& [id, observer] : observers_) {
        const ObserverId observerId = id;
        if (observer.onTime)
            post([this, observerId, now] {
                if (const auto found = observers_.find(observerId); found != observers_.end()) found->second.onTime(now);
            });
        if (observer.onPassed && std::isfinite(now) && control_ == TimeControl::playing) {
            for (const double time : observer.times) {
                // The window excludes the last tick's time and includes this one: ticks at 1.0 and
                // 1.5 tell a boundary at 1.5 once, and the next tick doesn't repeat it. After a
                // jump back, nothing lies in the window.
                if (time > before && time <= now)
                    post([this, observerId] {
                        if (const auto found = observers_.find(observerId); found != observers_.end())
                            found->second.onPassed();
                    });
            }
        }
    }
}

void ScriptedMediaPlayer::showFrame(std::shared_ptr<const Frame> next) {
    latest_ = std::move(next);
    SCRIPTED_PLAYER_TELL(onFrame)
}

#undef SCRIPTED_PLAYER_TELL

}  // namespace sonark
