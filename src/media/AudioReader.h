#pragma once

#include "media/MediaError.h"
#include "media/MediaFile.h"
#include "media/OutputSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace sonark {

// A time range of a track to read.
struct AudioRange {
    double start = 0;                 // seconds from the track's start
    std::optional<double> duration;   // none: to the end
};

// Reads one audio track of a local file, or a time range of it, as linear PCM
// float at the rate and channel count of its OutputSettings, whatever the
// source's rate and channels, in blocks and in time order.
//
// A read that fails part-way has handed out everything decoded before the
// failure; status() then says failed and error() why. A track that ends
// clearly before the length its container declares (a cut file) ends failed
// with MediaCode::truncated. The stop token interrupts blocking file reads;
// a stopped read ends failed with MediaCode::interrupted.
//
// Blocking: call from a worker thread. One reader is used by one thread.
class AudioReader {
public:
    using Range = AudioRange;

    enum class Status { reading, completed, failed };

    // Opens `path` and reads its audio track `trackNumber` (0 = the first
    // audio track in container order). Throws MediaError when the file does
    // not open, has no such track, its codec cannot be decoded, or the
    // settings are not ones the reader produces (badArgument).
    AudioReader(const std::string& path, int trackNumber, const OutputSettings& settings,
                Range range = AudioRange(), std::stop_token stop = {});
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The next block of interleaved samples, valid until the next call; an
    // empty block once the read has ended (see status()). Never throws.
    std::span<const float> next();

    // Ends the read early, as a reader cancelled by its caller: next() gives
    // nothing more and status() stays reading (there is no outcome).
    void cancel();

    Status status() const;
    const MediaError* error() const;
    // Frames (one sample per channel) handed out so far.
    std::int64_t framesRead() const;
    const MediaFile::AudioTrack& track() const;
    const OutputSettings& settings() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace sonark
