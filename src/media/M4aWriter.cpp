#include "media/M4aWriter.h"

namespace sonark {

namespace {

EncodedWriter::Layout m4aLayout(int sampleRate, int channels, std::int64_t bitRate) {
    EncodedWriter::Layout layout;
    layout.container = "ipod";  // FFmpeg's muxer for .m4a: MP4 with the "M4A " brand
    layout.audio.push_back({"aac", sampleRate, channels, bitRate});
    return layout;
}

}  // namespace

M4aWriter::M4aWriter(std::string path, int sampleRate, int channels, std::int64_t bitRate)
    : writer_(std::move(path), m4aLayout(sampleRate, channels, bitRate)) {}

}  // namespace sonark
