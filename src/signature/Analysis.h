#pragma once

#include <cstdint>

// The one analysis grid of the engine. Every signature, whole track, window or
// slice, puts its spectral frames at multiples of `hop` samples from its first
// sample, so windows cut every 6 s (and slices every 3 s) share the frames of the
// sound they overlap and their offsets cannot wander apart.
namespace sonark::analysis {

// The sound format of recognition: 16 kHz mono float.
inline constexpr int sampleRate = 16000;
// 128 ms frames: 7.8 Hz bins. A held partial gathers into one bin while a
// noise floor spreads over twice as many, and a voice's partials, which glide
// within a syllable, smear over several: so a frame of this length keeps more
// of the music's peaks above both than one of 64 ms (on real recordings under
// speech and a pink floor 5 dB under the music, windows found at 0 dB 0.73 ->
// 0.78 and at +5 dB 0.73 -> 0.84; 96 ms and 192 ms gave less). Onsets are
// placed less sharply; offsets stay on the 10 ms hop.
inline constexpr int frameSize = 2048;
// 10 ms: divides 48,000 (3 s) and 96,000 (6 s) samples, and one frame of
// offset error (10 ms) stays inside the 15 ms that windows may wander.
inline constexpr int hop = 160;
inline constexpr int bins = frameSize / 2 + 1;
// Peaks are looked for between 250 Hz and 5 kHz: where melody, chords and voices
// carry their partials, and where low-rate AAC and small speakers keep them.
inline constexpr int lowBin = 32;    // 32 x 7.8125 Hz = 250 Hz
inline constexpr int highBin = 640;  // 640 x 7.8125 Hz = 5 kHz
inline constexpr double binHz = double(sampleRate) / frameSize;
inline constexpr double lowHz = lowBin * binHz;

// Whole frames in `samples` samples.
constexpr std::uint32_t framesIn(std::uint64_t samples) {
    return samples < std::uint64_t(frameSize) ? 0 : std::uint32_t((samples - frameSize) / hop + 1);
}

}  // namespace sonark::analysis
