/*
 * Splits an ID3v2 tag held in memory into frames and turns the known ones into a record. parse
 * settles the version differences: where the first frame starts, how sizes are read and which
 * extra bytes precede a frame's data. It then passes each id with its plain data to the Parser,
 * which stores simple text at once and sends user texts, comments and pictures through their own
 * methods. Year, day with month, and pictures wait in the Parser until finish combines them, so
 * finish must run after the last frame and before the tags are taken.
 */
#include "catalog/tags/Id3v2Tag.h"

#include "catalog/tags/TagReader.h"
#include "catalog/tags/TagText.h"

#include <QList>

namespace sonark::Id3v2Tag {

namespace {

using tagtext::be24;
using tagtext::be32;
using tagtext::syncsafe;

// The cast keeps bytes above 0x7F from turning negative where char is signed. The index is not
// checked here; callers test the length first.
quint8 byteAt(const QByteArray& bytes, qsizetype at) { return static_cast<quint8>(bytes[at]); }

bool isIdChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// These two encodings use two-byte units, so their terminator is two zero bytes instead of one.
bool isUtf16(quint8 encoding) { return encoding == 1 || encoding == 2; }

// UTF-16 code units to text; none when a surrogate is unpaired. A trailing odd
// byte is ignored.
std::optional<QString> utf16(QByteArrayView bytes, bool bigEndian) {
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto hi = static_cast<quint8>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<quint8>(bytes[bigEndian ? i + 1 : i]);
        text.append(QChar(static_cast<char16_t>(hi << 8 | lo)));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A proper pair is stepped over as one, so a surrogate that reaches the other branch has
        // no partner.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

// Text in one of the tag's encodings; empty when it cannot be decoded.
QString decode(quint8 encoding, QByteArrayView bytes) {
    switch (encoding) {
    case 1: {
        // The byte-order mark decides; without one the text is little-endian.
        bool bigEndian = false;
        if (bytes.size() >= 2 && static_cast<quint8>(bytes[0]) == 0xFE && static_cast<quint8>(bytes[1]) == 0xFF) {
            bigEndian = true;
            bytes = bytes.sliced(2);
        } else if (bytes.size() >= 2 && static_cast<quint8>(bytes[0]) == 0xFF && static_cast<quint8>(bytes[1]) == 0xFE) {
            bytes = bytes.sliced(2);
        }
        return utf16(bytes, bigEndian).value_or(QString());
    }
    case 2:
        return utf16(bytes, true).value_or(QString());
    case 3:
        return tagtext::lossyUtf8(bytes);
    default:
        return tagtext::latin1(bytes);
    }
}

// The first non-empty piece of the text split at NUL characters.
QString firstPiece(const QString& text) {
    // A frame may hold several values separated by NUL; only one is kept. "\0A\0B" gives "A".
    for (const QStringView piece : QStringView(text).split(u'\0'))
        if (!piece.isEmpty()) return piece.toString();
    return {};
}

// Where the terminator of a text starting at `from` begins, or -1.
qsizetype terminator(const QByteArray& data, qsizetype from, quint8 encoding) {
    if (!isUtf16(encoding)) return data.indexOf('\0', from);
    // Moves by whole units from `from`, because two zero bytes in a row can belong to different
    // characters: 41 00 00 01 is "A" and U+0100 in little-endian order, not a terminator.
    for (qsizetype i = from; i + 1 < data.size(); i += 2)
        if (data[i] == '\0' && data[i + 1] == '\0') return i;
    return -1;
}

qsizetype terminatorLength(quint8 encoding) { return isUtf16(encoding) ? 2 : 1; }

struct Described {
    QString description;
    QString value;
};

// A description ending in the encoding's terminator, then a value. Without a
// terminator the description takes every byte and the value is empty.
Described described(quint8 encoding, const QByteArray& data, qsizetype from) {
    const qsizetype end = terminator(data, from, encoding);
    if (end < 0) return {decode(encoding, QByteArrayView(data).sliced(from)), {}};
    const qsizetype valueStart = end + terminatorLength(encoding);
    // The value is decoded separately from the description, so it can carry a byte-order mark of
    // its own.
    return {decode(encoding, QByteArrayView(data).sliced(from, end - from)),
            firstPiece(decode(encoding, QByteArrayView(data).sliced(valueStart)))};
}

QString textFrame(const QByteArray& data) {
    if (data.isEmpty()) return {};
    // The first byte names the encoding, and the text follows. A frame of one byte therefore gives
    // empty text.
    return firstPiece(decode(byteAt(data, 0), QByteArrayView(data).sliced(1)));
}

// Wherever 0xFF is followed by 0x00, the 0x00 is left out.
QByteArray deunsynchronised(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    bool afterFF = false;
    for (const char c : bytes) {
        if (afterFF && c == '\0') {
            // Only one zero is dropped after each 0xFF: FF 00 00 becomes FF 00.
            afterFF = false;
            continue;
        }
        out.append(c);
        afterFF = static_cast<quint8>(c) == 0xFF;
    }
    return out;
}

// Whether a frame may end at `at`: the end of the body or past it, a padding
// byte, or the start of another frame id.
bool isBoundary(const QByteArray& body, quint64 at) {
    const auto size = static_cast<quint64>(body.size());
    if (at >= size) return true;
    // One to three bytes left over can hold no frame id, so they do not confirm a size.
    if (size - at < 4) return false;
    const auto p = static_cast<qsizetype>(at);
    if (body[p] == '\0') return true;
    return isIdChar(body[p]) && isIdChar(body[p + 1]) && isIdChar(body[p + 2]) && isIdChar(body[p + 3]);
}

// Lets the first value that is not empty stand, and an empty one never blocks a later one.
void setWhileEmpty(QString& field, const QString& value) {
    if (field.isEmpty()) field = value;
}

// The user text frame's description as a key: NUL characters trimmed from
// both ends, upper-cased, "_" read as a space.
QString keyOf(const QString& description) {
    qsizetype begin = 0;
    qsizetype end = description.size();
    while (begin < end && description[begin] == u'\0') ++begin;
    while (end > begin && description[end - 1] == u'\0') --end;
    QString key = description.mid(begin, end - begin).toUpper();
    // Makes "catalog_number" and "Catalog Number" the same key, so the comparisons in userText
    // need only the spelling with a space.
    key.replace(u'_', u' ');
    return key;
}

struct Parser {
    TrackTags tags;
    // Raw texts of the separate year and day-with-month frames. They may arrive in either order,
    // so finish joins them.
    QString year;
    QString dayMonth;
    QList<TagReader::Picture> pictures;
    // Must be set before the first frame, as it selects the three-letter ids and the older picture
    // layout.
    bool version2 = false;

    void userText(quint8 encoding, const QByteArray& data, qsizetype from) {
        const Described d = described(encoding, data, from);
        const QString key = keyOf(d.description);
        static const QStringList catalogKeys = {
            QStringLiteral("CATALOGNUMBER"), QStringLiteral("CATALOG NUMBER"), QStringLiteral("CATALOG"),
            QStringLiteral("CATALOG #"),     QStringLiteral("CATNO"),          QStringLiteral("CAT NO"),
            QStringLiteral("CATALOGUE NUMBER")};
        if (catalogKeys.contains(key)) {
            // A later catalogue number replaces an earlier one, while the other keys only fill
            // gaps. Label, ISRC and album artist also have frames of their own, which assign
            // outright, so a non-empty one of those wins in either order.
            tags.catNo = d.value;
        } else if (key == u"LABEL" || key == u"PUBLISHER" || key == u"ORGANIZATION") {
            setWhileEmpty(tags.label, d.value);
        } else if (key == u"ISRC") {
            setWhileEmpty(tags.isrc, d.value);
        } else if (key == u"ALBUM ARTIST" || key == u"ALBUMARTIST") {
            setWhileEmpty(tags.albumArtist, d.value);
        } else if (key == u"COMMENT" || key == u"DESCRIPTION") {
            setWhileEmpty(tags.comment, d.value);
        }
    }

    void comment(const QByteArray& data) {
        // One encoding byte and three language bytes come before the description, which therefore
        // starts at 4. The description itself is dropped and only the value is kept.
        if (data.size() < 5) return;
        setWhileEmpty(tags.comment, described(byteAt(data, 0), data, 4).value);
    }

    void picture(const QByteArray& data) {
        if (data.isEmpty()) return;
        const quint8 encoding = byteAt(data, 0);
        qsizetype typeAt = 0;
        if (version2) {
            if (data.size() < 6) return;
            // Version 2.2 has a fixed three-byte image format after the encoding byte, which puts
            // the picture type at 4.
            typeAt = 4;
        } else {
            // Later versions store a MIME type ending in a single NUL, whatever the text encoding
            // is. With "image/png" the NUL is at 10 and the picture type at 11.
            const qsizetype mimeEnd = data.indexOf('\0', 1);
            if (mimeEnd < 0 || mimeEnd + 1 >= data.size()) return;
            typeAt = mimeEnd + 1;
        }
        const qsizetype descriptionEnd = terminator(data, typeAt + 1, encoding);
        if (descriptionEnd < 0) return;
        const qsizetype pictureStart = descriptionEnd + terminatorLength(encoding);
        if (pictureStart > data.size()) return;
        const QByteArrayView bytes = QByteArrayView(data).sliced(pictureStart);
        // A picture without bytes is still listed, with an empty hash.
        pictures.append({byteAt(data, typeAt), bytes.isEmpty() ? QString() : TagReader::artHash(bytes)});
    }

    void frame(const QByteArray& id, const QByteArray& data) {
        // Each version is compared only with its own ids, so a three-letter id never matches in a
        // 2.3 or 2.4 tag.
        auto is = [&](const char* v34, const char* v2) { return id == (version2 ? v2 : v34); };
        if (is("TALB", "TAL")) {
            tags.album = textFrame(data);
        } else if (is("TPE2", "TP2")) {
            tags.albumArtist = textFrame(data);
        } else if (is("TPE1", "TP1")) {
            tags.artist = textFrame(data);
        } else if (is("TIT2", "TT2")) {
            tags.title = textFrame(data);
        } else if (is("TRCK", "TRK")) {
            const TagReader::NumberPair pair = TagReader::numberPair(textFrame(data));
            tags.trackNo = pair.number;
            // A later track frame replaces both numbers, even when it gives no total.
            tags.trackCount = pair.total;
        } else if (is("TPOS", "TPA")) {
            tags.discNo = TagReader::numberPair(textFrame(data)).number;
        } else if (!version2 && (id == "TDRC" || id == "TDRL")) {
            setWhileEmpty(tags.date, textFrame(data));
        } else if (is("TYER", "TYE")) {
            year = textFrame(data);
        } else if (is("TDAT", "TDA")) {
            dayMonth = textFrame(data);
        } else if (is("TPUB", "TPB")) {
            tags.label = textFrame(data);
        } else if (is("TSRC", "TRC")) {
            tags.isrc = textFrame(data);
        } else if (is("TXXX", "TXX")) {
            if (!data.isEmpty()) userText(byteAt(data, 0), data, 1);
        } else if (is("COMM", "COM")) {
            comment(data);
        } else if (is("APIC", "PIC")) {
            picture(data);
        }
    }

    void finish() {
        // A date from TDRC or TDRL takes precedence. Otherwise year "1999" with "2503" gives
        // "1999-03-25", and a day and month text of any other length leaves the year alone.
        if (tags.date.isEmpty() && !year.isEmpty()) {
            // The day and month are written DDMM.
            tags.date = dayMonth.size() == 4 ? year + u'-' + dayMonth.right(2) + u'-' + dayMonth.left(2) : year;
        }
        if (!pictures.isEmpty()) tags.artHash = TagReader::coverHash(pictures);
    }
};

}  // namespace

TrackTags parse(const QByteArray& tag) {
    if (tag.size() < 10 || !tag.startsWith("ID3")) return {};
    const quint8 version = byteAt(tag, 3);
    const quint8 flags = byteAt(tag, 5);
    // Everything after the ten header bytes counts as the body. The header's own size field is not
    // read, so the caller must pass exactly one tag.
    QByteArray body = tag.mid(10);
    // Before version 4 the whole body is restored first, because frame positions are counted in
    // the restored bytes. Version 4 is handled frame by frame below.
    if (version < 4 && (flags & 0x80)) body = deunsynchronised(body);

    const auto bodySize = static_cast<quint64>(body.size());
    quint64 pos = 0;
    // With a stored size of 6, frames start at byte 10 in version 3 and at byte 6 in version 4. A
    // size beyond the body needs no test here, as the loop condition then fails at once.
    if (version >= 3 && (flags & 0x40) && body.size() >= 4) {
        // Version 3 counts the extended header without its size field; version 4 with it.
        pos = version == 3 ? quint64(be32(body, 0)) + 4 : quint64(syncsafe(body, 0));
    }

    Parser parser;
    parser.version2 = version == 2;
    // Version 2.2 frames have a three-byte id and a three-byte size. Later ones have four bytes
    // for each and two flag bytes.
    const quint64 headerSize = parser.version2 ? 6 : 10;
    const qsizetype idLength = parser.version2 ? 3 : 4;
    // The first test protects the second: the unsigned subtraction would wrap if `pos` were past
    // the end.
    while (pos <= bodySize && bodySize - pos >= headerSize) {
        const auto at = static_cast<qsizetype>(pos);
        const QByteArray id = body.mid(at, idLength);
        bool valid = true;
        for (const char c : id) valid = valid && isIdChar(c);
        if (!valid) break;  // padding or garbage

        const quint64 dataStart = pos + headerSize;
        quint64 size = 0;
        quint8 frameFlags = 0;
        if (parser.version2) {
            size = be24(body, at + 3);
        } else {
            const quint64 plain = be32(body, at + 4);
            size = plain;
            if (version == 4) {
                // Some writers put plain sizes in a version 2.4 tag: take the
                // reading after which the next frame begins.
                const quint64 safe = syncsafe(body, at + 4);
                size = safe;
                // Both readings agree below 128. The size bytes 00 00 01 00 mean 128 syncsafe but
                // 256 plain; 256 is taken only when no frame can end after 128 and one can after
                // 256. In any doubt the syncsafe reading stays.
                if (safe != plain && !isBoundary(body, dataStart + safe) && isBoundary(body, dataStart + plain))
                    size = plain;
            }
            frameFlags = byteAt(body, at + 9);
        }
        if (size > bodySize - dataStart) break;  // runs past the tag
        // Moved on before the frame is examined, so that the `continue` statements below go to the
        // next frame instead of meeting the same one again.
        pos = dataStart + size;

        QByteArray data = body.mid(static_cast<qsizetype>(dataStart), static_cast<qsizetype>(size));
        if (version == 3) {
            // The two highest bits mark compression and encryption, so any value from 0x40 up has
            // at least one of them set.
            if (frameFlags >= 0x40) continue;  // compressed or encrypted
            if (frameFlags >= 0x20 && !data.isEmpty()) data.remove(0, 1);  // group id
        } else if (version == 4) {
            if (frameFlags & 0x0C) continue;  // compressed or encrypted
            // Must come before the removals below: a group id of 0xFF may be stored as FF 00, and
            // removing one byte first would leave the 00 in the data.
            if ((flags & 0x80) || (frameFlags & 0x02)) data = deunsynchronised(data);
            // The group id precedes the length indicator, so it is removed first. With both flags
            // set, five bytes go.
            if ((frameFlags & 0x40) && !data.isEmpty()) data.remove(0, 1);  // group id
            if ((frameFlags & 0x01) && data.size() >= 4) data.remove(0, 4);  // data length indicator
        }
        parser.frame(id, data);
    }
    // Runs however the loop ended, so a damaged tag still gets its date and cover from the frames
    // already read.
    parser.finish();
    return parser.tags;
}

}  // namespace sonark::Id3v2Tag
