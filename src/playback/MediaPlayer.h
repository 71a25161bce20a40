#pragma once

// The player the clip player drives: one video (or sound) playing at a time,
// with the controls and observations the clip player and its Dropbox playback
// rely on. Free of Qt so that the engine below it and the scripted player of
// the tests can both stand behind it.
//
// Threads: a player belongs to the thread that made it (the main thread of the
// program). Every call is made there, and every callback runs there, posted by
// the player: never inline from inside a call, so a caller can change the
// player from a callback without re-entering itself. A callback whose observer
// was removed before it ran is not run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonark {

class ByteInput;  // media/ByteInput.h: a seekable, interruptible source of bytes

// Where an item's bytes come from: a file on this machine, or a byte input
// (the Dropbox stream). `name` is only for messages and the container guess.
struct MediaSource {
    std::string path;                   // a local file, when `input` is null
    std::shared_ptr<ByteInput> input;   // else the bytes come from here
    std::string name;
    // Seconds the player tries to keep loaded ahead of the playhead while it
    // plays; 0 leaves the choice to the player.
    double forwardBuffer = 0;
};

class MediaPlayer {
public:
    using ObserverId = std::uint64_t;  // 0 is never handed out

    enum class ItemStatus { unknown, readyToPlay, failed };
    enum class TimeControl { paused, waiting, playing };
    // Why a player whose rate is above 0 does not play yet.
    enum class WaitReason {
        none,                // not waiting
        noItem,              // asked to play with nothing loaded
        toMinimizeStalls,    // filling its buffer before it starts or goes on
        evaluatingBuffering  // deciding whether the buffer will keep up
    };
    enum class Role { video, sound };

    // One picture, upright, as 32-bit BGRA (premultiplied, opaque for video)
    // rows of `stride` bytes. `time` is the item's time it belongs to.
    struct Frame {
        int width = 0;
        int height = 0;
        int stride = 0;
        double time = 0;
        std::vector<std::uint8_t> pixels;
    };

    virtual ~MediaPlayer() = default;

    // ---- the item -------------------------------------------------------
    // Replaces the current item by a new one on `source` (none: empties the
    // player). The rate is kept; a new item starts at time 0 with status
    // unknown, which later turns ready or failed (`onItemStatus`). Answers the
    // new item's id (0 for none); ids only grow, so a caller can tell whether
    // the item it prepared is still the current one.
    virtual std::uint64_t replaceItem(std::optional<MediaSource> source) = 0;
    virtual std::uint64_t itemId() const = 0;  // 0: no item
    bool hasItem() const { return itemId() != 0; }
    virtual ItemStatus itemStatus() const = 0;
    // Why the current item failed, for the journal (never shown as it is).
    virtual std::string itemError() const = 0;
    // The item's length in seconds; NaN while unknown or with no item.
    virtual double duration() const = 0;

    // ---- time and rate --------------------------------------------------
    // The item's current time in seconds; NaN with no item.
    virtual double currentTime() const = 0;
    // The rate asked for: 0 paused, 1 playing (even while it still waits).
    virtual double rate() const = 0;
    virtual TimeControl timeControl() const = 0;
    virtual WaitReason waitReason() const = 0;
    virtual void play() = 0;   // rate 1
    virtual void pause() = 0;  // rate 0

    // Seconds on the steady clock the player keeps its start times on.
    virtual double steadyNow() const = 0;
    // Sets the rate and starts at the steady time `steadyTime`, from
    // `itemTime` (NaN: from where the player is). The first frame shows, and
    // the sound begins, at exactly that moment. Best used after `preroll`.
    virtual void setRate(double rate, double itemTime, double steadyTime) = 0;

    // Whether the player, asked to play, first waits until enough is loaded
    // to play on without a stall (true for a new player).
    virtual void setWaitsToMinimizeStalling(bool waits) = 0;
    virtual bool waitsToMinimizeStalling() const = 0;

    // Moves the playhead exactly to `seconds` (no tolerance: frames before
    // the target are decoded and dropped, the sound is trimmed to the sample).
    // `done(finished)` runs once: true when the seek landed, false when a
    // later seek, a new item or the player's end cut it short.
    virtual void seek(double seconds, std::function<void(bool finished)> done) = 0;

    // Loads and decodes ahead from the playhead so that a start at `rate` can
    // begin at once; `done(finished)` runs once (false when cut short by a
    // seek, a rate change or a new item). Needs rate 0 and a ready item.
    virtual void preroll(double rate, std::function<void(bool finished)> done) = 0;

    // ---- sound ----------------------------------------------------------
    virtual void setVolume(float volume) = 0;  // 0 … 1
    virtual float volume() const = 0;

    // ---- observers (all removed by `removeObserver`) --------------------
    // Every `interval` seconds of the item's time while it plays, and once
    // at each seek's landing and each time the player stops or starts.
    virtual ObserverId addPeriodicObserver(double interval, std::function<void(double seconds)> onTime) = 0;
    // Once each time playing passes one of `times` (item seconds).
    virtual ObserverId addBoundaryObserver(std::vector<double> times, std::function<void()> onPassed) = 0;
    // After each change of `timeControl()` (not at registration).
    virtual ObserverId onTimeControl(std::function<void(TimeControl)> changed) = 0;
    // After each change of the current item's status, with the item's id.
    virtual ObserverId onItemStatus(std::function<void(std::uint64_t itemId, ItemStatus)> changed) = 0;
    // After a new frame became the latest one.
    virtual ObserverId onFrame(std::function<void()> arrived) = 0;
    virtual void removeObserver(ObserverId id) = 0;

    // ---- picture --------------------------------------------------------
    // The frame showing now (none before the first one of the item, and
    // after the item went).
    virtual std::shared_ptr<const Frame> latestFrame() const = 0;
    // The size in device pixels the picture is shown at; frames are scaled
    // to fit inside it with their aspect kept. 0 × 0: the video's own size.
    virtual void setFrameSize(int width, int height) = 0;
};

// Hands out the players of the window. The headless tool has none.
class MediaPlayerFactory {
public:
    virtual ~MediaPlayerFactory() = default;
    // A new paused player with no item; a sound player decodes no picture.
    virtual std::shared_ptr<MediaPlayer> makePlayer(MediaPlayer::Role role) = 0;
};

}  // namespace sonark
