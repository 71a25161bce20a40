#pragma once

// The output where there is no sound device (or no sound library): the player
// keeps time on its steady clock, and the journal says once why nothing is
// heard.

#include "playback/AudioOut.h"

#include <atomic>

namespace sonark {

class NullAudioOut final : public AudioOut {
public:
    bool attach(std::shared_ptr<PlayerEngine> engine) override;
    void detach() override {}
    void setVolume(float) override {}

private:
    std::atomic<bool> told_{false};
};

}  // namespace sonark
