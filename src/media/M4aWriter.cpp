#include "media/M4aWriter.h"

namespace sonark {

namespace {

EncodedWriter::Layout m4aLayout(int sampleRate, int channels, std::int64_t bitRate) {
    EncodedWriter::Layout layout;
    layout.container = "ipod";  // FFmpeg's muxer for .m4a: MP4 with the "M4A " brand
    // FFmpeg's "fast" coder: at the 128 kbit/s a channel the catalog's copies
    // are written at it sounds as good as the default two-loop search and
    // costs about a third less CPU, which an import of a whole catalog feels.
    layout.audio.push_back({"aac", sampleRate, channels, bitRate, {{"aac_coder", "fast"}}});
    return layout;
}

}  // namespace

M4aWriter::M4aWriter(std::string path, int sampleRate, int channels, std::int64_t bitRate)
    : writer_(std::move(path), m4aLayout(sampleRate, channels, bitRate)) {}

}  // namespace sonark
