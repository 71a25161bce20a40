#pragma once

#include <cstdint>
#include <tuple>

namespace sonark {

// One peak of a sound's bass line, exactly as stored in signature bytes: on
// the bass band's own grid (bassband::hop), in its own bins (bassband::binHz).
struct BassPeak {
    std::uint32_t frame = 0;    // bass frame (128 ms) from the signature's start
    std::uint8_t bin = 0;       // bin of 1.95 Hz
    std::uint8_t strength = 0;  // dB over the median of its frame's bass band

    friend bool operator==(const BassPeak&, const BassPeak&) = default;
    friend bool operator<(const BassPeak& a, const BassPeak& b) {
        return std::tie(a.frame, a.bin, a.strength) < std::tie(b.frame, b.bin, b.strength);
    }
};

}  // namespace sonark
