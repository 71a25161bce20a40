#pragma once

// The clip player's stream of a Dropbox video and its opener: a port of the
// Dropbox side, kept beside DropboxPorts.h in a header of its own so the
// player's users do not rebuild with every Dropbox port.
#include "core/Rows.h"

#include <QtGlobal>

#include <memory>
#include <stop_token>

namespace sonark {

class ByteInput;  // media/ByteInput.h

// The clip player's open stream of a Dropbox video: the bytes its player
// reads, told where the playhead is and whether the player fills its buffer
// or rests, so that it fetches what plays next and nothing more. Made by
// PlaybackStreams below. Every call but counts() returns at once; counts()
// waits for the stream's own worker. close() ends its fetches and interrupts
// a read under way; the stream serves nothing after it.
class PlaybackStream {
public:
    enum class Mode { filling, paused };
    // What the stream fetched so far: bytes received, requests made, and
    // bytes per second over the time it was busy fetching.
    struct Counts {
        qint64 bytes = 0;
        qint64 requests = 0;
        double bytesPerSecond = 0;
    };

    virtual ~PlaybackStream() = default;
    virtual qint64 length() const = 0;   // the video's bytes
    virtual double seconds() const = 0;  // its duration; 0 when unknown
    virtual std::shared_ptr<ByteInput> input() = 0;
    // A seek of the player to `seconds`: what lies there comes first.
    virtual void seek(double seconds) = 0;
    // The player's time now; a value that is not finite is ignored.
    virtual void setPlayhead(double seconds) = 0;
    virtual void setMode(Mode mode) = 0;
    virtual Counts counts() = 0;
    virtual void close() = 0;
};

// Opens the playback stream of a clip's Dropbox video, ready to play from
// `start` seconds. `knownFailing`: the clip's Dropbox video failed before
// (its temporary link is fetched anew). Blocks: never on the main thread.
// Throws the failures the play wording words.
class PlaybackStreams {
public:
    virtual ~PlaybackStreams() = default;
    virtual std::shared_ptr<PlaybackStream> open(const Clip& clip, bool knownFailing, double start,
                                                 std::stop_token stop) = 0;
};

}  // namespace sonark
