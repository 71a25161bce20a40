#include "core/FileNames.h"

#include <algorithm>

namespace sonark {

namespace {

constexpr char32_t escapeBase = 0xF780;  // U+F780 + byte - 0x80, bytes 0x80 to 0xFF
constexpr char32_t escapeLast = 0xF7FF;

bool isEscape(char16_t c) { return c >= escapeBase && c <= escapeLast; }

// The code point of the strict UTF-8 sequence at `at` and its length, or
// length 0 when the bytes there are not one (overlong forms, surrogates,
// past U+10FFFF, cut short).
std::pair<char32_t, int> utf8At(const unsigned char* s, qsizetype size, qsizetype at) {
    const unsigned char b = s[at];
    int length;
    char32_t c, least;
    if (b < 0x80) return {b, 1};
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > size) return {0, 0};
    for (int i = 1; i < length; ++i) {
        const unsigned char n = s[at + i];
        if ((n & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (n & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
    return {c, length};
}

}  // namespace

QString fromFileSystemName(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    if (std::all_of(s, s + size, [](unsigned char b) { return b < 0x80; })) return QString::fromLatin1(bytes);
    QString out;
    out.reserve(size);
    for (qsizetype at = 0; at < size;) {
        const auto [c, length] = utf8At(s, size, at);
        if (length == 0 || (c >= escapeBase && c <= escapeLast)) {
            // Not a character, or one that would read back as an escape:
            // its first byte goes escaped and the rest are looked at again.
            out.append(QChar(char16_t(escapeBase + s[at] - 0x80)));
            ++at;
            continue;
        }
        if (c < 0x10000) {
            out.append(QChar(char16_t(c)));
        } else {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        }
        at += length;
    }
    return out;
}

bool hasEscapedBytes(QStringView path) {
    return std::any_of(path.begin(), path.end(), [](QChar c) { return isEscape(c.unicode()); });
}

QByteArray fileSystemName(QStringView path) {
    if (!hasEscapedBytes(path)) return path.toUtf8();
    QByteArray out;
    out.reserve(path.size() * 3);
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart) out.append(path.mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (!isEscape(c)) continue;
        flush(i);
        out.append(char(c - escapeBase + 0x80));
        runStart = i + 1;
    }
    flush(path.size());
    return out;
}

QString shownFileName(const QString& path) {
    if (!hasEscapedBytes(path)) return path;
    QString out = path;
    for (QChar& c : out)
        if (isEscape(c.unicode())) c = QChar(QChar::ReplacementCharacter);
    return out;
}

}  // namespace sonark
