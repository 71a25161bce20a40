/*
 * Packs a track's probes into one blob, reads them back, and converts relations to and from text.
 * encode and decode must agree byte for byte on the layout, so a change to one needs the same
 * change in the other.
 */
#include "core/Probes.h"

#include "core/ByteReader.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sonark::Probes {

QList<Probe> decode(const std::optional<QByteArray>& bytes) {
    QList<Probe> probes;
    if (!bytes || bytes->isEmpty()) return probes;
    const QByteArray& data = *bytes;
    const qsizetype size = data.size();
    // Read as unsigned, or a count above 127 could turn negative where char is signed.
    const auto count = static_cast<quint8>(data[0]);
    qsizetype at = 1;
    for (int i = 0; i < count; ++i) {
        // Start and length take 4 bytes each, and both must be present before they are read.
        if (size - at < 8) break;
        Probe probe;
        probe.at = bytereader::float32(data, at);
        const quint32 length = bytereader::uint32(data, at + 4);
        // Compared in the unsigned 64-bit range, so no length can overflow.
        if (length > static_cast<quint64>(size - at - 8)) break;
        probe.signature = data.mid(at + 8, static_cast<qsizetype>(length));
        probes.append(probe);
        at += 8 + static_cast<qsizetype>(length);
    }
    return probes;
}

QByteArray encode(const QList<Probe>& probes) {
    // The count is one byte; a track gets six probes at most.
    const qsizetype count = std::min<qsizetype>(probes.size(), 255);
    // One count byte, then 8 bytes and the signature per probe: a single probe with a 3-byte
    // signature takes 12.
    qsizetype total = 1;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray& signature = probes[i].signature;
        if (quint64(signature.size()) > quint64(UINT32_MAX))
            qFatal("Probes::encode: a signature of %lld bytes does not fit its length field",
                   static_cast<long long>(signature.size()));
        total += 8 + signature.size();
    }
    QByteArray out;
    out.reserve(total);
    out.append(char(static_cast<quint8>(count)));
    for (qsizetype i = 0; i < count; ++i) {
        const Probe& probe = probes[i];
        // The narrowing means a start may come back slightly different from decode.
        bytewriter::appendFloat32(out, static_cast<float>(probe.at));
        bytewriter::appendUint32(out, static_cast<quint32>(probe.signature.size()));
        out.append(probe.signature);
    }
    return out;
}

QString toText(Relation relation) {
    return relation == Relation::version ? QStringLiteral("version") : QStringLiteral("same");
}

std::optional<Relation> relationFromText(const QString& text) {
    // Compares with toText, so the two directions cannot drift apart.
    for (Relation relation : {Relation::same, Relation::version})
        if (toText(relation) == text) return relation;
    return std::nullopt;
}

}  // namespace sonark::Probes
