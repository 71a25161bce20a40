#pragma once

// The movie the Dropbox playback benchmarks stream: 60 Mbit/s, as an open of
// it finds it. `minutes` of 30 frames a second at 250 kB a frame with a sync
// sample every 30, and 48 kHz AAC, interleaved frame by frame after a head of
// 64 KiB; 4 MiB blocks, as an open chooses for that rate; 3 lanes and the
// playhead at 0, for the caller to change. Its bytes are zeros: a stream
// takes its head and index from here. Header-only; the index is built by the
// media fixtures' IndexMoov.

#include "dropbox/stream/DropboxStream.h"
#include "media/testing/IndexMoov.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace sonark::bench {

inline constexpr std::uint32_t sixtyMegabitFrameBytes = 250'000;  // 60 Mbit/s at 30 frames a second
inline constexpr std::int64_t sixtyMegabitBlock = 4'194'304;
inline constexpr std::int64_t sixtyMegabitHead = 65'536;

inline DropboxStream::Opened sixtyMegabitMovie(int minutes, const QString& name) {
    const auto frames = static_cast<std::uint32_t>(minutes * 60 * 30);
    const auto soundFrames = static_cast<std::uint32_t>(minutes * 60 * 48'000 / 1024);
    test::IndexTrak video;
    video.scale = 30'000;
    video.stts = {{frames, 1000}};
    video.stss.emplace();
    for (std::uint32_t n = 1; n <= frames; n += 30)
        video.stss->push_back(n);
    video.sampleSize = sixtyMegabitFrameBytes;
    video.sampleCount = frames;
    test::IndexTrak sound;
    sound.handler = "soun";
    sound.scale = 48'000;
    sound.stts = {{soundFrames, 1024}};
    sound.sampleSize = 300;
    sound.sampleCount = soundFrames;
    const std::uint64_t end = test::interleaveChunks(video, sound, static_cast<std::uint64_t>(sixtyMegabitHead));
    test::IndexMovie index;
    index.scale = 1000;
    index.duration = static_cast<std::uint64_t>(minutes) * 60'000;
    index.traks = {video, sound};
    const std::vector<std::uint8_t> moov = test::indexMoov(index);

    DropboxStream::Opened o;
    o.name = name;
    o.media = {{sixtyMegabitHead - 16, static_cast<std::int64_t>(end)}};
    o.moov = QByteArray(reinterpret_cast<const char*>(moov.data()), static_cast<qsizetype>(moov.size()));
    o.moovRange = {static_cast<std::int64_t>(end), static_cast<std::int64_t>(end) + o.moov.size()};
    o.length = o.moovRange.upper;
    o.head = QByteArray(sixtyMegabitHead, '\0');
    o.seconds = minutes * 60.0;
    o.blockSize = sixtyMegabitBlock;
    o.playhead = 0;
    o.lanes = 3;
    return o;
}

}  // namespace sonark::bench
