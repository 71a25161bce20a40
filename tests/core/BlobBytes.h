#pragma once

// Builders of little-endian bytes for the blob decoder tests.
#include <QByteArray>
#include <QtGlobal>

namespace sonark::test {

inline QByteArray u32(quint32 n) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out.append(char((n >> (8 * i)) & 0xff));
    return out;
}

}  // namespace sonark::test
