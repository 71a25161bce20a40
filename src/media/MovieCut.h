#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace sonark {

// Cuts [start, end) of a local movie into a QuickTime movie, either copying
// the coded samples (passthrough) or decoding and encoding them again
// (reencode). Both take the first picture track (cover art is none) and the
// first sound track, keep the picture's display matrix, put the header before
// the media data so a player can start before the whole file is there, and
// copy no metadata of the source (places, camera names): only the filmed date,
// when given, goes in.
//
// Blocking: call from a worker thread. Throws MediaError; after a throw
// nothing is left at the output path.
class MovieCut {
public:
    enum class Way {
        // The samples as they are, from the keyframe at or before the start:
        // the movie's edit list hides the frames before the start, so the cut
        // shows exactly the range. Only codecs that every player takes from a
        // QuickTime movie (see copiesAsIs); others fail with badArgument.
        passthrough,
        // H.264 (8-bit 4:2:0, CRF 18) and AAC, any codec the decoders read.
        reencode,
    };

    struct Request {
        std::string input;
        double start = 0;   // seconds on the movie's timeline (0 = its first frame)
        double end = 0;     // seconds; past the end of the movie cuts to its end
        std::string output; // the movie to write; replaced, removed again on failure
        Way way = Way::passthrough;
        // Seconds since 1970 (UTC) when the video was filmed.
        std::optional<double> filmed;
        // Threads of the picture encoder and decoder; 0: as many as the machine has.
        int threads = 0;
        // Told after each picture frame that goes into the encoder, with the
        // count so far (reencode only); for progress and tests.
        std::function<void(std::int64_t frames)> onFrame;
    };

    struct Written {
        std::int64_t videoPackets = 0;  // picture packets written
        std::int64_t audioPackets = 0;
        std::int64_t bytesRead = 0;     // bytes of the source read
    };

    // `stop` reaches every blocking read and write and is checked at every
    // packet and frame: a stop ends the cut with MediaError interrupted.
    static Written cut(const Request& request, std::stop_token stop = {});

    // The filmed date as the movie's creation date is written: ISO 8601 in
    // UTC to the second, "2024-05-03T21:30:00Z".
    static std::string creationDate(double filmed);

    // Codec names (FFmpeg's) copied as they are: H.264, HEVC (tagged "hvc1"),
    // MPEG-4 Part 2, ProRes and Motion JPEG pictures; AAC, ALAC and PCM sound.
    // The QuickTime muxer would copy more (Theora, Vorbis), which players refuse.
    static bool copiesAsIs(const std::string& codecName);
};

}  // namespace sonark
