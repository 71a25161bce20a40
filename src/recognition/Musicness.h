#pragma once

#include <cstdint>

namespace sonark {

// How much a sound is like music, from 0 to 1: 0.45 for the share of its
// energy in the bass band (40-150 Hz) and 0.55 for how regularly its onsets
// repeat at a beat-like period (a third of a second to one second). Looks at
// the first 90 s at most. Silence, flat sound and anything of 16,384 samples
// or fewer score 0; no input gives an error, only 0.
//
// Pure and reproducible; callable from any thread. The read calls it with the
// first 90 s of a video's 16 kHz mono sound.
double musicnessScore(const float* samples, std::int64_t count, double sampleRate);

}  // namespace sonark
