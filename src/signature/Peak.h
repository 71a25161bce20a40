#pragma once

#include <cstdint>
#include <tuple>

namespace sonark {

// One spectral peak of the constellation, exactly as stored in signature bytes.
struct Peak {
    std::uint32_t frame = 0;     // analysis frame (hop 160 samples) from the signature's start
    std::uint16_t quarterHz = 0; // interpolated peak frequency in units of 0.25 Hz
    std::uint8_t strength = 0;   // how far it stands above its neighbourhood, in 0.5 dB

    double hz() const { return quarterHz / 4.0; }
    friend bool operator==(const Peak&, const Peak&) = default;
    friend bool operator<(const Peak& a, const Peak& b) {
        return std::tie(a.frame, a.quarterHz, a.strength) < std::tie(b.frame, b.quarterHz, b.strength);
    }
};

}  // namespace sonark
