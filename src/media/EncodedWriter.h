#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sonark {

// Writes encoded sound (and, for test movies, a plain moving picture) into a
// container file through FFmpeg's encoders and muxers. The file is written as
// `path` + ".part" and renamed to `path` by finish(); a writer dropped before
// finish() removes its part file, so no half-written file is ever left under
// the final name. M4aWriter is the program's use; the test fixtures write
// their WAV, AIFF, FLAC, MP3, Ogg, Opus, M4A and MP4 files with it too.
// Blocking: call from a worker thread. Throws MediaError.
class EncodedWriter {
public:
    struct AudioTrack {
        std::string encoder;       // FFmpeg encoder name: "aac", "flac", "libmp3lame", "pcm_s16le", ...
        int sampleRate = 44100;
        int channels = 2;
        std::int64_t bitRate = 0;  // bits per second; 0: the encoder's default
        // The encoder's own options (FFmpeg's names and values), set before it opens.
        std::vector<std::pair<std::string, std::string>> options{};
    };
    struct VideoTrack {
        std::string encoder = "mpeg4";
        int width = 64;
        int height = 48;
        int framesPerSecond = 10;
    };
    struct Layout {
        std::string container;     // FFmpeg muxer name: "ipod" (M4A), "mp4", "wav", "aiff", "flac", "mp3", "ogg", "opus"
        std::vector<AudioTrack> audio;
        bool video = false;
        VideoTrack videoTrack;
        bool videoFirst = true;    // the picture is stream 0, the sound tracks follow
        // Container tags under FFmpeg's generic names ("title", "artist", "album", ...).
        std::vector<std::pair<std::string, std::string>> tags;
    };

    EncodedWriter(std::string path, Layout layout);
    ~EncodedWriter();
    EncodedWriter(const EncodedWriter&) = delete;
    EncodedWriter& operator=(const EncodedWriter&) = delete;

    // Appends interleaved float frames to sound track `track` (0 = the first
    // sound track), at that track's rate and channel count.
    void writeAudio(int track, std::span<const float> interleaved);
    // Appends `count` picture frames.
    void writeVideoFrames(int count);
    // Flushes the encoders, closes the file and renames it to its final name.
    void finish();

    const std::string& path() const;
    const std::string& partPath() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace sonark
