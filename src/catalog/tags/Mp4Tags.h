#pragma once

#include "catalog/tags/TagFile.h"
#include "core/TrackTags.h"

#include <QByteArray>

namespace sonark::Mp4Tags {

// The tags of an MP4 audio file: the item list under "moov" › "meta" › "ilst",
// or under "moov" › "udta" › "meta" › "ilst". At most 64 top-level boxes are
// looked at and a "moov" over 32 MiB gives no tags; a box that is short or
// runs past its parent ends the walk it belongs to. The result is not cleaned.
TrackTags read(const TagReader::File& file);

// The tags of the payload of a "moov" box.
TrackTags fromMovie(const QByteArray& moov);

// The largest "moov" payload read into memory.
inline constexpr quint64 maxMovieBytes = 32 * 1024 * 1024;

}  // namespace sonark::Mp4Tags
