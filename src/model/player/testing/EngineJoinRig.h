#pragma once

// The clip player over two real engine players (no sound device) on one
// virtual clock, a Dropbox stream scripted to answer ready whose bytes are a
// movie file, and that movie's sound kept as a sound-only file: the sound
// plays first, then the picture joins it. For the join's test and its bench.
#include "foundation/concurrency/FakeClock.h"
#include "model/Scheduler.h"
#include "model/player/PlayerController.h"
#include "model/player/testing/FakePlaybackStream.h"
#include "playback/EnginePlayer.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonark {

class EngineJoinRig {
public:
    struct Files {
        std::string movie;      // the Dropbox video, served by the stream
        std::string keptSound;  // its sound, kept as a sound-only file
        double seconds = 0;     // the movie's length
    };
    struct Outcome {
        bool joined = false;
        double driftMs = 0;  // the "joined" line's
        double leapS = 0;
        // The sound, once it started, was seen not playing or not moving on.
        bool soundStopped = false;
        double virtualSeconds = 0;  // virtual time until the join (or the limit)
        std::vector<std::pair<QString, QVariantMap>> journal;
    };

    // `realTime`: the engines keep time on the steady clock and tick on
    // their timers, the scheduler runs on timers; the bench's real figure.
    explicit EngineJoinRig(Files files, bool realTime = false);
    ~EngineJoinRig();
    EngineJoinRig(const EngineJoinRig&) = delete;
    EngineJoinRig& operator=(const EngineJoinRig&) = delete;

    // Plays the clip from `start` seconds and runs virtual time in 50 ms
    // steps, each after the playing engines have read ahead of the clock
    // (waited for in real time, bounded), until "joined" is journaled and
    // `after` more seconds passed, or `limit` virtual seconds passed. In real
    // time, the event loop runs for those seconds instead.
    Outcome play(double start, double limit, double after = 1);

    PlayerController& player() { return *player_; }
    EnginePlayer& video() { return *video_; }
    EnginePlayer& sound() { return *sound_; }

private:
    void step();
    void settle();
    double now() const;

    Files files_;
    const bool realTime_;
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<FakeScheduler> fake_;  // none in real time
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<EnginePlayer> video_;
    std::shared_ptr<EnginePlayer> sound_;
    std::shared_ptr<FakePlaybackStream> stream_;
    std::shared_ptr<PlaybackStreams> streams_;
    std::vector<std::pair<QString, QVariantMap>> journal_;
    std::unique_ptr<PlayerController> player_;
};

}  // namespace sonark
