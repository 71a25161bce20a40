#pragma once

// A sound's windows as a scan cuts them (WindowCutter): 12 s every 6 s, then
// the shorter tail windows of at least 3 s, in 16 kHz samples. The bench tools
// that sign whole sounds at once cut them here, so their windows are the
// program's.

#include "recognition/WindowCutter.h"
#include "signature/WindowSigner.h"

#include <cstdint>
#include <vector>

namespace sonark::bench {

inline std::vector<SoundWindow> scanWindows(std::int64_t samples) { return WindowCutter::spans(samples); }

}  // namespace sonark::bench
