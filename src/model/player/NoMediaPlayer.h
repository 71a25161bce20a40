/*
 * Answers the whole player interface with fixed or stored values, so a controller can run its
 * usual paths with nothing to play. An item changes only the number, the status, the error text
 * and the current time; rate, time control and frames stay at nothing playing.
 */
#pragma once

#include "playback/MediaPlayer.h"

#include <map>
#include <memory>

namespace sonark {

// The player of a program without players (the headless tool, or a window
// built without them): every item it is given fails a turn later, so the clip
// player says the video can't be played here; it never plays.
class NoMediaPlayer final : public MediaPlayer {
public:
    ~NoMediaPlayer() override;

    std::uint64_t replaceItem(std::optional<MediaSource> source) override;
    std::uint64_t itemId() const override { return itemId_; }
    ItemStatus itemStatus() const override { return status_; }
    std::string itemError() const override { return itemId_ ? "no player in this program" : ""; }
    double duration() const override;
    double currentTime() const override;
    double rate() const override { return 0; }
    TimeControl timeControl() const override { return TimeControl::paused; }
    WaitReason waitReason() const override { return WaitReason::none; }
    void play() override {}
    void pause() override {}
    double steadyNow() const override;
    void setRate(double, double, double) override {}
    // Stored only so that the getter returns what was set; nothing here waits.
    void setWaitsToMinimizeStalling(bool waits) override { waits_ = waits; }
    bool waitsToMinimizeStalling() const override { return waits_; }
    void seek(double seconds, std::function<void(bool)> done) override;
    void preroll(double rate, std::function<void(bool)> done) override;
    void setVolume(float volume) override { volume_ = volume; }
    float volume() const override { return volume_; }
    // Periodic, boundary, time control and frame callbacks are dropped, as nothing would ever call
    // them; the caller still gets a fresh id.
    ObserverId addPeriodicObserver(double, std::function<void(double)>) override { return nextId_++; }
    ObserverId addBoundaryObserver(std::vector<double>, std::function<void()>) override { return nextId_++; }
    ObserverId onTimeControl(std::function<void(TimeControl)>) override { return nextId_++; }
    ObserverId onItemStatus(std::function<void(std::uint64_t, ItemStatus)> changed) override;
    ObserverId onFrame(std::function<void()>) override { return nextId_++; }
    // Ids of dropped callbacks aren't in the map, so removing one does nothing.
    void removeObserver(ObserverId id) override { statusObservers_.erase(id); }
    std::shared_ptr<const Frame> latestFrame() const override { return nullptr; }
    void setFrameSize(int, int) override {}

private:
    void later(std::function<void(bool)> done);

    // Posted callbacks hold this weakly and check it before they touch the player.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<ObserverId, std::function<void(std::uint64_t, ItemStatus)>> statusObservers_;
    // Starts at 1, which leaves 0 free to mean no observer.
    ObserverId nextId_ = 1;
    std::uint64_t nextItem_ = 1;
    std::uint64_t itemId_ = 0;
    ItemStatus status_ = ItemStatus::unknown;
    bool waits_ = true;
    float volume_ = 1;
};

}  // namespace sonark
