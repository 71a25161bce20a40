#pragma once

// References made from others at a catalog's scale: a signature's peaks moved
// in frequency and time by factors at least 10 % apart from each other, so two
// variants of one synthesised song are as unrelated to each other, to the
// engine (which tolerates +-4.7 % in key and +-6.5 % in tempo), as two songs.

#include "signature/BassBand.h"
#include "signature/Signature.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace sonark::bench {

inline constexpr double variantFreqFactors[] = {1.0, 0.8, 1.25, 0.7, 0.9, 1.1};
inline constexpr double variantTimeFactors[] = {1.0, 0.8, 0.9, 1.1, 1.2};

// The signature with its peaks' frequencies times `f` and their frames times
// `t`; peaks moved out of the analysed band are dropped.
inline Signature variant(const Signature& s, double f, double t) {
    if (f == 1.0 && t == 1.0)
        return s;
    std::vector<Peak> peaks;
    for (Peak p : s.peaks()) {
        const double q = p.quarterHz * f;
        if (q < 1 || q > 32000)
            continue;
        p.quarterHz = std::uint16_t(std::lround(q));
        p.frame = std::uint32_t(std::lround(p.frame * t));
        peaks.push_back(p);
    }
    // The bass line moves with them, so a variant stands for another song
    // there too.
    std::vector<BassPeak> bass;
    for (BassPeak b : s.bassPeaks()) {
        const long bin = std::lround(b.bin * f);
        if (bin < bassband::lowBin || bin > bassband::highBin)
            continue;
        b.bin = std::uint8_t(bin);
        b.frame = std::uint32_t(std::lround(b.frame * t));
        bass.push_back(b);
    }
    return Signature(std::uint32_t(s.samples() * t), std::move(peaks), std::move(bass));
}

inline Signature variant(const Signature& s, int v) {
    constexpr int freqs = int(std::size(variantFreqFactors)), times = int(std::size(variantTimeFactors));
    return variant(s, variantFreqFactors[v % freqs], variantTimeFactors[(v / freqs) % times]);
}

}  // namespace sonark::bench
