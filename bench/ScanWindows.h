#pragma once

// A sound's windows as a scan cuts them (WindowCutter): 12 s every 6 s, then
// the shorter tail windows of at least 3 s, in 16 kHz samples. The bench tools
// that sign whole sounds at once cut them here, so their windows are the
// program's.

#include "recognition/WindowCutter.h"
#include "signature/WindowSigner.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sonark::bench {

inline std::vector<SoundWindow> scanWindows(std::int64_t samples) {
    std::vector<SoundWindow> spans;
    std::int64_t start = 0;
    for (; start + WindowCutter::win <= samples; start += WindowCutter::hop)
        spans.push_back({std::uint64_t(start), std::uint32_t(WindowCutter::win)});
    for (; start < samples && samples - start >= WindowCutter::minLen; start += WindowCutter::hop)
        spans.push_back({std::uint64_t(start), std::uint32_t(std::min(samples - start, WindowCutter::win))});
    return spans;
}

}  // namespace sonark::bench
