#pragma once

#include "catalog/tags/TagFile.h"
#include "core/TrackTags.h"

#include "catalog/tags/TagReader.h"

#include <QByteArray>

#include <optional>

namespace sonark::FlacTags {

// The tags of the FLAC metadata that begins with "fLaC" at `offset` of `file`:
// Vorbis comments (the first block wins, later ones fill what is empty) and the
// cover picture's hash. At most 128 blocks are read; a block that is short or
// cut off ends the walk keeping what came before. The result is not cleaned.
TrackTags read(const TagReader::File& file, quint64 offset);

// One Vorbis comment block: at most 1,000 comments; a comment that runs past
// the block ends the list, one without "=" is skipped.
TrackTags vorbisComments(const QByteArray& block);

// One FLAC picture block (also what Ogg files carry in base64): none when its
// lengths run past the block or it holds no picture data.
std::optional<TagReader::Picture> picture(const QByteArray& block);

}  // namespace sonark::FlacTags
