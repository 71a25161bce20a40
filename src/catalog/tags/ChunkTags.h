#pragma once

#include "catalog/tags/TagFile.h"
#include "core/TrackTags.h"

#include <QByteArray>

// The tags of chunked sound files: WAV (RIFF and RF64) and AIFF. At most 64
// chunk headers are looked at, chunks of tags over 16 MiB are passed over, and
// a header that cannot be read whole ends the walk. Results are not cleaned.
namespace sonark::ChunkTags {

// A WAV file: the embedded ID3 tag, filled from the first LIST INFO chunk
// (later ones fill what is still empty), filled from the "bext" chunk.
TrackTags readWav(const TagReader::File& file);

// An AIFF file: the embedded ID3 tag, filled from the NAME, AUTH and ANNO chunks.
TrackTags readAiff(const TagReader::File& file);

// The data of a LIST chunk; gives nothing unless its list type is "INFO".
TrackTags infoList(const QByteArray& list);

// The first bytes (at most 1,024) of a broadcast extension chunk: comment,
// origination date and an ISRC found in the description.
TrackTags broadcastExtension(const QByteArray& bext);

}  // namespace sonark::ChunkTags
