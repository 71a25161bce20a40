#pragma once

#include "signature/Signature.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sonark {

// A stretch of a sound to sign on its own.
struct SoundWindow {
    std::uint64_t start = 0;    // first sample; a multiple of `analysis::hop`
    std::uint32_t samples = 0;  // length
};

// Signs many windows of one sound in one pass. Windows cut every 6 s for 12 s
// overlap, so signing each alone analyses every moment twice. Here every
// analysis frame is transformed and judged once for all the windows that hold
// it; only the few frames whose neighbourhood a window's edge cuts are judged
// again as that window alone sees them. Each signature is exactly the one
// `SignatureGenerator::sign` makes of that window alone.
class WindowSigner {
public:
    // The signatures of `windows` (in any order, overlapping or not), in the
    // same order. Throws SignatureFailure when a window does not start on the
    // analysis grid, reaches past the sound or is longer than
    // `Signature::maxSamples`, or when the sound it covers holds a sample that
    // is not a number.
    static std::vector<Signature> sign(std::span<const float> sound, std::span<const SoundWindow> windows);
};

}  // namespace sonark
