#pragma once

// Where a player's sound goes. An output pulls 48 kHz stereo float from the
// player's engine on a thread of its own and tells the engine how far behind
// the ear its pulls are, so the engine's playhead follows the sound heard.
// Without a device the engine keeps time on its steady clock instead.

#include <memory>

namespace sonark {

class PlayerEngine;

class AudioOut {
public:
    virtual ~AudioOut() = default;

    // Starts feeding from `engine` (replacing any engine before). True when a
    // device takes the sound: the output has attached itself to the engine's
    // sound side. False when there is none: the engine plays on its steady
    // clock and its sound is dropped as the playhead passes it.
    virtual bool attach(std::shared_ptr<PlayerEngine> engine) = 0;
    // Stops feeding; the engine goes back to its steady clock.
    virtual void detach() = 0;
    // 0 … 1.
    virtual void setVolume(float volume) = 0;
};

}  // namespace sonark
