#pragma once

// The peak resident memory of one step of a benchmark: reset the peak
// (Linux: "5" to /proc/self/clear_refs) to what is resident now, run the
// step, and read VmHWM less what was resident before.

#include <cstdint>
#include <fstream>
#include <string>

namespace sonark::bench {

// A /proc/self/status figure in kB.
inline std::int64_t statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
    return -1;
}

// Resets the peak to what is resident now and returns that.
inline std::int64_t resetPeakKb() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKb("VmRSS");
}

}  // namespace sonark::bench
