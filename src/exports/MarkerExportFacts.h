#pragma once

// What the editor marker export needs of each video file: its frame rate
// snapped to the standard ones, its start timecode and whether that counts
// drop frame, its shown picture size, its length and its kinds of tracks,
// read under a time limit so that a dead share cannot hold an export.

#include "media/VideoFacts.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <stop_token>

namespace sonark::MarkerExport {

// One frame lasts num / den seconds.
struct FrameRate {
    qint64 num = 100;
    qint64 den = 3000;

    // The standard rate nearest to a measured frames-per-second figure; the
    // earlier row of the table wins a tie; 30 fps for anything but a
    // positive finite figure.
    static FrameRate nearest(double framesPerSecond);

    // Frame counts and texts of the marker files (MarkerTime.cpp)
    // The frames-per-second text: "29.97", "23.976", "119.88", "25".
    QString description() const;
    // den / num rounded: 30 at 29.97, 24 at 23.976; never below 1.
    qint64 timebase() const;
    // Whole frames of a length in seconds, rounded half away from zero; 0
    // for anything but a positive finite length; at most maxFrames.
    qint64 frames(double seconds) const;
    // Whether a timecode with this drop-frame flag counts drop frame: only
    // the 1001-based rates of timebase 30 and 60 do.
    bool countsDrop(bool flag) const;

    bool operator==(const FrameRate&) const = default;
};

// The largest frame number or count the marker files write: far beyond any
// video, small enough that sums and products of frame times stay in range.
inline constexpr qint64 maxFrames = qint64(1) << 50;

size_t qHash(const FrameRate& rate, size_t seed = 0) noexcept;

// The standard frame durations, in the order that decides ties.
inline constexpr FrameRate standardRates[] = {
    {1001, 24000}, {100, 2400}, {100, 2500}, {1001, 30000}, {100, 3000},  {100, 4800},
    {100, 5000},   {1001, 60000}, {100, 6000}, {1001, 120000}, {100, 12000},
};

struct Facts {
    FrameRate rate;
    qint64 tcStart = 0;       // the first frame's number in the video's own timecode
    bool dropFrame = false;   // only ever at 29.97 or 59.94 fps
    qint64 width = 0;         // shown size; 0 without a picture
    qint64 height = 0;
    double duration = 0;      // seconds
    bool hasVideo = false;
    bool hasAudio = false;

    bool operator==(const Facts&) const = default;
};

// The export's facts from what the file says; none without a length.
std::optional<Facts> fromVideo(const VideoFacts& video);

// Reads the file with no time limit; none when it cannot be read.
std::optional<Facts> readFacts(const QString& path, std::stop_token stop = {});

// The key the timed reads of a file share: "root:" + the source root it was
// found under, else "root:" + the deepest mount point above it (from the
// mount table; the file itself is not touched), else "path:" + the path.
QString readKey(const QString& path, const QString& sourceRoot = {});

// The file's movie facts, read under `limit` seconds of awake time. The
// readability check runs inside the timed work, and work still running at
// the limit is left behind: the answer is none then, and while that read is
// stuck every later call with the same key (the same source root or mount)
// answers none at once. None too when the file is not a readable regular file.
// `reader`: how the file is read (none: VideoFacts::read); tests put one
// that blocks in its place.
using Reader = std::function<VideoFacts(const std::string& path)>;
std::optional<VideoFacts> videoFacts(const QString& path, double limit, const QString& sourceRoot = {},
                                     const Reader& reader = {});

// The marker export's facts of one file under the same rule (the model asks
// with a limit of 15 s a file).
std::optional<Facts> facts(const QString& path, double limit, const QString& sourceRoot = {},
                           const Reader& reader = {});

}  // namespace sonark::MarkerExport
