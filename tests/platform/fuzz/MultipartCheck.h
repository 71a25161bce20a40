#pragma once

// What the multi-part reader promises whatever the bytes: shared by the
// seeded GoogleTest and the libFuzzer target. The input is laid out as
//   [count: 1 byte][count × (lower, length): 2 + 2 bytes][expected: 2 bytes]
//   Content-Type "\n" body
// so that mutations reach the ranges, the type and the body alike.

#include "core/RemoteAudioFailure.h"
#include "platform/ranges/Multipart.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sonark::test {

struct MultipartInput {
    std::vector<RemoteAudio::Range> ranges;
    std::int64_t expectedLength = 0;
    QString contentType;
    QByteArray body;
};

inline MultipartInput readMultipartInput(std::string_view bytes) {
    MultipartInput input;
    const auto take16 = [&]() -> std::int64_t {
        if (bytes.size() < 2) return 0;
        const auto value = std::int64_t(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
        bytes.remove_prefix(2);
        return value;
    };
    std::size_t count = 0;
    if (!bytes.empty()) {
        count = static_cast<unsigned char>(bytes[0]) % 9;
        bytes.remove_prefix(1);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t lower = take16();
        input.ranges.push_back({lower, lower + take16() % 2048});
    }
    input.expectedLength = take16();
    const std::size_t feed = bytes.find('\n');
    input.contentType = QString::fromUtf8(bytes.substr(0, feed).data(), qsizetype(bytes.substr(0, feed).size()));
    if (feed != std::string_view::npos) bytes.remove_prefix(feed + 1);
    else bytes = {};
    input.body = QByteArray(bytes.data(), qsizetype(bytes.size()));
    return input;
}

// Runs boundary, parse and slices on the input; empty when every promise
// held, else what broke. Failures the reader throws are answers, not faults.
inline const char* multipartFault(const MultipartInput& input) {
    const auto boundary = Multipart::boundary(input.contentType);
    if (!boundary) return nullptr;
    if (boundary->isEmpty()) return "an empty boundary";
    std::vector<Multipart::Part> parts;
    try {
        parts = Multipart::parse(input.body, *boundary);
    } catch (const RemoteAudio::Failure&) {
        return nullptr;
    }
    if (parts.size() > Multipart::maxParts) return "more parts than the bound";
    for (const auto& part : parts)
        if (part.range.lower < 0 || part.body.size() != part.range.length()) return "a part body of another length";
    try {
        const auto cut = Multipart::slices(input.ranges, parts, input.expectedLength, Multipart::allowance);
        if (cut.size() != input.ranges.size()) return "another number of slices";
        for (std::size_t i = 0; i < cut.size(); ++i)
            if (cut[i].size() != input.ranges[i].length()) return "a slice of another length";
    } catch (const RemoteAudio::Failure&) {
    }
    return nullptr;
}

}  // namespace sonark::test
