#pragma once

// The signature file of sonark-match-replay: records of kind (0 reference,
// 1 window, 2 the copies of the reference before it, as their "SNKV" blob),
// name, start sample and signature bytes, one after another. Made once from
// sound, read back in seconds by every later run.

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace sonark::replay {

inline constexpr std::uint8_t referenceKind = 0, windowKind = 1, copiesKind = 2;

struct RawRecord {
    std::uint8_t kind = 0;
    std::string name;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
};

inline void put(std::ofstream& out, std::uint8_t kind, const std::string& name, std::uint64_t start,
                const std::vector<std::uint8_t>& bytes) {
    const auto n = std::uint32_t(name.size()), b = std::uint32_t(bytes.size());
    out.write(reinterpret_cast<const char*>(&kind), 1);
    out.write(reinterpret_cast<const char*>(&n), 4);
    out.write(name.data(), n);
    out.write(reinterpret_cast<const char*>(&start), 8);
    out.write(reinterpret_cast<const char*>(&b), 4);
    out.write(reinterpret_cast<const char*>(bytes.data()), b);
}

// Calls `each` with every whole record of the file, in order; a record cut
// short (a file still being written, or damaged) ends the reading. False when
// the file cannot be opened.
inline bool forEachRecord(const std::string& file, const std::function<void(RawRecord&&)>& each) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    for (;;) {
        RawRecord r;
        std::uint32_t n = 0, b = 0;
        if (!in.read(reinterpret_cast<char*>(&r.kind), 1) || !in.read(reinterpret_cast<char*>(&n), 4) ||
            n > (1u << 20))
            break;
        r.name.resize(n);
        if (!in.read(r.name.data(), n) || !in.read(reinterpret_cast<char*>(&r.start), 8) ||
            !in.read(reinterpret_cast<char*>(&b), 4) || b > (1u << 28))
            break;
        r.bytes.resize(b);
        if (!in.read(reinterpret_cast<char*>(r.bytes.data()), b))
            break;
        each(std::move(r));
    }
    return true;
}

}  // namespace sonark::replay
