#include "media/WavLength.h"

#include <array>
#include <cstring>
#include <fstream>

namespace sonark {

namespace {

// A WAVE file carries a handful of chunks before its data (fmt, fact, LIST,
// bext, JUNK...); 256 is far beyond any we have seen and bounds the walk.
constexpr int kMaxChunks = 256;

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<std::uint64_t> wavDeclaredDataBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::array<unsigned char, 12> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
    if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint64_t at = 12;
    for (int i = 0; i < kMaxChunks; ++i) {
        std::array<unsigned char, 8> chunk{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) return std::nullopt;
        const std::uint32_t size = le32(chunk.data() + 4);
        if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (size == 0 || size == 0xFFFFFFFFu) return std::nullopt;
            return size;
        }
        // Chunks are padded to an even size; 64-bit offsets cannot overflow here.
        at += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    return std::nullopt;
}

}  // namespace sonark
