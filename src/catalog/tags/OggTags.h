#pragma once

#include "catalog/tags/TagFile.h"
#include "core/TrackTags.h"

#include <QByteArray>
#include <QList>

namespace sonark::OggTags {

// The tags of an Ogg Vorbis or Ogg Opus file: the Vorbis comments of the
// first logical stream (its second packet, "\x03vorbis" or "OpusTags") and the
// hash of a cover picture carried as METADATA_BLOCK_PICTURE. Any other stream
// (Ogg FLAC, Speex, a video) gives empty tags. At most 1,024 pages and
// maxTagBytes of packet data are read; a page that is cut off or does not begin
// with "OggS" ends the walk with what was read so far. The result is not cleaned.
TrackTags read(const TagReader::File& file);

// The first `count` packets of the logical stream that the first page begins,
// in order; fewer when the file ends, breaks or passes the limits above.
QList<QByteArray> firstPackets(const TagReader::File& file, int count);

}  // namespace sonark::OggTags
