#pragma once

#include "signature/Peak.h"

#include <cstdint>
#include <vector>

namespace sonark {

// The strongest peaks of every reference of a catalog, kept compactly so that a
// candidate match can be checked peak by peak: under a voice a music peak
// survives with some chance p, a landmark (three peaks) only with p^3, so the
// peaks a query shares with the reference along a candidate's line tell a weak
// true match from a chance alignment far better than its landmarks alone.
//
// Each reference's frames are cut into blocks of 256; a peak takes two bytes,
// its frame within the block and its pitch step (`stepsPerOctave` above
// 250 Hz); `blockStart` says where each block's peaks begin.
class ReferencePeaks {
public:
    // Peaks kept per second of reference (PeakThinner's rule over their
    // strengths, which keeps about half as many again on average): a
    // 3,000-track catalog of 4 minutes gains about 12 MB.
    static constexpr int perSecond = 8;
    static constexpr int stepsPerOctave = 58;  // 250 Hz .. 5 kHz in 251 steps
    static constexpr int blockFrames = 256;

    // Adds the next reference (references are numbered in order of addition).
    void add(const std::vector<Peak>& peaks, std::uint32_t frames);
    std::size_t references() const { return firstBlock_.empty() ? 0 : firstBlock_.size() - 1; }
    std::size_t memoryBytes() const;
    // Gives back the room kept for more references.
    void shrink();

    // Pitch step of a frequency, clamped to a byte.
    static std::uint8_t stepOf(double hz);

    struct Coded {
        std::uint32_t frame;
        std::uint8_t step;
    };
    // The peaks of reference `ref` whose frames lie in [from, to], by frame.
    void collect(std::uint32_t ref, std::int64_t from, std::int64_t to, std::vector<Coded>& out) const;

private:
    std::vector<std::uint32_t> firstBlock_;  // per reference, plus one past the last
    std::vector<std::uint32_t> blockStart_;  // per block, plus one past the last
    std::vector<std::uint16_t> peaks_;       // frame in block << 8 | step
};

}  // namespace sonark
