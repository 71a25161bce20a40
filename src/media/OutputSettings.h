#pragma once

#include "core/AnalysisRate.h"

#include <cstdint>

namespace sonark {

// What a reader hands out: linear PCM at a rate and channel count. The
// readers of this layer give 32-bit float, interleaved, in the machine's byte
// order (little-endian on every platform we build for; AudioReader checks).
struct OutputSettings {
    // 'lpcm', linear PCM: the only format the readers produce.
    static constexpr std::uint32_t linearPCM = 0x6C70636D;

    std::uint32_t formatID = linearPCM;
    double sampleRate = analysisRate;
    int channels = 1;
    int bitDepth = 32;
    bool isFloat = true;
    bool isNonInterleaved = false;
    bool isBigEndian = false;

    friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

}  // namespace sonark
