#include "signature/Finite.h"

#include "signature/VectorLoops.h"

#include <bit>
#include <cstdint>

namespace sonark {

// A sample is a number when its exponent bits are not all set. Read as bits,
// without a branch per sample, so the loop runs on vectors.
SONARK_VECTOR_LOOPS bool allFinite(std::span<const float> samples) {
    constexpr std::uint32_t exponent = 0x7f800000;
    std::uint32_t bad = 0;
    for (const float x : samples)
        bad |= std::uint32_t((std::bit_cast<std::uint32_t>(x) & exponent) == exponent);
    return bad == 0;
}

}  // namespace sonark
