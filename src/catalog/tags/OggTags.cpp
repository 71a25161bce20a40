/*
 * Turns the second packet of an Ogg file's first stream into tags and a cover hash. read gets two
 * packets from firstPackets, which joins them from page segments, and goes on only when both carry
 * the opening bytes of the same codec. What follows those bytes goes to FlacTags::vorbisComments
 * for the text fields, then through addPictures for the covers.
 */
#include "catalog/tags/OggTags.h"

#include "catalog/tags/FlacTags.h"
#include "catalog/tags/TagReader.h"
#include "catalog/tags/TagText.h"

namespace sonark::OggTags {

namespace {

using tagtext::le32;

// Pages of other streams count towards this too, so the walk ends even when the wanted stream
// never comes back.
constexpr int maxPages = 1024;
constexpr quint64 pageHeaderBytes = 27;  // "OggS", version, flags, granule, serial, sequence, CRC, segment count
constexpr quint32 maxPictures = 16;

// A picture comment holds a FLAC picture block in base64.
void addPictures(const QByteArray& packet, qsizetype commentsAt, QList<TagReader::Picture>& pictures) {
    const QByteArray block = packet.mid(commentsAt);
    const auto size = static_cast<quint64>(block.size());
    // Room for the vendor length and the comment count, four bytes each; it also keeps the
    // unsigned size - 8 below from wrapping.
    if (size < 8) return;
    const quint64 vendor = le32(block, 0);
    if (vendor > size - 8) return;
    quint64 at = 4 + vendor;
    const quint64 count = std::min<quint64>(le32(block, static_cast<qsizetype>(at)), 1000);
    at += 4;
    static const QByteArray key = QByteArrayLiteral("METADATA_BLOCK_PICTURE=");
    for (quint64 i = 0; i < count && quint32(pictures.size()) < maxPictures; ++i) {
        // at never passes size, so the subtraction cannot wrap. A length that does not fit ends
        // the walk, since the start of the next comment is then unknown; a bad picture further
        // down costs only itself.
        if (size - at < 4) return;
        const quint64 length = le32(block, static_cast<qsizetype>(at));
        at += 4;
        if (length > size - at) return;
        const QByteArrayView comment = QByteArrayView(block).sliced(static_cast<qsizetype>(at), static_cast<qsizetype>(length));
        at += length;
        if (comment.size() <= key.size() || QByteArrayView(comment.first(key.size())).compare(key, Qt::CaseInsensitive) != 0) continue;
        const auto decoded = QByteArray::fromBase64Encoding(comment.sliced(key.size()).toByteArray(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) continue;
        if (const auto picture = FlacTags::picture(*decoded)) pictures.append(*picture);
    }
}

}  // namespace

// Packets are cut into segments of at most 255 bytes: lacing values 255, 255, 10 make one packet
// of 520 bytes, and 255, 0 one of exactly 255. current lives outside the page loop because a
// packet may run on into the stream's next page.
QList<QByteArray> firstPackets(const TagReader::File& file, int count) {
    QList<QByteArray> packets;
    QByteArray current;
    std::optional<quint32> serial;
    quint64 at = 0;
    quint64 kept = 0;
    for (int page = 0; page < maxPages && packets.size() < count; ++page) {
        const QByteArray header = file.read(at, pageHeaderBytes);
        if (header.size() < qsizetype(pageHeaderBytes) || !header.startsWith("OggS")) break;
        const quint32 pageSerial = le32(header, 14);
        const int segments = static_cast<quint8>(header[26]);
        const QByteArray lacing = file.read(at + pageHeaderBytes, segments);
        if (lacing.size() < segments) break;
        quint64 bodySize = 0;
        for (const char value : lacing) bodySize += static_cast<quint8>(value);
        const quint64 bodyAt = at + pageHeaderBytes + quint64(segments);
        // Moved on before the serial check, so that skipping a foreign page still reaches the next
        // one.
        at = bodyAt + bodySize;  // at most 255 * 255 bytes more per page
        if (!serial) serial = pageSerial;
        if (pageSerial != *serial) continue;  // another stream woven in
        const QByteArray body = file.read(bodyAt, static_cast<qint64>(bodySize));
        if (body.size() < qsizetype(bodySize)) break;  // cut off
        qsizetype offset = 0;
        for (const char value : lacing) {
            const int length = static_cast<quint8>(value);
            kept += quint64(length);
            // The packet being joined is dropped here; only finished ones are returned.
            if (kept > quint64(TagReader::maxTagBytes)) return packets;
            current.append(body.constData() + offset, length);
            offset += length;
            if (length < 255) {  // a lacing value below 255 ends the packet
                packets.append(current);
                current.clear();
                if (packets.size() == count) break;
            }
        }
    }
    return packets;
}

TrackTags read(const TagReader::File& file) {
    const QList<QByteArray> packets = firstPackets(file, 2);
    if (packets.size() < 2) return {};
    const QByteArray& head = packets[0];
    const QByteArray& comments = packets[1];
    qsizetype commentsAt = -1;
    if (head.startsWith("\x01vorbis") && comments.startsWith("\x03vorbis")) {
        commentsAt = 7;
    } else if (head.startsWith("OpusHead") && comments.startsWith("OpusTags")) {
        commentsAt = 8;
    }
    if (commentsAt < 0) return {};
    TrackTags tags = FlacTags::vorbisComments(comments.mid(commentsAt));
    QList<TagReader::Picture> pictures;
    addPictures(comments, commentsAt, pictures);
    // Without a picture, artHash keeps what vorbisComments left in it.
    if (!pictures.isEmpty()) tags.artHash = TagReader::coverHash(pictures);
    return tags;
}

}  // namespace sonark::OggTags
