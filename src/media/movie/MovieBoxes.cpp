#include "media/movie/MovieBoxes.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace sonark {

namespace {

// A QuickTime box lists far fewer children than this; the bound keeps a
// damaged box from making the caller build huge lists.
constexpr std::size_t kMaxChildren = 10'000;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string utf8Text(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // The sequence's length and the allowed range of its second byte
        // (which rules out overlong forms, surrogates and code points past
        // U+10FFFF); later bytes are 80...BF.
        int length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // The longest valid prefix; an incomplete one is one replacement.
        std::size_t j = i + 1;
        for (int k = 1; k < length; ++k, ++j) {
            if (j >= n) break;
            const std::uint8_t c = bytes[j];
            const std::uint8_t lo = k == 1 ? low : 0x80;
            const std::uint8_t hi = k == 1 ? high : 0xBF;
            if (c < lo || c > hi) break;
        }
        if (j - i == static_cast<std::size_t>(length))
            out.append(reinterpret_cast<const char*>(bytes.data() + i), static_cast<std::size_t>(length));
        else
            out += kReplacement;
        i = j;
    }
    return out;
}

namespace RemoteAudio {

void readPastEnd() { throw MovieFailure::corrupt("read past end"); }

std::int64_t uint64(std::int64_t offset, Bytes bytes) {
    const std::int64_t high = uint32(offset, bytes);
    const std::int64_t low = uint32(offset + 4, bytes);
    if (high & 0x8000'0000) throw MovieFailure::corrupt("64-bit value");
    return (high << 32) | low;
}

std::string fourCC(std::int64_t offset, Bytes bytes) {
    if (!fits(offset, 4, bytes)) readPastEnd();
    return utf8Text(bytes.subspan(static_cast<std::size_t>(offset), 4));
}

std::vector<Box> boxes(std::int64_t start, std::int64_t header, std::int64_t size, Bytes bytes) {
    // The parent's place comes from the caller (a box already listed), never
    // from unchecked bytes, so the sums stay far from the limits.
    assert(start >= 0 && header >= 0 && size >= 0);
    assert(start <= std::numeric_limits<std::int64_t>::max() - std::max(header, size));
    std::vector<Box> out;
    std::int64_t pos = start + header;
    const std::int64_t end = start + size;
    while (pos <= end - 8) {
        if (out.size() == kMaxChildren) throw MovieFailure::corrupt("too many boxes");
        const std::int64_t remaining = end - pos;
        const std::int64_t size32 = uint32(pos, bytes);
        std::string type = fourCC(pos + 4, bytes);
        std::int64_t boxHeader = 8;
        std::int64_t boxSize = size32;
        if (size32 == 0) {
            boxSize = remaining;
        } else if (size32 == 1) {
            boxHeader = 16;
            boxSize = uint64(pos + 8, bytes);
        }
        if (boxSize < boxHeader || boxSize > remaining) throw MovieFailure::corrupt("box " + type + " size");
        out.push_back(Box{std::move(type), pos, boxHeader, boxSize});
        pos += boxSize;
    }
    return out;
}

const Box* firstBox(const std::vector<Box>& list, std::string_view type) {
    for (const Box& b : list)
        if (b.type == type) return &b;
    return nullptr;
}

}  // namespace RemoteAudio
}  // namespace sonark
