#pragma once

// The program's player: the MediaPlayer port over the media layer's engine.
// An item is opened off the main thread (its header is read from a file or
// a stream); the engine then demuxes and decodes on its own thread. On the
// main thread a tick (a timer in the program, the test's hand in tests) reads
// the engine's playhead and status and runs the observers.

#include "playback/MediaPlayer.h"

#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace sonark {

class AudioOut;
class Clock;
class PlayerEngine;

class EnginePlayer final : public QObject, public MediaPlayer {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<Clock> clock;     // none: the kit's shared clock (awake time)
        std::shared_ptr<AudioOut> audio;  // none: no sound (the steady clock keeps time)
        int frameThreads = 2;
        // The tick's period on a QTimer; 0 starts no timer (tests call tick()).
        double tickSeconds = 1.0 / 60;
    };

    EnginePlayer(Role role, Options options, QObject* parent = nullptr);
    ~EnginePlayer() override;

    std::uint64_t replaceItem(std::optional<MediaSource> source) override;
    std::uint64_t itemId() const override { return itemId_; }
    ItemStatus itemStatus() const override { return itemStatus_; }
    std::string itemError() const override { return itemError_; }
    double duration() const override;

    double currentTime() const override;
    double rate() const override { return rate_; }
    TimeControl timeControl() const override;
    WaitReason waitReason() const override;
    void play() override;
    void pause() override;
    double steadyNow() const override;
    void setRate(double rate, double itemTime, double steadyTime) override;
    void setWaitsToMinimizeStalling(bool waits) override;
    bool waitsToMinimizeStalling() const override { return waitsToMinimizeStalling_; }
    void seek(double seconds, std::function<void(bool finished)> done) override;
    void preroll(double rate, std::function<void(bool finished)> done) override;

    void setVolume(float volume) override;
    float volume() const override { return volume_; }

    ObserverId addPeriodicObserver(double interval, std::function<void(double seconds)> onTime) override;
    ObserverId addBoundaryObserver(std::vector<double> times, std::function<void()> onPassed) override;
    ObserverId onTimeControl(std::function<void(TimeControl)> changed) override;
    ObserverId onItemStatus(std::function<void(std::uint64_t itemId, ItemStatus)> changed) override;
    ObserverId onFrame(std::function<void()> arrived) override;
    void removeObserver(ObserverId id) override;

    std::shared_ptr<const Frame> latestFrame() const override { return latest_; }
    void setFrameSize(int width, int height) override;

    // How far the current item is read and decoded, in item seconds (NaN
    // without an open item): the scrubber's loaded part.
    double loadedUntil() const;

    // Reads the engine and runs the observers that are due; the timer calls it.
    void tick();

private:
    struct Opening;
    struct Observers;

    void opened(std::uint64_t id, std::shared_ptr<PlayerEngine> engine, std::string error);
    void closeEngine();
    void post(std::function<void()> call);
    void noteTimeControl();
    double engineStartPreroll() const;

    const Role role_;
    Options options_;
    QTimer* timer_ = nullptr;
    std::shared_ptr<bool> alive_;
    std::unique_ptr<Observers> observers_;
    std::shared_ptr<Opening> opening_;
    std::shared_ptr<PlayerEngine> engine_;
    std::uint64_t nextItemId_ = 1;
    std::uint64_t itemId_ = 0;
    ItemStatus itemStatus_ = ItemStatus::unknown;
    std::string itemError_;
    double rate_ = 0;
    std::optional<double> startSteady_;  // a start asked before the item opened
    bool waitsToMinimizeStalling_ = true;
    float volume_ = 1;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    std::optional<double> pendingSeek_;  // asked before the item opened
    std::function<void(bool)> pendingSeekDone_;
    std::shared_ptr<const Frame> latest_;
    const void* latestSource_ = nullptr;
    TimeControl lastTimeControl_ = TimeControl::paused;
    double lastTickTime_ = 0;
    bool lastTickPlaying_ = false;
};

// Hands out EnginePlayers, each with its own audio output.
class EnginePlayerFactory final : public MediaPlayerFactory {
public:
    using AudioOuts = std::function<std::shared_ptr<AudioOut>()>;
    EnginePlayerFactory(EnginePlayer::Options options, AudioOuts audioOuts);
    std::shared_ptr<MediaPlayer> makePlayer(MediaPlayer::Role role) override;

private:
    EnginePlayer::Options options_;
    AudioOuts audioOuts_;
};

}  // namespace sonark
