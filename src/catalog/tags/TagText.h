#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// Small readers of bytes and text that every tag format shares. Each takes
// outside bytes and returns an empty text or none on anything it cannot read.
namespace sonark::tagtext {

// Strict UTF-8: none when the bytes are not valid UTF-8.
std::optional<QString> utf8(QByteArrayView bytes);
// UTF-8 where invalid sequences become U+FFFD.
QString lossyUtf8(QByteArrayView bytes);
// UTF-8, or when that fails ISO-8859-1 (which always decodes).
QString utf8OrLatin1(QByteArrayView bytes);
QString latin1(QByteArrayView bytes);

// Trims NUL characters and spaces (U+0000, U+0020) from both ends.
QString trimNulAndSpaces(const QString& text);
// Trims spaces and tabs from both ends.
QString trimSpacesAndTabs(QStringView text);

// A whole decimal integer: an optional sign, then ASCII digits only; none for
// anything else or a value outside 64 bits.
std::optional<qint64> wholeNumber(QStringView text);

// Fixed-width unsigned numbers at `at` of `bytes`; the caller checks the bounds.
quint32 be32(const QByteArray& bytes, qsizetype at);
quint32 le32(const QByteArray& bytes, qsizetype at);
quint32 be24(const QByteArray& bytes, qsizetype at);
quint16 be16(const QByteArray& bytes, qsizetype at);
// Four bytes of seven bits each, most significant first (the high bits are ignored).
quint32 syncsafe(const QByteArray& bytes, qsizetype at);

}  // namespace sonark::tagtext
