#pragma once

// The player's sound through Qt Multimedia: a QAudioSink in push mode on a
// thread of its own, fed from the engine's sound every few milliseconds. When
// the engine has nothing to give (paused, starved, or before a start time) the
// sink is suspended rather than fed silence, so the engine's clock, which
// counts the sound heard, stands still and the player waits.

#include "playback/AudioOut.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace sonark {

class QtAudioOutWorker;

class QtAudioOut final : public AudioOut {
public:
    QtAudioOut();
    ~QtAudioOut() override;
    QtAudioOut(const QtAudioOut&) = delete;
    QtAudioOut& operator=(const QtAudioOut&) = delete;

    // False, with one "audio.noDevice" line in the journal, when the system
    // has no sound output; a sink that then fails to start says the same
    // and hands the engine back to its steady clock.
    bool attach(std::shared_ptr<PlayerEngine> engine) override;
    void detach() override;
    void setVolume(float volume) override;

private:
    QThread thread_;
    void tellNoDevice();

    QtAudioOutWorker* worker_ = nullptr;  // lives on thread_
    std::shared_ptr<std::atomic<bool>> told_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace sonark
