#pragma once

// What the benchmarks that read files count besides time: the bytes this
// process has read through system calls, whoever read them.

#include <cstdint>
#include <fstream>
#include <string>

namespace sonark::bench {

// Bytes read through system calls so far ("rchar" of /proc/self/io); -1 when
// it cannot be read.
inline std::int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace sonark::bench
