#pragma once

// The clip player's stream of a Dropbox video and its opener: a port of the
// Dropbox side, kept beside DropboxPorts.h in a header of its own so the
// player's users do not rebuild with every Dropbox port.
#include "core/Rows.h"

#include <QFuture>
#include <QtGlobal>

#include <exception>

#include <memory>
#include <stop_token>

namespace sonark {

class ByteInput;  // media/ByteInput.h

// The clip player's open stream of a Dropbox video: the bytes its player
// reads, told where the playhead is and whether the player fills its buffer
// or rests, so that it fetches what plays next and nothing more. Made by
// PlaybackStreams below. Every call but stats() returns at once; stats()
// waits for the stream's own worker. close() ends its fetches and interrupts
// a read under way; the stream serves nothing after it.
class PlaybackStream {
public:
    enum class Mode { filling, paused };
    // What the stream fetched so far: bytes received, requests made, and
    // bytes per second over the time it was busy fetching.
    struct Stats {
        qint64 bytes = 0;
        qint64 requests = 0;
        double bytesPerSecond = 0;
    };
    // What the stream holds around the playhead now.
    struct Flags {
        bool soonHere = false;     // the next second past the playhead is here
        bool aheadHere = false;    // the next three seconds are here
        bool seekPending = false;  // a seek's bytes are still being fetched
    };

    virtual ~PlaybackStream() = default;
    virtual qint64 length() const = 0;   // the video's bytes
    virtual double seconds() const = 0;  // its duration; 0 when unknown
    virtual qint64 blockSize() const = 0;
    virtual int readers() const = 0;     // byte readers (links) serving it
    virtual int lanes() const = 0;       // connection sets it fetches on
    virtual std::shared_ptr<ByteInput> input() = 0;
    virtual Flags flags() const = 0;
    // Why the stream stopped serving, once it did; none while it serves.
    virtual std::exception_ptr failure() const = 0;
    virtual Stats stats() = 0;
    // A seek of the player to `seconds`: what lies there comes first.
    virtual void seek(double seconds) = 0;
    // The player's time now; a value that is not finite is ignored.
    virtual void setPlayhead(double seconds) = 0;
    virtual void setMode(Mode mode) = 0;
    // From now on the player's own seeks move the stream (after a join or a
    // prebuffer; before that the player places it).
    virtual void followSeeks() = 0;
    // Answers true once `seconds` of the video past the playhead are here,
    // false when `timeout` seconds passed first or the stream failed. The
    // answer arrives on the main thread's event loop.
    virtual QFuture<bool> ready(double seconds, double timeout) = 0;
    // Reads at least `seconds` ahead of the playhead from now on.
    virtual void extendAhead(double seconds) = 0;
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
