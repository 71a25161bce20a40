#pragma once

// The library's side of the sound backfill: the Dropbox videos with finds
// whose sound is not kept for their current revision, and the videos whose
// sound Dropbox would not give alone (kept in meta "soundBackfill.refused"
// so they are not asked again until their file changes). Free functions over
// the index, so the many users of Index.h do not rebuild with them.
#include "core/Rows.h"

#include <QString>

#include <map>
#include <vector>

namespace sonark {

class Index;

// One video the backfill may fetch the sound of, as the library has it.
struct SoundCandidateRow {
    QString id;
    QString sourceID;
    SourceRow::Kind kind = SourceRow::Kind::videoFolder;
    QString sourcePath;
    QString relPath;
    QString name;
    qint64 size = 0;
    double mtime = 0;
    QString rev;

    bool operator==(const SoundCandidateRow&) const = default;
};

// A video whose sound Dropbox refused to give alone, at this revision.
struct SoundRefusal {
    QString rev;
    bool woven = false;  // sound and picture woven too finely to read the sound alone

    bool operator==(const SoundRefusal&) const = default;
};
using SoundRefusals = std::map<QString, SoundRefusal>;  // video id → refusal

// Read videos with at least one find that is not rejected, in an enabled
// Dropbox or footage folder source, with a revision, and no kept sound of
// that revision (neither their own nor one of a video of the same
// recording): newest find first, then by id. Throws SQLiteDB::Failure.
std::vector<SoundCandidateRow> soundCandidateRows(const Index& index);

// Never fails: an absent or unreadable map is empty.
SoundRefusals soundRefusals(const Index& index);
// Stores the map (an empty one removes the key). A failed write is let go:
// the refusals are asked again on the next pass.
void setSoundRefusals(Index& index, const SoundRefusals& refusals);

}  // namespace sonark
