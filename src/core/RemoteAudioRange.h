#pragma once

#include <cstdint>

namespace sonark::RemoteAudio {

// A half-open byte range [lower, upper) of the file.
struct Range {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    std::int64_t length() const noexcept { return upper - lower; }
    friend bool operator==(const Range&, const Range&) = default;
};

}  // namespace sonark::RemoteAudio
