#pragma once

// Small helpers shared by the recognition tests.
#include "signature/Signature.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace sonark::test {

// first, first + 1, ..., last.
inline QList<qint64> range(qint64 first, qint64 last) {
    QList<qint64> list;
    for (qint64 k = first; k <= last; ++k) list.append(k);
    return list;
}

// The engine's signature read back from stored bytes.
inline Signature signatureOf(const QByteArray& bytes) {
    return Signature::fromData({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
}

}  // namespace sonark::test
