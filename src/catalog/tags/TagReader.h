#pragma once

#include "catalog/tags/TagFile.h"
#include "core/TrackTags.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The system's own reader of track tags. It reads files that strangers made:
// every walk has a fixed count or size limit, offsets and sizes use checked
// arithmetic, and damaged or unknown data gives empty fields, never an error.
namespace sonark::TagReader {

// The tags of the audio file at `path` (an absolute path): the format is found
// by sniffing the first bytes, never by the name. Blocking; never throws. The
// result is cleaned, and fileDate is set whenever the file system has it, also
// when the file could not be opened.
TrackTags read(const QString& path);

// The tags of an open file, neither cleaned nor dated.
TrackTags readTags(const File& file);

// The hash of a cover picture: the first 12 bytes of the SHA-256 digest of its
// bytes in lower-case hexadecimal, 24 characters.
QString artHash(QByteArrayView picture);

// A pair such as "3/12": the number and the total, each none when absent or
// unreadable. "/12" gives 12 and none; "A1" gives none and none.
struct NumberPair {
    std::optional<qint64> number;
    std::optional<qint64> total;
};
NumberPair numberPair(QStringView text);

// One picture embedded in a tag: the type the format stores (3 is the front
// cover) and the artHash of its bytes, empty when it has no bytes.
struct Picture {
    quint32 type = 0;
    QString hash;
};

// The hash of the cover among a tag's pictures: the first of type 3, else the
// first; empty when there is none.
QString coverHash(const QList<Picture>& pictures);

// The largest leading ID3v2 tag, WAV or AIFF chunk of tags that is read.
inline constexpr qint64 maxTagBytes = 16 * 1024 * 1024;

}  // namespace sonark::TagReader
