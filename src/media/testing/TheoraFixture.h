#pragma once

// A movie of Theora pictures and Vorbis sound in Ogg: formats a QuickTime
// muxer would copy but players refuse in a QuickTime movie, for the tests of
// moment movies.

#include "media/EncodedWriter.h"
#include "media/testing/MediaFixtures.h"

#include <string>

namespace sonark::test {

// `seconds` of 64 x 48 pictures at 10 fps and a stereo 440 Hz tone. Throws MediaError.
inline void writeTheoraMovie(const std::string& path, int seconds) {
    EncodedWriter::Layout layout;
    layout.container = "ogg";
    layout.video = true;
    layout.videoTrack.encoder = "libtheora";
    layout.videoTrack.width = 64;
    layout.videoTrack.height = 48;
    layout.videoTrack.framesPerSecond = 10;
    layout.audio = {{"libvorbis", 44100, 2, 0}};
    EncodedWriter writer(path, layout);
    writer.writeAudio(0, MediaFixtures::tone(440, seconds, 44100, 2).samples);
    writer.writeVideoFrames(seconds * layout.videoTrack.framesPerSecond);
    writer.finish();
}

}  // namespace sonark::test
