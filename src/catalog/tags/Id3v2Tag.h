#pragma once

#include "core/TrackTags.h"

#include <QByteArray>

namespace sonark::Id3v2Tag {

// Parses the bytes of one whole ID3v2 tag (versions 2.2, 2.3 and 2.4, header
// included) into a record: text frames, user text frames, comments and the
// cover picture's hash. Never fails: a short tag or one that is not ID3 gives
// the empty record, a damaged frame ends the walk keeping what came before,
// compressed and encrypted frames are skipped. The result is not cleaned.
TrackTags parse(const QByteArray& tag);

}  // namespace sonark::Id3v2Tag
