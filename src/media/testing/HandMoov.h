#pragma once

// "moov" boxes built box by box, for the tests and benchmarks of the movie box
// readers and the sound chunk plan: sound and picture traks with chosen sample
// tables (also malformed ones: counts that do not match their tables, stsc
// entries out of order, "co64" beside or instead of "stco"), and any box with
// a 32-bit or a 64-bit header. Tables of tens of millions of entries are
// written straight into one buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonark::test {

class HandMoov {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A box with a 32-bit size, or with size field 1 and a 64-bit size.
    static Bytes box(std::string_view type, const Bytes& payload);
    static Bytes box64(std::string_view type, const Bytes& payload);
    // Version, flags and the payload.
    static Bytes fullBox(std::string_view type, int version, std::uint32_t flags, const Bytes& payload);
    static Bytes be32(std::uint32_t v);
    static Bytes be64(std::uint64_t v);
    static Bytes text(std::string_view s);
    static Bytes cat(std::initializer_list<Bytes> parts);

    // One trak. The defaults make a valid sound trak of one chunk of one
    // 100-byte sample at offset 0.
    struct Trak {
        std::string handler = "soun";  // the "hdlr" type
        bool enabled = true;           // bit 0 of the track header's flags
        bool withTkhd = true;
        bool withMdia = true;
        bool withStsz = true;
        bool withStsc = true;
        std::string format = "mp4a";  // the first sample entry of "stsd"
        std::uint32_t sampleSize = 0;  // 0: one size per sample in `sizes`
        std::vector<std::uint32_t> sizes = {100};
        std::optional<std::uint32_t> sampleCount;  // default: sizes' count
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stsc = {{1, 1}};  // (first chunk, samples per chunk)
        std::optional<std::vector<std::uint64_t>> stco = std::vector<std::uint64_t>{0};
        std::optional<std::vector<std::uint64_t>> co64;
        std::optional<std::uint32_t> chunkCount;  // the count field, default: the entries written
    };
    static Bytes trak(const Trak& t);

    // A moov of an "mvhd" and `children`, with a 32-bit or a 64-bit header.
    static Bytes moov(const std::vector<Bytes>& children, bool header64 = false);
    // The moov of one trak, written straight into one buffer (for tables of
    // many millions of entries).
    static Bytes moovOf(const Trak& t);
};

}  // namespace sonark::test
