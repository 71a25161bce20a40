/*
 * Makes a damaged copy of a byte vector by one to four random edits, drawing from the caller's
 * generator, which moves on with each call. The result can be shorter, longer or empty.
 */
#pragma once

// The random edits the movie fuzz twins make to their seed moovs, with a
// seeded generator so a failure repeats.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace sonark::test {

// A few random edits: bytes changed, sizes and counts made extreme, pieces
// cut out or doubled.
inline std::vector<std::uint8_t> mutatedMoov(std::vector<std::uint8_t> bytes, std::mt19937& rng) {
    // Gives an index from 0 to n - 1; n of 0 gives 0, as n - 1 would wrap around.
    auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n == 0 ? 0 : n - 1)(rng);
    };
    const int edits = 1 + static_cast<int>(rng() % 4);
    // A cut at offset 0 can empty the vector, and the edits below need at least one byte.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = pick(bytes.size());
        switch (rng() % 6) {
        case 0:
            bytes[at] = static_cast<std::uint8_t>(rng());
            break;
        case 1: {
            static const std::uint32_t extremes[] = {0, 1, 7, 8, 16, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
                                                     10'000'001, 50'000'001, 1'000'001};
            const std::uint32_t v = extremes[rng() % std::size(extremes)];
            // Big-endian, as movie boxes store their numbers; near the end only the bytes that fit
            // are written.
            for (int k = 0; k < 4 && at + k < bytes.size(); ++k)
                bytes[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
            break;
        }
        case 2:
            bytes.resize(at);
            break;
        case 3:
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + pick(16))));
            break;
        case 4: {
            const std::size_t from = pick(bytes.size());
            // Copied out first, since a vector may not insert a range of its own elements.
            const std::vector<std::uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + 1 + pick(32))));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        default:
            bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        }
    }
    return bytes;
}

}  // namespace sonark::test
