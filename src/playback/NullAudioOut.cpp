/*
 * Answers every attach with false after telling the engine, and journals the missing device only
 * once.
 */
#include "playback/NullAudioOut.h"

#include "foundation/Journal.h"
#include "media/PlayerEngine.h"

namespace sonark {

bool NullAudioOut::attach(std::shared_ptr<PlayerEngine> engine) {
    if (engine) engine->attachSoundOut(false);
    if (!told_.exchange(true)) journal(QStringLiteral("audio.noDevice"));
    return false;
}

}  // namespace sonark
