#pragma once

#include <cstdint>

// The one analysis grid of the engine. Every signature, whole track, window or
// slice, puts its spectral frames at multiples of `hop` samples from its first
// sample, so windows cut every 6 s (and slices every 3 s) share the frames of the
// sound they overlap and their offsets cannot wander apart.
namespace sonark::analysis {

// The sound format of recognition: 16 kHz mono float.
inline constexpr int sampleRate = 16000;
// 64 ms frames: 15.6 Hz bins, fine enough to place the partials of notes a
// semitone apart above 250 Hz, short enough to keep drum onsets apart.
inline constexpr int frameSize = 1024;
// 10 ms: divides 48,000 (3 s) and 96,000 (6 s) samples, and one frame of
// offset error (10 ms) stays inside the 15 ms that windows may wander.
inline constexpr int hop = 160;
inline constexpr int bins = frameSize / 2 + 1;
// Peaks are looked for between 250 Hz and 5 kHz: where melody, chords and voices
// carry their partials, and where low-rate AAC and small speakers keep them.
inline constexpr int lowBin = 16;    // 16 x 15.625 Hz = 250 Hz
inline constexpr int highBin = 320;  // 320 x 15.625 Hz = 5 kHz
inline constexpr double binHz = double(sampleRate) / frameSize;
inline constexpr double lowHz = lowBin * binHz;

// Whole frames in `samples` samples.
constexpr std::uint32_t framesIn(std::uint64_t samples) {
    return samples < std::uint64_t(frameSize) ? 0 : std::uint32_t((samples - frameSize) / hop + 1);
}

}  // namespace sonark::analysis
