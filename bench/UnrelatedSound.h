#pragma once

// The sound the engine must match to nothing, as the synthetic benchmark
// tries it: 12 s of other music, noise, speech, silence or hum, by index.

#include "media/testing/MusicSynth.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace sonark::bench {

// Query `i` of the mix: four in ten a stretch of a synthesised song (seeded
// `songSeeds + i`: seeds no reference of the catalog was made from), two
// white noise, three speech-like sound, one silence, every other one of those
// with mains hum.
inline std::vector<float> unrelatedSound(int i, std::uint64_t songSeeds) {
    using namespace sonark::test;
    std::vector<float> sound;
    switch (i % 10) {
    case 0: case 1: case 2: case 3:
        sound = renderRange(makeSong(songSeeds + std::uint64_t(i), 40), 1, 1, 3 + i % 25, 12);
        break;
    case 4: case 5:
        sound = whiteNoise(std::uint64_t(i), 12, 0.001 * (1 + i % 300));
        break;
    case 6: case 7: case 8:
        sound = speechLike(300000 + std::uint64_t(i), 12);
        break;
    default:
        sound.assign(192000, 0.0f);
        if (i % 20 == 19)  // mains hum with harmonics
            for (std::size_t k = 0; k < sound.size(); ++k)
                for (int h = 1; h <= 8; ++h)
                    sound[k] += float(0.05 / h * std::sin(2 * 3.14159265358979 * 50 * h * double(k) / 16000));
    }
    return sound;
}

}  // namespace sonark::bench
