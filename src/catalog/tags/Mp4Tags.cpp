#include "catalog/tags/Mp4Tags.h"

#include "catalog/tags/TagReader.h"
#include "catalog/tags/TagText.h"

#include <QList>


namespace sonark::Mp4Tags {

namespace {

using tagtext::be16;
using tagtext::be32;

constexpr int maxTopLevelBoxes = 64;

quint64 be64(const QByteArray& bytes, qsizetype at) { return quint64(be32(bytes, at)) << 32 | be32(bytes, at + 4); }

// One child box inside a buffer: its type and where its payload lies.
struct Box {
    QByteArray type;
    qsizetype payload = 0;
    qsizetype end = 0;
};

// The child boxes of the buffer range [from, to): a size of 0 (plain or 64-bit)
// runs to the parent's end; a child smaller than its header or running past
// its parent ends the walk, as do fewer than 8 bytes left. Each child is at
// least 8 bytes long, so the walk is bounded by the range.
QList<Box> children(const QByteArray& bytes, qsizetype from, qsizetype to) {
    QList<Box> boxes;
    qsizetype at = from;
    while (to - at >= 8) {
        quint64 size = be32(bytes, at);
        qsizetype header = 8;
        if (size == 1) {
            if (to - at < 16) break;
            size = be64(bytes, at + 8);
            header = 16;
        }
        const auto room = static_cast<quint64>(to - at);
        if (size == 0) size = room;
        if (size < static_cast<quint64>(header) || size > room) break;
        boxes.append({bytes.mid(at + 4, 4), at + header, at + static_cast<qsizetype>(size)});
        at += static_cast<qsizetype>(size);
    }
    return boxes;
}

std::optional<Box> firstChild(const QList<Box>& boxes, const char* type) {
    for (const Box& box : boxes)
        if (box.type == type) return box;
    return std::nullopt;
}

// The children of a "meta" box start after its version and flags, except in
// files that leave those out and begin straight with the "hdlr" box.
QList<Box> metaChildren(const QByteArray& bytes, const Box& meta) {
    const qsizetype length = meta.end - meta.payload;
    if (length >= 12 && bytes.mid(meta.payload + 4, 4) == "hdlr") return children(bytes, meta.payload, meta.end);
    if (length < 4) return {};
    return children(bytes, meta.payload + 4, meta.end);
}

// The first "meta" among `boxes` that holds an "ilst", and that item list.
std::optional<Box> itemListIn(const QByteArray& bytes, const QList<Box>& boxes) {
    for (const Box& box : boxes) {
        if (box.type != "meta") continue;
        if (auto list = firstChild(metaChildren(bytes, box), "ilst")) return list;
    }
    return std::nullopt;
}

// The fields of one freeform ("----") item, by its name.
void freeform(TrackTags& tags, const QString& name, const QString& value) {
    if (name == u"ISRC") {
        tags.isrc = value;
    } else if (name == u"LABEL" || name == u"PUBLISHER" || name == u"ORGANIZATION") {
        if (tags.label.isEmpty()) tags.label = value;
    } else if (name == u"CATALOGNUMBER" || name == u"CATALOG NUMBER" || name == u"CATALOG" || name == u"CATNO") {
        tags.catNo = value;
    } else if (name == u"ALBUM ARTIST" || name == u"ALBUMARTIST") {
        if (tags.albumArtist.isEmpty()) tags.albumArtist = value;
    }
}

void item(TrackTags& tags, const QByteArray& bytes, const Box& box) {
    QList<QByteArray> values;  // the "data" values, in order
    std::optional<QString> mean;
    std::optional<QString> name;
    for (const Box& child : children(bytes, box.payload, box.end)) {
        const qsizetype length = child.end - child.payload;
        if (child.type == "data" && length >= 8) {
            values.append(bytes.mid(child.payload + 8, length - 8));
        } else if (child.type == "mean" && length >= 4 && !mean) {
            mean = tagtext::lossyUtf8(QByteArrayView(bytes).sliced(child.payload + 4, length - 4));
        } else if (child.type == "name" && length >= 4 && !name) {
            name = tagtext::lossyUtf8(QByteArrayView(bytes).sliced(child.payload + 4, length - 4));
        }
    }
    if (values.isEmpty()) return;
    const QByteArray& first = values.first();
    const QString text = tagtext::lossyUtf8(first);
    const QByteArray& type = box.type;  // bytes stand for ISO-8859-1 characters: 0xA9 is "©"

    if (type == "\xA9" "alb") {
        tags.album = text;
    } else if (type == "aART") {
        tags.albumArtist = text;
    } else if (type == "\xA9" "ART") {
        tags.artist = text;
    } else if (type == "\xA9" "nam") {
        tags.title = text;
    } else if (type == "\xA9" "day") {
        tags.date = text;
    } else if (type == "\xA9" "cmt") {
        tags.comment = text;
    } else if (type == "\xA9" "pub") {
        tags.label = text;
    } else if (type == "trkn" || type == "disk") {
        if (first.size() < 6) return;
        const quint16 number = be16(first, 2);
        const quint16 total = be16(first, 4);
        if (type == "trkn") {
            tags.trackNo = number;
            tags.trackCount = total == 0 ? std::nullopt : std::optional<qint64>(total);
        } else {
            tags.discNo = number;
        }
    } else if (type == "covr") {
        for (const QByteArray& value : values) {
            if (value.isEmpty()) continue;
            tags.artHash = TagReader::artHash(value);
            break;
        }
    } else if (type == "----") {
        if (mean && !mean->isEmpty() && !mean->startsWith(u"com.apple.iTunes")) return;
        freeform(tags, name.value_or(QString()).toUpper(), text);
    }
}

}  // namespace

TrackTags fromMovie(const QByteArray& moov) {
    TrackTags tags;
    const QList<Box> movie = children(moov, 0, moov.size());
    std::optional<Box> list = itemListIn(moov, movie);
    if (!list) {
        if (const auto udta = firstChild(movie, "udta")) list = itemListIn(moov, children(moov, udta->payload, udta->end));
    }
    if (!list) return tags;
    for (const Box& box : children(moov, list->payload, list->end)) item(tags, moov, box);
    return tags;
}

TrackTags read(const TagReader::File& file) {
    quint64 at = 0;
    for (int box = 0; box < maxTopLevelBoxes; ++box) {
        const QByteArray header = file.read(at, 16);
        if (header.size() < 8) return {};
        quint64 size = be32(header, 0);
        quint64 headerSize = 8;
        if (size == 1) {
            if (header.size() < 16) return {};
            size = be64(header, 8);
            headerSize = 16;
        } else if (size == 0) {
            size = file.size() - at;  // to the end of the file; the read above proves at < size
        }
        if (size < headerSize) return {};
        if (header.mid(4, 4) == "moov") {
            const quint64 payload = size - headerSize;
            if (payload > maxMovieBytes) return {};
            return fromMovie(file.read(at + headerSize, static_cast<qint64>(payload)));
        }
        if (size > file.size() - at) return {};  // the next box would start past the end
        at += size;
    }
    return {};
}

}  // namespace sonark::Mp4Tags
