#pragma once

// Appends MP4/QuickTime boxes to one buffer and fills in each 32-bit size
// when the box closes: the writer of the hand-built moovs of the tests and
// benchmarks.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace sonark::test {

class BoxWriter {
public:
    explicit BoxWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    std::size_t open(std::string_view type) {
        const std::size_t at = out_.size();
        u32(0);
        raw(type);
        return at;
    }
    std::size_t openFull(std::string_view type, int version, std::uint32_t flags) {
        const std::size_t at = open(type);
        u32((static_cast<std::uint32_t>(version) << 24) | (flags & 0xFFFFFF));
        return at;
    }
    void close(std::size_t at) {
        const auto size = static_cast<std::uint32_t>(out_.size() - at);
        for (int k = 0; k < 4; ++k) out_[at + k] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
    }
    void u32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out_.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
    }
    void u64(std::uint64_t v) {
        for (int k = 0; k < 8; ++k) out_.push_back(static_cast<std::uint8_t>(v >> (56 - 8 * k)));
    }
    void raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    void bytes(const std::vector<std::uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }

    // A "stsc" of (first chunk, samples per chunk) entries, description 1.
    void stsc(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, std::uint32_t count) {
        const std::size_t at = openFull("stsc", 0, 0);
        u32(count);
        for (const auto& [first, perChunk] : entries) {
            u32(first);
            u32(perChunk);
            u32(1);
        }
        close(at);
    }
    // A chunk offset table: "stco" (4-byte entries) or "co64" (8-byte).
    void chunkOffsets(std::string_view type, const std::vector<std::uint64_t>& offsets, std::uint32_t count) {
        const std::size_t at = openFull(type, 0, 0);
        u32(count);
        const bool wide = type == "co64";
        for (std::uint64_t o : offsets) {
            if (wide) u64(o);
            else u32(static_cast<std::uint32_t>(o));
        }
        close(at);
    }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace sonark::test
