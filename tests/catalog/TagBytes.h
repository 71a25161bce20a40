#pragma once

// Byte builders for tag fixtures: each test makes the bytes of the structures
// it needs, so no sample file is ever copied in.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <ostream>

#include "core/TrackTags.h"
#include "support/QtPrint.h"

namespace sonark {
inline void PrintTo(const TrackTags& t, std::ostream* os) {
    auto n = [](const std::optional<qint64>& v) { return v ? std::to_string(*v) : std::string("none"); };
    *os << "{album=" << t.album.toStdString() << " albumArtist=" << t.albumArtist.toStdString()
        << " artist=" << t.artist.toStdString() << " title=" << t.title.toStdString() << " trackNo=" << n(t.trackNo)
        << " trackCount=" << n(t.trackCount) << " discNo=" << n(t.discNo) << " date=" << t.date.toStdString()
        << " label=" << t.label.toStdString() << " catNo=" << t.catNo.toStdString() << " isrc=" << t.isrc.toStdString()
        << " artHash=" << t.artHash.toStdString() << " comment=" << t.comment.toStdString() << "}";
}
}  // namespace sonark

namespace sonark::test::tagbytes {

// Bytes from a list of byte values.
inline QByteArray raw(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) out += char(v);
    return out;
}

inline QByteArray be32(quint32 v) {
    return raw({int(v >> 24), int(v >> 16), int(v >> 8), int(v)});
}
inline QByteArray le32(quint32 v) {
    return raw({int(v), int(v >> 8), int(v >> 16), int(v >> 24)});
}
inline QByteArray be16(quint16 v) { return raw({v >> 8, v}); }
inline QByteArray be24(quint32 v) { return raw({int(v >> 16), int(v >> 8), int(v)}); }
inline QByteArray be64(quint64 v) { return be32(quint32(v >> 32)) + be32(quint32(v)); }
inline QByteArray syncsafe(quint32 v) {
    return raw({int(v >> 21) & 0x7F, int(v >> 14) & 0x7F, int(v >> 7) & 0x7F, int(v) & 0x7F});
}

inline QByteArray utf16le(const QString& text) {
    QByteArray out;
    for (const QChar c : text) out += raw({c.unicode() & 0xFF, c.unicode() >> 8});
    return out;
}
inline QByteArray utf16be(const QString& text) {
    QByteArray out;
    for (const QChar c : text) out += raw({c.unicode() >> 8, c.unicode() & 0xFF});
    return out;
}

// ---- ID3v2 ----

// A frame of a version 2.3 or 2.4 tag (10-byte header; 2.4 sizes syncsafe).
inline QByteArray frame(int version, const char* id, const QByteArray& data, quint8 formatFlags = 0) {
    const quint32 size = quint32(data.size());
    return QByteArray(id, 4) + (version == 4 ? syncsafe(size) : be32(size)) + raw({0, formatFlags}) + data;
}
// A frame of a version 2.2 tag (6-byte header).
inline QByteArray frame22(const char* id, const QByteArray& data) {
    return QByteArray(id, 3) + be24(quint32(data.size())) + data;
}
// A text frame's data: the encoding byte, then the text bytes as given.
inline QByteArray text(quint8 encoding, const QByteArray& bytes) { return QByteArray(1, char(encoding)) + bytes; }
inline QByteArray latin1Text(const char* value) { return text(0, QByteArray(value)); }
// A user text frame's data in ISO-8859-1.
inline QByteArray userText(const char* description, const char* value) {
    return text(0, QByteArray(description) + '\0' + QByteArray(value));
}
// A comment frame's data in ISO-8859-1.
inline QByteArray commentData(const char* description, const char* value) {
    return text(0, QByteArray("eng") + QByteArray(description) + '\0' + QByteArray(value));
}
// An attached picture frame's data.
inline QByteArray pictureData(quint8 type, const QByteArray& picture) {
    return QByteArray(1, '\0') + "image/png" + '\0' + char(type) + "cover" + '\0' + picture;
}
// A whole tag: header (syncsafe size of the body) and body.
inline QByteArray tag(int version, const QByteArray& body, quint8 flags = 0) {
    return QByteArray("ID3") + char(version) + '\0' + char(flags) + syncsafe(quint32(body.size())) + body;
}

// ---- RIFF / AIFF ----

inline QByteArray chunk(const char* id, const QByteArray& data, bool bigEndian = false) {
    QByteArray out = QByteArray(id, 4) + (bigEndian ? be32(quint32(data.size())) : le32(quint32(data.size()))) + data;
    if (data.size() % 2) out += '\0';
    return out;
}
inline QByteArray riff(const QByteArray& chunks, const char* magic = "RIFF") {
    return QByteArray(magic, 4) + le32(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}
inline QByteArray aiff(const QByteArray& chunks) {
    return QByteArray("FORM") + be32(quint32(chunks.size() + 4)) + "AIFF" + chunks;
}
// A LIST INFO chunk from pairs of sub-chunk id and text.
inline QByteArray infoChunk(const QList<QPair<const char*, QByteArray>>& items) {
    QByteArray list = "INFO";
    for (const auto& [id, value] : items) list += chunk(id, value);
    return chunk("LIST", list);
}
// A broadcast extension chunk: description, origination date, and the rest of
// its fixed fields left zero.
inline QByteArray bextChunk(const QByteArray& description, const QByteArray& date) {
    QByteArray data(602, '\0');
    data.replace(0, description.size(), description);
    data.replace(320, date.size(), date);
    return chunk("bext", data);
}

// ---- FLAC ----

inline QByteArray flacBlock(quint8 type, const QByteArray& data, bool last = false) {
    return QByteArray(1, char(type | (last ? 0x80 : 0))) + be24(quint32(data.size())) + data;
}
inline QByteArray vorbisData(const QStringList& comments) {
    QByteArray out = le32(6) + "sonark" + le32(quint32(comments.size()));
    for (const QString& c : comments) {
        const QByteArray bytes = c.toUtf8();
        out += le32(quint32(bytes.size())) + bytes;
    }
    return out;
}
inline QByteArray flacPictureData(quint32 type, const QByteArray& picture) {
    return be32(type) + be32(9) + "image/png" + be32(5) + "cover" + be32(1) + be32(1) + be32(24) + be32(0) +
           be32(quint32(picture.size())) + picture;
}
// "fLaC", a stream info block, then `blocks` (the caller marks the last one).
inline QByteArray flac(const QByteArray& blocks) { return QByteArray("fLaC") + flacBlock(0, QByteArray(34, '\0')) + blocks; }

// ---- Ogg ----

// One Ogg page of stream `serial` whose body is `segments` laced as given: each
// entry is one segment of at most 255 bytes (a segment of 255 bytes continues
// its packet on the next segment or page).
inline QByteArray oggPage(quint32 serial, quint32 sequence, const QList<QByteArray>& segments, quint8 flags = 0) {
    QByteArray lacing;
    QByteArray body;
    for (const QByteArray& s : segments) {
        lacing += char(quint8(s.size()));
        body += s;
    }
    return QByteArray("OggS") + char(0) + char(flags) + QByteArray(8, '\0') + le32(serial) + le32(sequence) +
           le32(0) + char(quint8(segments.size())) + lacing + body;
}
// Splits `packet` into segments as a muxer laces it: 255-byte pieces and a
// final shorter one (empty when the size is a multiple of 255).
inline QList<QByteArray> lace(const QByteArray& packet) {
    QList<QByteArray> out;
    qsizetype at = 0;
    while (packet.size() - at >= 255) {
        out.append(packet.mid(at, 255));
        at += 255;
    }
    out.append(packet.mid(at));
    return out;
}
// An Ogg Vorbis head: the identification and comment packets on two pages.
inline QByteArray oggVorbis(const QStringList& comments, quint32 serial = 7) {
    const QByteArray id = QByteArray("\x01vorbis") + QByteArray(23, '\0');
    const QByteArray tags = QByteArray("\x03vorbis") + vorbisData(comments) + char(1);
    return oggPage(serial, 0, lace(id), 0x02) + oggPage(serial, 1, lace(tags));
}

// ---- MP4 ----

inline QByteArray box(const QByteArray& type, const QByteArray& payload) {
    return be32(quint32(payload.size() + 8)) + type + payload;
}
inline QByteArray dataBox(const QByteArray& value) { return box("data", be32(1) + be32(0) + value); }
inline QByteArray ftyp() { return box("ftyp", QByteArray("M4A ") + be32(0) + "M4A isom"); }
// A "meta" box (version and flags, a handler) holding `ilst` items.
inline QByteArray metaWithItems(const QByteArray& items) {
    return box("meta", be32(0) + box("hdlr", QByteArray(25, '\0')) + box("ilst", items));
}
inline QByteArray m4a(const QByteArray& moovPayload) { return ftyp() + box("moov", moovPayload) + box("mdat", "sound"); }

}  // namespace sonark::test::tagbytes
