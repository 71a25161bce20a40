/*
 * Packs each reference's peaks into 16-bit codes grouped by block, and unpacks those in a range of
 * frames. Three flat arrays chain the lookup: reference to blocks, block to peaks, peak to code.
 * Adding only appends, and each index array ends with a closing entry, so a run stops where the
 * next begins.
 */
#include "signature/ReferencePeaks.h"

#include "signature/Analysis.h"

#include <algorithm>
#include <cmath>

namespace sonark {

std::uint8_t ReferencePeaks::stepOf(double hz) {
    const double octaves = std::log2(std::max(hz, 1.0) / analysis::lowHz);
    return std::uint8_t(std::clamp<long>(std::lround(octaves * stepsPerOctave), 0, 255));
}

void ReferencePeaks::add(const std::vector<Peak>& peaks, std::uint32_t frames) {
    if (firstBlock_.empty()) {
        firstBlock_.push_back(0);
        blockStart_.push_back(0);
    }
    // Rounded up, and stretched to the last peak when it lies past `frames`: 600 frames make 3
    // blocks.
    const std::uint32_t blocks = (std::max(frames, peaks.empty() ? 0u : peaks.back().frame + 1) + blockFrames - 1) /
                                 blockFrames;
    // `peaks` are sorted by frame (Signature), so each block's run follows the last.
    std::size_t i = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t end = (b + 1) * blockFrames;
        // Frame 300 falls in block 1 and is stored as 44, so the offset always fits the high byte.
        for (; i < peaks.size() && peaks[i].frame < end; ++i)
            peaks_.push_back(std::uint16_t((peaks[i].frame - b * blockFrames) << 8 | stepOf(peaks[i].hz())));
        blockStart_.push_back(std::uint32_t(peaks_.size()));
    }
    firstBlock_.push_back(firstBlock_.back() + blocks);
}

std::size_t ReferencePeaks::memoryBytes() const {
    return firstBlock_.capacity() * 4 + blockStart_.capacity() * 4 + peaks_.capacity() * 2;
}

void ReferencePeaks::shrink() {
    firstBlock_.shrink_to_fit();
    blockStart_.shrink_to_fit();
    peaks_.shrink_to_fit();
}

void ReferencePeaks::collect(std::uint32_t ref, std::int64_t from, std::int64_t to, std::vector<Coded>& out) const {
    out.clear();
    if (ref + 1 >= firstBlock_.size())
        return;
    const std::int64_t blocks = firstBlock_[ref + 1] - firstBlock_[ref];
    from = std::max<std::int64_t>(from, 0);
    // Also drops a range wholly before frame 0: dividing a small negative `to` would round to
    // block 0.
    if (to < from)
        return;
    const std::int64_t last = std::min(blocks - 1, to / blockFrames);
    for (std::int64_t b = from / blockFrames; b <= last; ++b) {
        const std::size_t at = firstBlock_[ref] + std::size_t(b);
        for (std::uint32_t k = blockStart_[at]; k < blockStart_[at + 1]; ++k) {
            const std::int64_t frame = b * blockFrames + (peaks_[k] >> 8);
            // Blocks at either end of the range may hold frames outside it.
            if (frame >= from && frame <= to)
                out.push_back({std::uint32_t(frame), std::uint8_t(peaks_[k] & 0xFF)});
        }
    }
}

}  // namespace sonark
