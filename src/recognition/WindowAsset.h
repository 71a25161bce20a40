#pragma once

#include "media/MediaError.h"

#include <memory>
#include <optional>
#include <span>
#include <stop_token>

namespace sonark::WindowReader {

// The reader of one asset's sound, as the read drives it: started once, asked
// for blocks of 16 kHz mono float samples in time order until it gives an
// empty one, then asked how it ended. Used by one thread.
class AssetReader {
public:
    // Numbered as a platform reader's states, so that an unexpected end can be
    // noted as "status 3".
    enum class Status { unknown = 0, reading = 1, completed = 2, failed = 3, cancelled = 4 };

    virtual ~AssetReader() = default;

    // False when the reader cannot start; error() may then say why.
    virtual bool start() = 0;
    // The next block, valid until the next call; empty once the read ended.
    virtual std::span<const float> next() = 0;
    // Ends the read early; no outcome follows.
    virtual void cancel() = 0;
    virtual Status status() const = 0;
    // Why the read failed or did not start, when the reader knows.
    virtual const MediaError* error() const = 0;
};

// What a read of a video's sound needs of its asset: whether it has an audio
// track, its length, and a reader of its first audio track. Each call may block
// (a slow or dead disk) and is made on a worker thread; `stop` asks it to give
// up early. Shared by the read and its abandoned work, so an implementation is
// safe to call from several threads, one call at a time per method.
class Asset {
public:
    virtual ~Asset() = default;

    // Loads the asset's tracks: whether it has an audio track. Throws the
    // platform's error when the tracks cannot be loaded.
    virtual bool loadAudioTrack(std::stop_token stop) = 0;
    // Loads the asset's length in seconds. Throws when it cannot be loaded.
    virtual double loadSeconds(std::stop_token stop) = 0;
    // A reader of the first audio track from its start, at most `maxSeconds`
    // long (none: to the end), as 16 kHz mono float. Throws the platform's
    // error when it cannot be made.
    virtual std::unique_ptr<AssetReader> makeReader(std::optional<double> maxSeconds, std::stop_token stop) = 0;
};

}  // namespace sonark::WindowReader
