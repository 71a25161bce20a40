/*
 * Turns raw tag bytes into text and numbers. The text readers differ in what they do with bytes
 * that are not UTF-8: refuse, replace or fall back to Latin-1. The fixed-width readers build their
 * result byte by byte through byteAt, so the machine's own byte order plays no part.
 */
#include "catalog/tags/TagText.h"

#include <QStringDecoder>

#include <limits>

namespace sonark::tagtext {

std::optional<QString> utf8(QByteArrayView bytes) {
    // Stateless treats the bytes as the whole text, so a sequence cut off at the end is an error
    // instead of waiting for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString lossyUtf8(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

// A lone byte E9 is not valid UTF-8 and comes out as the letter é.
QString utf8OrLatin1(QByteArrayView bytes) {
    if (std::optional<QString> text = utf8(bytes)) return *text;
    return latin1(bytes);
}

QString latin1(QByteArrayView bytes) { return QString::fromLatin1(bytes); }

QString trimNulAndSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto trimmed = [](QChar c) { return c == u'\0' || c == u' '; };
    while (begin < end && trimmed(text[begin])) ++begin;
    while (end > begin && trimmed(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString trimSpacesAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto trimmed = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && trimmed(text[begin])) ++begin;
    while (end > begin && trimmed(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

std::optional<qint64> wholeNumber(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const qint64 digit = c - u'0';
        // The division rounds towards zero, which makes the limit exact: at -922337203685477580 a
        // digit 8 still fits, while a 9 gives the limit -922337203685477579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The positive counterpart of this value is one too large for 64 bits.
    if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
    return -value;
}

// Without the cast a signed char of FF would widen to FFFFFFFF and spoil the bytes joined to it.
static quint32 byteAt(const QByteArray& bytes, qsizetype at) { return static_cast<quint8>(bytes[at]); }

quint32 be32(const QByteArray& b, qsizetype at) {
    return byteAt(b, at) << 24 | byteAt(b, at + 1) << 16 | byteAt(b, at + 2) << 8 | byteAt(b, at + 3);
}

quint32 le32(const QByteArray& b, qsizetype at) {
    return byteAt(b, at + 3) << 24 | byteAt(b, at + 2) << 16 | byteAt(b, at + 1) << 8 | byteAt(b, at);
}

quint32 be24(const QByteArray& b, qsizetype at) {
    return byteAt(b, at) << 16 | byteAt(b, at + 1) << 8 | byteAt(b, at + 2);
}

quint16 be16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>(byteAt(b, at) << 8 | byteAt(b, at + 1));
}

// Bytes 00 00 02 01 give 2 * 128 + 1 = 257; the largest result is 2^28 - 1.
quint32 syncsafe(const QByteArray& b, qsizetype at) {
    return (byteAt(b, at) & 0x7F) << 21 | (byteAt(b, at + 1) & 0x7F) << 14 | (byteAt(b, at + 2) & 0x7F) << 7 |
           (byteAt(b, at + 3) & 0x7F);
}

}  // namespace sonark::tagtext
