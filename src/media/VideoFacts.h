#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace sonark {

// What a movie file says about itself, read from its headers and, for the
// start timecode, from the first sample of its timecode track; no picture is
// decoded. Blocking: call from a worker thread.
struct VideoFacts {
    double duration = 0;      // seconds; 0 when the file does not say
    bool hasVideo = false;    // a picture track (cover art is none)
    bool hasAudio = false;
    // The size a player shows: the stored size turned by the display matrix
    // and stretched by the sample aspect ratio; 0 x 0 without a picture.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Bits per second of the picture track: the stream's own figure, else its
    // bytes over its length (the file's when the track's are unknown); 0 unknown.
    std::int64_t bitrate = 0;
    std::string codec;        // four-character code ("avc1", "hvc1"); empty when unknown or not text
    // Camera tags: the QuickTime keys first, else the classic user-data
    // items, trimmed; empty when neither says.
    std::string make;
    std::string model;
    bool hasLocation = false; // an ISO 6709 location under either key set
    // Frames per second: the average rate, else the base rate, else 30.
    double measuredRate = 30;
    // From the first 'tmcd' or 'tc64' sample; 0 and false without one.
    std::int64_t tcStart = 0;
    bool dropFrame = false;
    bool hasTimecode = false;

    bool operator==(const VideoFacts&) const = default;

    // A frame number from one timecode sample.
    struct Timecode {
        std::int64_t frame = 0;  // the sample's number; negative ones give 0
        bool dropFrame = false;  // the lowest bit of the track's flags
        bool operator==(const Timecode&) const = default;
    };

    // Reads one timecode sample: 'tmcd' holds a big-endian signed 32-bit
    // frame number, 'tc64' a 64-bit one. None for another four-character
    // code or fewer bytes than the code needs; extra bytes are ignored.
    static std::optional<Timecode> timecodeSample(std::uint32_t fourcc, std::span<const std::uint8_t> data,
                                                  std::uint32_t flags);
    // Four-character codes as FFmpeg keeps them: the first letter in the lowest byte.
    static constexpr std::uint32_t tag(char a, char b, char c, char d) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
    }

    // The packets of a timecode track read before giving up on its first sample.
    static constexpr int timecodePackets = 8;

    // Throws MediaError: the file's open errors (cannotOpen, refused, or a
    // passing code such as interrupted when `stop` was requested).
    static VideoFacts read(const std::string& path, std::stop_token stop = {});
    // The same facts of a QuickTime or MP4 movie from its header alone,
    // without the stream probe that reads (and decodes) the first packets:
    // a few header reads whatever the file's size. Other formats are read
    // as read() reads them. Throws as read() does.
    static VideoFacts readHeader(const std::string& path, std::stop_token stop = {});
};

}  // namespace sonark
