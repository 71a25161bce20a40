#pragma once

#include <QByteArray>

#include <cstring>

namespace sonark::bytereader {

// Little-endian readers of fixed-size numbers inside a byte string. The caller
// has checked that the bytes from offset on hold the number.
inline quint32 uint32(const QByteArray& bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + offset);
    return static_cast<quint32>(p[0]) | static_cast<quint32>(p[1]) << 8 | static_cast<quint32>(p[2]) << 16 |
           static_cast<quint32>(p[3]) << 24;
}

inline float float32(const QByteArray& bytes, qsizetype offset) {
    const quint32 raw = uint32(bytes, offset);
    float value;
    static_assert(sizeof value == sizeof raw);
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

}  // namespace sonark::bytereader
