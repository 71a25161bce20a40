#pragma once

// What the header-line collector promises whatever the bytes: shared by the
// seeded GoogleTest and the libFuzzer target.

#include "platform/http/HeaderLines.h"

#include <cstddef>
#include <string_view>

namespace sonark::test {

// Feeds `bytes` to the collector line by line, as curl would (each line with
// its "\n").
inline void feedHeaderLines(HeaderLines& lines, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::size_t size = end == std::string_view::npos ? bytes.size() : end + 1;
        lines.add(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
}

// Empty when the collected fields keep their promises, else what broke.
inline const char* headerLinesFault(const HeaderLines& lines) {
    std::size_t bytes = 0;
    for (const auto& [name, value] : lines.fields()) {
        if (name.empty()) return "an empty name";
        for (const char c : name) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= ' ' || u >= 0x7F || c == ':' || (c >= 'A' && c <= 'Z')) return "a name that is no lower-case token";
        }
        for (const char c : value)
            if (c == '\r' || c == '\n' || c == '\0') return "a line end or NUL in a value";
        if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t'))
            return "blanks around a value";
        bytes += name.size() + value.size();
    }
    if (bytes > HeaderLines::maxBytes) return "more than the bound";
    return nullptr;
}

}  // namespace sonark::test
