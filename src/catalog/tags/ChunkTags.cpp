/*
 * Reads track tags from the chunks of WAV and AIFF files. readWav and readAiff hand walk a
 * visitor; walk reads only the 8-byte headers, and the visitor loads the chunks it knows. Each
 * kind of source fills its own TrackTags, and these are merged after the walk, so precedence
 * between kinds does not depend on chunk order: ID3 comes first, then the format's own text.
 * Damaged or oversized chunks yield fewer tags rather than an error.
 */
#include "catalog/tags/ChunkTags.h"

#include "catalog/tags/Id3v2Tag.h"
#include "catalog/tags/TagReader.h"
#include "catalog/tags/TagText.h"

#include "core/Regex.h"

namespace sonark::ChunkTags {

namespace {

using tagtext::be32;
using tagtext::le32;

// Bounds the walk on a damaged file, where tiny or zero sizes could otherwise make it read header
// after header.
constexpr int maxChunks = 64;
constexpr quint32 rf64Placeholder = 0xFFFFFFFF;  // RF64 keeps the real size elsewhere
constexpr qint64 maxBroadcastBytes = 1024;
// The description ends at byte 256 and the date at byte 330, so this minimum keeps both slices in
// range.
constexpr qsizetype minBroadcastBytes = 338;  // through the origination time
constexpr qint64 maxAiffTextBytes = 4096;

struct Chunk {
    QByteArray id;
    quint64 data = 0;  // where its data starts
    quint32 size = 0;
};

// Walks the chunks from offset 12, calling `visit` for each; the walk ends after
// 64 chunks, when fewer than 8 bytes remain, when a header cannot be read, or
// (for WAV) at a size of 0xFFFFFFFF.
template <typename Visit>
void walk(const TagReader::File& file, bool bigEndian, Visit visit) {
    // Skips the container's opening: its id, its 4-byte size and its form type.
    quint64 at = 12;
    for (int n = 0; n < maxChunks; ++n) {
        // The first test guards the unsigned subtraction: a size running past the end puts `at`
        // beyond the file, and the difference would wrap to a huge number.
        if (at > file.size() || file.size() - at < 8) return;
        const QByteArray header = file.read(at, 8);
        if (header.size() < 8) return;
        const quint32 size = bigEndian ? be32(header, 4) : le32(header, 4);
        // Without the real size the next header cannot be found, so chunks behind this one go
        // unseen; those before it were already visited.
        if (!bigEndian && size == rf64Placeholder) return;
        const Chunk chunk{header.left(4), at + 8, size};
        visit(chunk);
        // A header at 12 with size 5 has its data at 20 and the next header at 26. The sum is
        // 64-bit, so a large 32-bit size cannot wrap it back.
        at = chunk.data + size + (size & 1);  // odd sizes are followed by a pad byte
    }
}

bool isId3Chunk(const QByteArray& id, bool wav) {
    return id == "id3 " || id == "ID3 " || (wav && id == "ID32");
}

QString chunkText(const QByteArray& bytes) { return tagtext::trimNulAndSpaces(tagtext::utf8OrLatin1(bytes)); }

}  // namespace

TrackTags infoList(const QByteArray& list) {
    TrackTags tags;
    // readWav passes every LIST chunk here, and lists of another type give empty tags.
    if (!list.startsWith("INFO")) return tags;
    const auto size = static_cast<quint64>(list.size());
    quint64 at = 4;
    while (size - at >= 8) {
        const auto p = static_cast<qsizetype>(at);
        const QByteArray id = list.mid(p, 4);
        const quint64 length = le32(list, p + 4);
        if (length > size - at - 8) break;  // runs past the list
        const QString text = chunkText(list.mid(p + 8, static_cast<qsizetype>(length)));
        at += 8 + length + (length & 1);
        // The last entry's pad byte may be absent: in a 17-byte list, a 5-byte text moves `at`
        // from 4 to 18. Unclamped, `size - at` would wrap and the loop would read on.
        if (at > size) at = size;

        // Within one list a repeated id overwrites the earlier value, even with an empty text.
        if (id == "INAM") {
            tags.title = text;
        } else if (id == "IART") {
            tags.artist = text;
        } else if (id == "IPRD") {
            tags.album = text;
        } else if (id == "ITRK" || id == "IPRT" || id == "TRCK") {
            const TagReader::NumberPair pair = TagReader::numberPair(text);
            tags.trackNo = pair.number;
            tags.trackCount = pair.total;
        } else if (id == "ICRD") {
            tags.date = text;
        } else if (id == "ICMT") {
            tags.comment = text;
        } else if (id == "IPUB" || id == "ILBL") {
            tags.label = text;
        } else if (id == "ISRC") {
            tags.isrc = text;
        }
    }
    return tags;
}

TrackTags broadcastExtension(const QByteArray& bext) {
    TrackTags tags;
    if (bext.size() < minBroadcastBytes) return tags;
    // There is no Latin-1 fallback here, unlike chunkText: when utf8 gives no value, the field is
    // left empty.
    const QString description = tagtext::trimNulAndSpaces(tagtext::utf8(QByteArrayView(bext).first(256)).value_or(QString()));
    const QString date = tagtext::trimNulAndSpaces(tagtext::utf8(QByteArrayView(bext).sliced(320, 10)).value_or(QString()));
    tags.comment = description;

    static const Regex dateShape(u"^\\d{4}[-:/]\\d{2}[-:/]\\d{2}$");
    // "2021:03:09" is stored as "2021-03-09"; a date of another shape, such as "20210309", is
    // dropped.
    if (dateShape.matchesWhole(date)) {
        tags.date = date;
        tags.date.replace(u':', u'-').replace(u'/', u'-');
    }

    static const Regex isrcShape(u"ISRC[:= ]*([A-Za-z]{2}-?[A-Za-z0-9]{3}-?\\d{2}-?\\d{5})");
    static const Regex isrcLead(u"^ISRC[:= ]*", Regex::caseInsensitive);
    // Removes the lead and keeps dashes: "ISRC=US-ABC-21-12345" gives "US-ABC-21-12345".
    if (const std::optional<Regex::Match> found = isrcShape.firstMatch(description))
        tags.isrc = isrcLead.replaceAll(found->text(description), QString());
    return tags;
}

TrackTags readWav(const TagReader::File& file) {
    TrackTags id3;
    TrackTags info;
    TrackTags broadcast;
    walk(file, false, [&](const Chunk& chunk) {
        if (chunk.id == "LIST") {
            // Several LIST chunks add up, an earlier one's values winning. One over the limit is
            // skipped whole, not cut.
            if (chunk.size <= TagReader::maxTagBytes) info.fillEmpty(infoList(file.read(chunk.data, chunk.size)));
        } else if (isId3Chunk(chunk.id, true)) {
            if (chunk.size <= TagReader::maxTagBytes) id3 = Id3v2Tag::parse(file.read(chunk.data, chunk.size));
        } else if (chunk.id == "bext") {
            // Cut rather than skipped when long, since the fields used lie at its front.
            broadcast = broadcastExtension(file.read(chunk.data, std::min<qint64>(chunk.size, maxBroadcastBytes)));
        }
    });
    // The order sets the precedence: a title in ID3 beats INAM, and a broadcast description
    // becomes the comment only if neither ID3 nor INFO has one.
    id3.fillEmpty(info);
    id3.fillEmpty(broadcast);
    return id3;
}

TrackTags readAiff(const TagReader::File& file) {
    TrackTags id3;
    TrackTags text;
    walk(file, true, [&](const Chunk& chunk) {
        if (isId3Chunk(chunk.id, false)) {
            if (chunk.size <= TagReader::maxTagBytes) id3 = Id3v2Tag::parse(file.read(chunk.data, chunk.size));
            return;
        }
        const bool name = chunk.id == "NAME";
        const bool author = chunk.id == "AUTH";
        const bool annotation = chunk.id == "ANNO";
        if (!name && !author && !annotation) return;
        const QString value = chunkText(file.read(chunk.data, std::min<qint64>(chunk.size, maxAiffTextBytes)));
        if (name) text.title = value;
        if (author) text.artist = value;
        // The first annotation with text is kept, whereas a repeated NAME or AUTH replaces the one
        // before.
        if (annotation && text.comment.isEmpty()) text.comment = value;
    });
    id3.fillEmpty(text);
    return id3;
}

}  // namespace sonark::ChunkTags
