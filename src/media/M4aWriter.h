#pragma once

#include "media/EncodedWriter.h"

#include <cstdint>
#include <span>
#include <string>

namespace sonark {

// Writes decoded sound as an M4A file (MPEG-4 audio, one AAC track) at a
// given rate, channel count and bit rate. The sound goes to `path` + ".part",
// which finish() renames to `path`; a writer dropped before finish() removes
// its part file. Blocking: call from a worker thread. Throws MediaError.
class M4aWriter {
public:
    M4aWriter(std::string path, int sampleRate, int channels, std::int64_t bitRate);

    // Interleaved float frames at the writer's rate and channel count.
    void write(std::span<const float> interleaved) { writer_.writeAudio(0, interleaved); }
    void finish() { writer_.finish(); }

    const std::string& path() const { return writer_.path(); }
    const std::string& partPath() const { return writer_.partPath(); }

private:
    EncodedWriter writer_;
};

}  // namespace sonark
