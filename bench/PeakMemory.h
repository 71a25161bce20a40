#pragma once

// The resident memory of the bench process, from /proc/self/status: what a
// step added at its peak is VmHWM after the step, less what resetPeakKb()
// returned before it.

#include <cstdint>
#include <fstream>
#include <string>

namespace sonark::bench {

// A /proc/self/status figure in kB; -1 when it is not there.
inline std::int64_t statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
    return -1;
}

// Resets the peak to what is resident now ("5" to clear_refs) and returns that.
inline std::int64_t resetPeakKb() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKb("VmRSS");
}

}  // namespace sonark::bench
