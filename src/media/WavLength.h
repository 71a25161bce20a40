#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sonark {

// The size of the sound data a RIFF WAVE file declares in its header (its
// "data" chunk), read with our own bounded walk over the chunks: FFmpeg drops
// the declared length of a WAV file that is shorter than its header says,
// and that declared length is what shows that a file was cut.
// None when the file is not RIFF WAVE, the walk finds no "data" chunk within
// its bounds, or the size is a streaming placeholder (0 or 0xFFFFFFFF).
// Never throws; reads at most the chunk headers.
std::optional<std::uint64_t> wavDeclaredDataBytes(const std::string& path);

}  // namespace sonark
