/*
 * Packs window indices into two bytes each and unpacks them again, low byte first.
 */
#include "core/WindowList.h"

#include <algorithm>

namespace sonark {

QByteArray encodeWindowList(const QList<qint64>& indices) {
    QByteArray bytes;
    bytes.reserve(indices.size() * 2);
    for (qint64 index : indices) {
        // Clamped before narrowing: 70000 is stored as 65535, where the bare cast would wrap it to
        // 4464.
        const auto value = static_cast<quint16>(std::clamp<qint64>(index, 0, 65535));
        bytes.append(static_cast<char>(value & 0xFF));
        bytes.append(static_cast<char>(value >> 8));
    }
    return bytes;
}

QList<qint64> decodeWindowList(const QByteArray& bytes) {
    QList<qint64> indices;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    indices.reserve(count);
    // Bytes 0x2C 0x01 give 0x2C | 0x01 << 8 = 300; the shift binds before the or.
    for (qsizetype i = 0; i < count; ++i) indices.append(p[2 * i] | p[2 * i + 1] << 8);
    return indices;
}

}  // namespace sonark
