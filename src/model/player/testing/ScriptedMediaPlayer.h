#pragma once

#include "playback/MediaPlayer.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sonark {

class Scheduler;

// A player the tests script: items turn ready (or fail, by path or name) a
// turn after they are set, seeks land a turn later or wait for the test,
// playing moves the time with the scheduler's clock, and the periodic
// observers run when the test calls tick(). Callbacks are posted to the main
// thread, as the engine's are.
class ScriptedMediaPlayer final : public MediaPlayer {
public:
    explicit ScriptedMediaPlayer(std::shared_ptr<Scheduler> scheduler);
    ~ScriptedMediaPlayer() override;

    // ---- the script -----------------------------------------------------
    bool autoReady = true;           // a new item turns ready by itself
    std::set<std::string> unreadable;  // items on these paths or names fail
    bool holdSeeks = false;          // seeks wait for landSeeks()
    bool stalls = false;             // asked to play, it waits instead
    double itemDuration = 60;
    std::shared_ptr<const Frame> frame;  // the latest frame once the item is ready

    // ---- what happened --------------------------------------------------
    std::vector<std::optional<MediaSource>> items;  // every replaceItem
    std::vector<double> seeks;                      // every seek target
    int plays = 0;
    int pauses = 0;
    int prerolls = 0;

    // Lands (or cuts short) the seeks held so far.
    void landSeeks(bool finished = true);
    // The current item fails now.
    void failItem();
    // A stalled player goes on playing.
    void unstall();
    // Runs the periodic observers with the current time, and the boundary
    // observers whose time was passed since the last tick.
    void tick();
    // Makes `frame` the latest frame and tells the frame observers.
    void showFrame(std::shared_ptr<const Frame> next);
    std::size_t observerCount() const { return observers_.size(); }
    std::pair<int, int> frameSize() const { return frameSize_; }

    // ---- MediaPlayer ----------------------------------------------------
    std::uint64_t replaceItem(std::optional<MediaSource> source) override;
    std::uint64_t itemId() const override { return itemId_; }
    ItemStatus itemStatus() const override { return status_; }
    std::string itemError() const override { return error_; }
    double duration() const override;
    double currentTime() const override;
    double rate() const override { return rate_; }
    TimeControl timeControl() const override { return control_; }
    WaitReason waitReason() const override;
    void play() override;
    void pause() override;
    double steadyNow() const override;
    void setRate(double rate, double itemTime, double steadyTime) override;
    void setWaitsToMinimizeStalling(bool waits) override { waits_ = waits; }
    bool waitsToMinimizeStalling() const override { return waits_; }
    void seek(double seconds, std::function<void(bool)> done) override;
    void preroll(double rate, std::function<void(bool)> done) override;
    void setVolume(float volume) override { volume_ = volume; }
    float volume() const override { return volume_; }
    ObserverId addPeriodicObserver(double interval, std::function<void(double)> onTime) override;
    ObserverId addBoundaryObserver(std::vector<double> times, std::function<void()> onPassed) override;
    ObserverId onTimeControl(std::function<void(TimeControl)> changed) override;
    ObserverId onItemStatus(std::function<void(std::uint64_t, ItemStatus)> changed) override;
    ObserverId onFrame(std::function<void()> arrived) override;
    void removeObserver(ObserverId id) override;
    std::shared_ptr<const Frame> latestFrame() const override { return latest_; }
    void setFrameSize(int width, int height) override { frameSize_ = {width, height}; }

private:
    struct Observer {
        std::function<void(double)> onTime;
        std::vector<double> times;
        std::function<void()> onPassed;
        std::function<void(TimeControl)> onControl;
        std::function<void(std::uint64_t, ItemStatus)> onStatus;
        std::function<void()> onFrame;
    };
    ObserverId add(Observer observer);
    void post(std::function<void()> call);
    void setStatus(ItemStatus status);
    void updateControl();
    void settleTime();  // folds the time played so far into base_

    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<ObserverId, Observer> observers_;
    ObserverId nextObserver_ = 1;
    std::uint64_t nextItem_ = 1;
    std::uint64_t itemId_ = 0;
    ItemStatus status_ = ItemStatus::unknown;
    std::string error_;
    double base_ = 0;       // item time at since_
    double since_ = 0;      // scheduler time the time last settled
    double rate_ = 0;
    double lastTick_ = 0;
    TimeControl control_ = TimeControl::paused;
    bool waits_ = true;
    float volume_ = 1;
    std::vector<std::pair<double, std::function<void(bool)>>> heldSeeks_;
    std::shared_ptr<const Frame> latest_;
    std::pair<int, int> frameSize_{0, 0};
};

}  // namespace sonark
