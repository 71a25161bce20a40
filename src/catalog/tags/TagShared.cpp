// The small readers that every tag format shares: picture hash, cover choice
// and number pairs.
#include "catalog/tags/TagReader.h"
#include "catalog/tags/TagText.h"

#include <QCryptographicHash>

#include <limits>

namespace sonark::TagReader {

QString artHash(QByteArrayView picture) {
    const QByteArray digest = QCryptographicHash::hash(picture, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex());
}

QString coverHash(const QList<Picture>& pictures) {
    for (const Picture& picture : pictures)
        if (picture.type == 3) return picture.hash;
    return pictures.isEmpty() ? QString() : pictures.first().hash;
}

namespace {

// The number of the longest leading run of numeric characters (any Unicode
// number, as a tag may hold), read as a decimal integer: none when the run is
// empty, holds anything but ASCII digits, or does not fit in 64 bits.
std::optional<qint64> leadingNumber(QStringView part) {
    qint64 value = 0;
    bool any = false;
    bool readable = true;
    for (const uint c : part.toUcs4()) {
        if (!QChar::isNumber(c)) break;
        any = true;
        if (c < '0' || c > '9') {
            readable = false;
            continue;
        }
        const qint64 digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            readable = false;
            continue;
        }
        value = value * 10 + digit;
    }
    if (!any || !readable) return std::nullopt;
    return value;
}

}  // namespace

NumberPair numberPair(QStringView text) {
    QList<QStringView> parts;
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) {
        parts.append(text);
    } else {
        parts.append(text.left(slash));
        parts.append(text.mid(slash + 1));
    }
    parts.removeIf([](QStringView p) { return p.isEmpty(); });
    NumberPair pair;
    if (parts.size() > 0) pair.number = leadingNumber(tagtext::trimSpacesAndTabs(parts[0]));
    if (parts.size() > 1) pair.total = leadingNumber(tagtext::trimSpacesAndTabs(parts[1]));
    return pair;
}

}  // namespace sonark::TagReader
