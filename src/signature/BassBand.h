#pragma once

#include "signature/BassPeak.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The bass line as a fingerprint of its own. A passage whose power lies
// almost all under 250 Hz leaves the engine's peaks (250 Hz - 5 kHz, 7.8 Hz
// bins) nothing to hold, and under a voice and a noise floor it is lost. Its
// notes still stand out in long frames: 512 ms, 1.95 Hz bins from 37 to 250
// Hz, the sound brought down to 1 kHz first so that the frames cost little.
// Triplets of those peaks are keyed by where they lie (a bass line is told
// from another by its notes), so they keep no tolerance of a change of speed:
// a query is looked up in copies of its peaks moved a few per cent apart.
namespace sonark::bassband {

// 16 kHz in, every 16th sample out of a low-pass filter: 1 kHz.
inline constexpr int decimation = 16;
inline constexpr int rate = 1000;
inline constexpr int frameSize = 512;
inline constexpr int hop = 128;
inline constexpr double binHz = double(rate) / frameSize;
// 37 to 250 Hz.
inline constexpr int lowBin = 19;
inline constexpr int highBin = 128;
// A peak is the largest within this many bins and frames on either side,
// this many dB over its frame's median in the band; a frame keeps its
// strongest `perFrame`.
inline constexpr int reachBins = 2;
inline constexpr int reachFrames = 2;
inline constexpr float overMedianDb = 6.0f;
inline constexpr int perFrame = 3;

// Whole bass frames in `samples` samples at 16 kHz.
std::uint32_t framesIn(std::uint64_t samples);

// The bass peaks of a sound given in blocks of any size (the result is the
// same). Samples are taken as they are: the caller has checked them.
class Analyzer {
public:
    Analyzer();
    ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;
    void append(std::span<const float> samples);
    // The peaks, by frame and bin. Ends the sound.
    std::vector<BassPeak> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::vector<BassPeak> peaksOf(std::span<const float> samples);

// The peaks moved as by playing the sound `rate` times as fast: frames
// divided by it, bins times it; those moved out of the band are dropped.
std::vector<BassPeak> moved(const std::vector<BassPeak>& peaks, double rate);

// A triplet of bass peaks: an anchor and two of the next peaks within
// `reachTargets` frames and `reachTargetBins` bins, keyed by the anchor's bin
// halved, both targets' bins from it halved and both targets' frames from it.
struct Triplet {
    std::uint32_t key = 0;
    std::uint32_t anchor = 0;  // the anchor's frame
};
inline constexpr int reachTargets = 16;
inline constexpr int reachTargetBins = 40;
// Each anchor pairs its first 4 targets, six triplets, in a reference as in
// a query. Under speech and a floor, the right track's windows on the hard
// corpora drew some twice the votes they draw with a reference's first 3
// (three triplets, for half the postings), and chance as much more, so the
// bass passages found at 0 dB came to three from one.
inline constexpr int referenceTargets = 4;
inline constexpr int queryTargets = 4;
std::vector<Triplet> triplets(const std::vector<BassPeak>& peaks, int targets);

}  // namespace sonark::bassband
