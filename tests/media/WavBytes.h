#pragma once

// Little-endian fields for hand-made RIFF/WAVE headers: the media tests build
// damaged files byte by byte rather than keep sample files.

#include <cstdint>
#include <string>

namespace sonark::test {

inline std::string le16(std::uint16_t v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
inline std::string le32(std::uint32_t v) {
    return {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

}  // namespace sonark::test
