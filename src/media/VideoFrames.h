#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace sonark {

// Still pictures of one opened movie file, shown as a player shows them:
// turned by the display matrix, stretched by the sample aspect ratio, and
// fitted into a square box with an area filter. Grabs at rising times within
// one run of frames between keyframes decode on instead of seeking again.
//
// Blocking: call from a worker thread. One object is used by one thread.
class VideoFrames {
public:
    enum class Pixels {
        grey,  // 8 bits, full range
        bgra,  // 4 bytes a pixel, blue first, opaque
    };

    struct Grab {
        double at = 0;      // seconds from the start of the movie
        // How far the picture may be from `at`: with both 0 it is the frame
        // shown at that time; otherwise the first frame within the range
        // that costs least to reach.
        double before = 0;
        double after = 0;
        int box = 360;      // the picture fits within box x box, never enlarged
        Pixels pixels = Pixels::grey;
    };

    struct Picture {
        int width = 0;
        int height = 0;
        int stride = 0;     // bytes a row
        Pixels pixels = Pixels::grey;
        std::vector<std::uint8_t> data;
        double shownAt = 0;      // seconds: the time of the frame given
        int framesDecoded = 0;   // by this grab
    };

    // Twice the longest run between keyframes seen in phone and camera
    // footage (600 frames: 10 s at 60 fps): a grab that decodes more gives up.
    static constexpr int maxFramesPerGrab = 1200;

    // Opens the first picture track (cover art is none). `threads`: the
    // decoder's threads (1 for many grabs side by side). Throws MediaError:
    // the open errors, cannotOpen without a picture track, noDecoder.
    VideoFrames(const std::string& path, std::stop_token stop = {}, int threads = 1);
    ~VideoFrames();
    VideoFrames(const VideoFrames&) = delete;
    VideoFrames& operator=(const VideoFrames&) = delete;

    // None at or past the end, when no frame lies within the tolerance, or
    // after maxFramesPerGrab decoded frames. Throws MediaError: interrupted
    // when the stop token is set (checked by every blocking read and after
    // every decoded frame), decodeFailed when the stream does not decode.
    std::optional<Picture> grab(const Grab& grab);

    // The picture track's length in seconds; 0 when the file does not say.
    double duration() const;
    // Seeks made so far, and the frames the last grab decoded (also when it
    // gave none or was stopped).
    int seeks() const;
    int lastFramesDecoded() const;
    // Called after every decoded frame with the grab's count so far; for
    // progress and for tests.
    void setFrameObserver(std::function<void(int framesDecoded)> observer);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace sonark
