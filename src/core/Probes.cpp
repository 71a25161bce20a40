#include "core/Probes.h"

#include "core/ByteReader.h"

namespace sonark::Probes {

QList<Probe> decode(const std::optional<QByteArray>& bytes) {
    QList<Probe> probes;
    if (!bytes || bytes->isEmpty()) return probes;
    const QByteArray& data = *bytes;
    const qsizetype size = data.size();
    const auto count = static_cast<quint8>(data[0]);
    qsizetype at = 1;
    for (int i = 0; i < count; ++i) {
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

}  // namespace sonark::Probes
