#pragma once

// Reading an MP4/QuickTime movie's box structure from bytes held in memory:
// big-endian integers, four-character codes and the children of a box. The
// bytes are read in place; nothing is copied and no state is kept. Offsets
// count from the first byte of the span given.

#include "media/movie/MovieFailure.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonark {

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD (one per
// maximal invalid subpart, as the Unicode standard recommends). Never fails.
std::string utf8Text(std::span<const std::uint8_t> bytes);

namespace RemoteAudio {

using Bytes = std::span<const std::uint8_t>;

// One box: its four-character type (as utf8Text, compared exactly), the offset
// of its size field, its header length (8, or 16 with a 64-bit size) and its
// whole length. Its payload is [start + header, start + size).
struct Box {
    std::string type;
    std::int64_t start = 0;
    std::int64_t header = 8;
    std::int64_t size = 8;

    std::int64_t payload() const noexcept { return start + header; }
    std::int64_t end() const noexcept { return start + size; }
    friend bool operator==(const Box&, const Box&) = default;
};

// Thrown by every reader below for an offset that is negative or a read that
// would run past the last byte: MovieFailure corrupt "read past end".
[[noreturn]] void readPastEnd();

inline bool fits(std::int64_t offset, std::int64_t count, Bytes bytes) noexcept {
    return offset >= 0 && offset <= static_cast<std::int64_t>(bytes.size()) - count;
}

// One byte, 0...255.
inline int byte(std::int64_t offset, Bytes bytes) {
    if (!fits(offset, 1, bytes)) readPastEnd();
    return bytes[static_cast<std::size_t>(offset)];
}

// Four bytes, big-endian, 0...4,294,967,295.
inline std::int64_t uint32(std::int64_t offset, Bytes bytes) {
    if (!fits(offset, 4, bytes)) readPastEnd();
    const std::uint8_t* p = bytes.data() + offset;
    return static_cast<std::int64_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                     (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]});
}

// Eight bytes, big-endian. A value with its top bit set does not fit a signed
// offset: corrupt "64-bit value".
std::int64_t uint64(std::int64_t offset, Bytes bytes);

// Four bytes as text (utf8Text).
std::string fourCC(std::int64_t offset, Bytes bytes);

// The children of the box at `start` with `header` and `size` (all in the
// span's coordinates), in file order. A child with size field 0 runs to the
// parent's end; size field 1 takes the 64-bit size that follows (header 16).
// Fewer than 8 bytes left at the end are ignored. Throws MovieFailure corrupt:
// "box " + type + " size" for a child smaller than its header or larger than
// what is left of the parent, "too many boxes" past 10,000 children, and the
// readers' texts; nothing partial is returned. To list a buffer that holds one
// box, pass 0, its header and the buffer's length.
std::vector<Box> boxes(std::int64_t start, std::int64_t header, std::int64_t size, Bytes bytes);

// The first box of `type` in `list`, or null.
const Box* firstBox(const std::vector<Box>& list, std::string_view type);

}  // namespace RemoteAudio
}  // namespace sonark
