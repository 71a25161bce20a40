/*
 * Walks the metadata blocks of a FLAC stream and gathers their tags into one record. read steps
 * from block header to block header, hands comment blocks to vorbisComments and picture blocks to
 * picture, and picks the cover once the walk is over. Those two functions see only the bytes of a
 * single block, so they also work on blocks that come from elsewhere. Every length comes from the
 * file, so it is compared with the bytes left before it is used.
 */
#include "catalog/tags/FlacTags.h"

#include "catalog/tags/TagReader.h"
#include "catalog/tags/TagText.h"

#include <QList>

namespace sonark::FlacTags {

namespace {

using tagtext::be24;
using tagtext::be32;
using tagtext::le32;

constexpr int maxBlocks = 128;
constexpr quint32 maxComments = 1000;
constexpr quint8 vorbisCommentType = 4;
constexpr quint8 pictureType = 6;

}  // namespace

std::optional<TagReader::Picture> picture(const QByteArray& block) {
    const auto size = static_cast<quint64>(block.size());
    // Eight four-byte fields make the smallest block: the type, two text lengths, four image
    // properties and the data length.
    if (size < 32) return std::nullopt;
    const quint32 type = be32(block, 0);
    quint64 at = 4;
    for (int text = 0; text < 2; ++text) {  // MIME type, then description
        // The checks keep `at` no larger than `size`, so this unsigned subtraction cannot wrap.
        if (size - at < 4) return std::nullopt;
        const quint64 length = be32(block, static_cast<qsizetype>(at));
        at += 4;
        if (length > size - at) return std::nullopt;
        at += length;
    }
    if (size - at < 20) return std::nullopt;  // width, height, depth, colours, data length
    at += 16;
    const quint64 length = be32(block, static_cast<qsizetype>(at));
    at += 4;
    if (length == 0 || length > size - at) return std::nullopt;
    return TagReader::Picture{type, TagReader::artHash(QByteArrayView(block).sliced(static_cast<qsizetype>(at), static_cast<qsizetype>(length)))};
}

TrackTags vorbisComments(const QByteArray& block) {
    TrackTags tags;
    const auto size = static_cast<quint64>(block.size());
    // Kept apart from the record so that a total inside TRACKNUMBER wins, whichever comment comes
    // first.
    std::optional<qint64> total;
    bool numberHadTotal = false;

    quint64 at = 0;
    quint64 count = 0;
    bool readable = size >= 4;
    if (readable) {
        const quint64 vendor = le32(block, 0);
        at = 4;
        // The order matters: only when the vendor text fits can the second subtraction not wrap.
        // The four bytes after it hold the comment count.
        readable = vendor <= size - at && size - at - vendor >= 4;
        if (readable) {
            at += vendor;
            count = le32(block, static_cast<qsizetype>(at));
            at += 4;
        }
    }
    if (count > maxComments) count = maxComments;

    for (quint64 i = 0; readable && i < count; ++i) {
        if (size - at < 4) break;
        const quint64 length = le32(block, static_cast<qsizetype>(at));
        at += 4;
        if (length > size - at) break;
        const QString comment = tagtext::lossyUtf8(
            QByteArrayView(block).sliced(static_cast<qsizetype>(at), static_cast<qsizetype>(length)));
        at += length;
        // Only the first "=" separates, so "COMMENT=a=b" gives the value "a=b".
        const qsizetype equals = comment.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = comment.left(equals).toUpper();
        const QString value = comment.mid(equals + 1);

        // Fields assigned outright keep the last comment of their kind; those guarded by isEmpty
        // keep the first value that is not empty.
        if (key == u"ALBUM") {
            tags.album = value;
        } else if (key == u"ALBUMARTIST" || key == u"ALBUM ARTIST" || key == u"ALBUM_ARTIST") {
            tags.albumArtist = value;
        } else if (key == u"ARTIST") {
            if (tags.artist.isEmpty()) tags.artist = value;
        } else if (key == u"TITLE") {
            tags.title = value;
        } else if (key == u"TRACKNUMBER") {
            const TagReader::NumberPair pair = TagReader::numberPair(value);
            tags.trackNo = pair.number;
            if (pair.total) {
                tags.trackCount = pair.total;
                numberHadTotal = true;
            }
        } else if (key == u"TRACKTOTAL" || key == u"TOTALTRACKS") {
            total = tagtext::wholeNumber(tagtext::trimSpacesAndTabs(value));
        } else if (key == u"DISCNUMBER") {
            tags.discNo = TagReader::numberPair(value).number;
        } else if (key == u"DATE" || key == u"YEAR") {
            if (tags.date.isEmpty()) tags.date = value;
        } else if (key == u"LABEL" || key == u"ORGANIZATION" || key == u"PUBLISHER") {
            if (tags.label.isEmpty()) tags.label = value;
        } else if (key == u"CATALOGNUMBER" || key == u"CATALOG" || key == u"CATALOG NUMBER" || key == u"CATNO") {
            tags.catNo = value;
        } else if (key == u"ISRC") {
            tags.isrc = value;
        } else if (key == u"COMMENT" || key == u"DESCRIPTION") {
            if (tags.comment.isEmpty()) tags.comment = value;
        }
    }
    // With no separate total either, this leaves the track count unset.
    if (!numberHadTotal) tags.trackCount = total;
    return tags;
}

TrackTags read(const TagReader::File& file, quint64 offset) {
    TrackTags tags;
    bool haveComments = false;
    QList<TagReader::Picture> pictures;

    if (offset > file.size()) return tags;
    // Steps over the four marker bytes without comparing them; the caller must already have found
    // them at `offset`.
    quint64 at = offset + 4;
    for (int block = 0; block < maxBlocks; ++block) {
        const QByteArray header = file.read(at, 4);
        if (header.size() < 4) break;
        // The top bit marks the last block and the other seven give the type: 0x84 is a final
        // comment block.
        const bool last = static_cast<quint8>(header[0]) & 0x80;
        const quint8 type = static_cast<quint8>(header[0]) & 0x7F;
        const quint32 length = be24(header, 1);
        // Other block types are stepped over by their length, without reading their data.
        if (type == vorbisCommentType || type == pictureType) {
            const QByteArray data = file.read(at + 4, length);
            if (data.size() < static_cast<qsizetype>(length)) break;  // cut off
            if (type == vorbisCommentType) {
                const TrackTags comments = vorbisComments(data);
                if (haveComments) {
                    tags.fillEmpty(comments);
                } else {
                    tags = comments;
                    haveComments = true;
                }
            } else if (const auto found = picture(data)) {
                pictures.append(*found);
            }
        }
        // Tested after the block has been handled, so the last block's tags still count.
        if (last) break;
        at += 4 + quint64(length);  // at most the file size plus 2^24 per block: cannot overflow
    }
    if (!pictures.isEmpty()) tags.artHash = TagReader::coverHash(pictures);
    return tags;
}

}  // namespace sonark::FlacTags
