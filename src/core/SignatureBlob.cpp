#include "core/SignatureBlob.h"

#include "core/ByteReader.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>

namespace sonark {

namespace {

constexpr char magic[4] = {'S', 'N', 'K', '1'};
constexpr qsizetype headerSize = 8;  // magic, window, hop
constexpr qsizetype lengthSize = 4;  // each record's length field

}  // namespace

QByteArray encodeSignatures(const QList<QByteArray>& fingerprints, int windowSeconds, int hopSeconds) {
    if (windowSeconds < 0 || windowSeconds > 0xffff || hopSeconds < 0 || hopSeconds > 0xffff)
        qFatal("encodeSignatures: window %d or hop %d outside 0…65535", windowSeconds, hopSeconds);
    qsizetype total = headerSize;
    for (const QByteArray& f : fingerprints) {
        if (quint64(f.size()) > quint64(UINT32_MAX))
            qFatal("encodeSignatures: a fingerprint of %lld bytes does not fit its length field",
                   static_cast<long long>(f.size()));
        total += lengthSize + f.size();
    }
    QByteArray out;
    out.reserve(total);
    out.append(magic, 4);
    bytewriter::appendUint16(out, quint16(windowSeconds));
    bytewriter::appendUint16(out, quint16(hopSeconds));
    for (const QByteArray& f : fingerprints) {
        bytewriter::appendUint32(out, quint32(f.size()));
        out.append(f);
    }
    return out;
}

QList<QByteArray> decodeSignatures(const QByteArray& blob) {
    QList<QByteArray> out;
    const qsizetype size = blob.size();
    const char* data = blob.constData();
    qsizetype p = 0;
    if (size >= headerSize && std::equal(magic, magic + 4, data)) p = headerSize;
    // p never passes size, so size - p is never negative, and n is compared
    // with what remains rather than added to p first: nothing can overflow.
    while (size - p >= lengthSize) {
        const quint64 n = bytereader::uint32(blob, p);
        if (n > quint64(size - p - lengthSize)) break;  // the cut record is dropped
        out.append(QByteArray(data + p + lengthSize, qsizetype(n)));
        p += lengthSize + qsizetype(n);
    }
    return out;
}

}  // namespace sonark
