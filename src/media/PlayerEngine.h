#pragma once

// The player's engine: one movie read through a ByteInput, demuxed and decoded
// on a thread of its own, its sound turned into 48 kHz stereo float and its
// pictures into BGRA at the size of the view that shows them. The engine
// keeps the playhead: by the sound handed to an audio output when one pulls
// it, else by a steady clock it is given. It reads at most about a second
// past the playhead, so a remote movie is not fetched far ahead of what plays.
//
// Threads: every public call may come from any thread. The engine's own
// thread demuxes and decodes; seek and close interrupt its pending read.
// Completion callbacks run on the engine's thread (or the caller's, for a
// seek that a newer one replaced): post them on.

#include "media/ByteInput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace sonark {

// Seconds of a clock that never jumps (CLOCK_MONOTONIC in the program, a
// virtual one in tests).
class SteadyClock {
public:
    virtual ~SteadyClock() = default;
    virtual double now() const = 0;
    static std::shared_ptr<SteadyClock> system();
};

// One picture, BGRA, upright (the display turn applied), fitted into the view.
struct PlayerFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> bgra;
    double time = 0;      // media seconds from which it shows
    double duration = 0;  // until the next one
};

class PlayerEngine {
public:
    static constexpr int soundRate = 48000;
    static constexpr int soundChannels = 2;

    enum class Status { paused, waiting, playing };
    enum class WaitReason {
        none,
        seeking,    // a seek is under way
        buffering,  // too little read to start or go on (after a seek, a start or a stall)
        scheduled,  // startAt: the steady time has not come yet
    };

    struct Options {
        std::shared_ptr<SteadyClock> clock;  // none: the system's steady clock
        // Threads decoding pictures (FFmpeg frame threads), 2 to 4.
        int frameThreads = 2;
        // The size pictures are fitted into, in device pixels; 0: as shown.
        int viewWidth = 0;
        int viewHeight = 0;
        // How far past the playhead the engine reads: about a second, enough
        // to ride out a stall of the network without fetching a remote movie
        // far ahead of what the user watches.
        double readAhead = 1.0;
        // What must be read past the playhead before playing starts or goes
        // on after a stall (or the end of the movie, whichever is first).
        double preroll = 0.5;
        // Whether pictures are decoded at all (a sound-only player's are not).
        bool decodePictures = true;
        // Stops the opening: its pending read is interrupted and the
        // constructor throws MediaError (interrupted).
        std::stop_token openStop;
    };

    // Opens the movie (its header: a few reads) and starts the engine's
    // thread, paused at 0. Throws MediaError: cannotOpen when the bytes are
    // no movie, noDecoder when it has neither a sound nor a picture we decode,
    // or the input's own failure.
    PlayerEngine(std::shared_ptr<ByteInput> input, Options options);
    ~PlayerEngine();
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    double duration() const { return duration_; }
    bool hasVideo() const { return hasVideo_; }
    bool hasSound() const { return hasSound_; }
    // The picture's size as shown (stretched, then turned).
    int shownWidth() const { return shownWidth_; }
    int shownHeight() const { return shownHeight_; }

    // Later pictures are fitted into this size.
    void setViewSize(int width, int height);

    // Moves the playhead to `seconds` (clamped to the movie) exactly: pictures
    // before it are decoded and dropped, sound is cut at its sample. `done`
    // gets true once the picture at the target and the sound from it are
    // ready, false when a newer seek or close replaced this one.
    void seek(double seconds, std::function<void(bool finished)> done = {});
    // Calls `done(true)` once enough is read past the playhead to play
    // without a wait (or the end is read); false when a seek or close came
    // first.
    void preroll(std::function<void(bool finished)> done);
    void play();
    void pause();
    // The amount read past the playhead before a start (Options::preroll);
    // 0 plays as soon as the picture and sound at the playhead are there.
    void setPrerollSeconds(double seconds);
    // Plays from the playhead so that it leaves it at exactly `steadyTime`
    // of the clock (now, when that has passed).
    void startAt(double steadyTime);

    // 0 paused, 1 playing or waiting to play.
    double rate() const;
    Status status() const;
    WaitReason waitReason() const;
    // The playhead in media seconds.
    double currentTime() const;
    // How far the movie is read and decoded, in media seconds; the duration
    // once the end is read (not before).
    double bufferedUntil() const;
    // True once the playhead reached the end of the movie (playing stops there).
    bool atEnd() const;
    // The picture at the playhead (the last one before it while a seek is
    // under way); none before the first.
    std::shared_ptr<const PlayerFrame> currentFrame();
    // A read or decode failure that ended playback, as its user text; empty
    // while none.
    std::string failure() const;

    // The audio output's side. With an output attached the playhead follows
    // the sound it pulls (less its latency); an empty pull (starved, paused,
    // or before a startAt) gives no samples, so no silence is counted as time.
    void attachSoundOut(bool attached);
    // Writes up to `frames` frames of interleaved stereo float into `out`;
    // returns how many it wrote.
    std::size_t pullSound(float* out, std::size_t frames);
    // Seconds between a sample pulled and its being heard.
    void setSoundLatency(double seconds);

    // Stops the thread; its pending read is interrupted and its packet
    // dropped. Pending seeks and prerolls answer false. Idempotent.
    void close();

private:
    struct State;
    std::unique_ptr<State> s_;
    double duration_ = 0;
    bool hasVideo_ = false;
    bool hasSound_ = false;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
};

}  // namespace sonark
