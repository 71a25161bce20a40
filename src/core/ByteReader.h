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

namespace sonark::bytewriter {

// Little-endian writers, the counterparts of the readers above.
inline void appendUint16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

inline void appendUint32(QByteArray& out, quint32 v) {
    for (int shift = 0; shift < 32; shift += 8) out.append(char((v >> shift) & 0xff));
}

inline void appendFloat32(QByteArray& out, float value) {
    quint32 raw;
    static_assert(sizeof raw == sizeof value);
    std::memcpy(&raw, &value, sizeof raw);
    appendUint32(out, raw);
}

}  // namespace sonark::bytewriter
