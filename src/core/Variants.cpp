/*
 * Turns a list of fingerprint copies into its blob and back, and family codes into text and back.
 * Both blob directions share one shape: a 6-byte prefix, then for each copy a fixed part that ends
 * in the signature length, then the signature. The reader takes two versions and stops quietly at
 * the first copy that does not fit; the writer produces the newer version and ends the process on
 * sizes its fields cannot hold.
 */
#include "core/Variants.h"

#include "core/ByteReader.h"

#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace sonark::Variants {

QString toText(Family family) {
    switch (family) {
    case Family::speed: return QStringLiteral("speed");
    case Family::stretch: return QStringLiteral("stretch");
    case Family::pitch: return QStringLiteral("pitch");
    }
    return QStringLiteral("speed");
}

std::optional<Family> familyFromText(const QString& text) {
    // Compares with toText itself, so both directions share one spelling. A new family must be
    // added to this list too, or its text would read as none.
    for (Family family : {Family::speed, Family::stretch, Family::pitch})
        if (toText(family) == text) return family;
    return std::nullopt;
}

QList<Stored> decode(const QByteArray& bytes) {
    QList<Stored> copies;
    const qsizetype size = bytes.size();
    // The header alone (magic, version, count) holds no copy.
    if (size < 7 || !bytes.startsWith("SNKV")) return copies;
    const auto version = static_cast<quint8>(bytes[4]);
    const auto count = static_cast<quint8>(bytes[5]);
    if ((version != 1 && version != 2) || count == 0) return copies;

    // Version 1 is code 1 + rate 4 + length 4 = 9; the pitch adds 4, which makes 13.
    const qsizetype fixed = version == 1 ? 9 : 13;  // a copy's bytes before its signature
    qsizetype at = 6;
    for (int i = 0; i < count; ++i) {
        // Keeps the fixed-size reads below inside the bytes, and keeps size - at - fixed from
        // being negative when it is cast to unsigned.
        if (size - at < fixed) break;
        Stored copy;
        const auto code = static_cast<quint8>(bytes[at]);
        copy.family = code <= 2 ? static_cast<Family>(code) : Family::speed;
        copy.rate = bytereader::float32(bytes, at + 1);
        if (version == 2) {
            copy.pitch = bytereader::float32(bytes, at + 5);
        } else {
            copy.pitch = copy.family == Family::speed ? copy.rate : 1.0f;
        }
        // The length fills the last 4 bytes of the fixed part: at + 5 in version 1, at + 9 in
        // version 2.
        const quint32 length = bytereader::uint32(bytes, at + fixed - 4);
        // Compared in the unsigned 64-bit range, so no length can overflow.
        const quint64 left = static_cast<quint64>(size - at - fixed);
        if (length == 0 || length > left) break;
        copy.signature = bytes.mid(at + fixed, static_cast<qsizetype>(length));
        copies.append(copy);
        at += fixed + static_cast<qsizetype>(length);
    }
    return copies;
}

QByteArray encode(const QList<Stored>& copies) {
    // The count is one byte; a track gets six copies at most.
    if (copies.size() > 255)
        qFatal("Variants::encode: %lld copies do not fit the count byte", static_cast<long long>(copies.size()));
    qsizetype total = 6;
    for (const Stored& copy : copies) {
        if (quint64(copy.signature.size()) > quint64(UINT32_MAX))
            qFatal("Variants::encode: a signature of %lld bytes does not fit its length field",
                   static_cast<long long>(copy.signature.size()));
        total += 13 + copy.signature.size();
    }
    QByteArray out;
    out.reserve(total);
    out.append("SNKV", 4);
    out.append(char(2));
    out.append(char(static_cast<quint8>(copies.size())));
    for (const Stored& copy : copies) {
        out.append(char(static_cast<quint8>(copy.family)));
        bytewriter::appendFloat32(out, copy.rate);
        bytewriter::appendFloat32(out, copy.pitch);
        bytewriter::appendUint32(out, static_cast<quint32>(copy.signature.size()));
        out.append(copy.signature);
    }
    return out;
}

}  // namespace sonark::Variants
