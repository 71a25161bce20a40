/*
 * Renames a track with one conditional UPDATE: the old names stand in its WHERE clause, so no
 * other edit can slip in between the check and the write.
 */
#include "index/IndexTracks.h"

namespace sonark {

bool IndexTracks::renameTrack(const QString& id, const QString& title, const QString& artist,
                              const QString& familyKey, const QString& wasArtist,
                              const std::optional<QString>& wasTitle) {
    // An empty wasTitle is still compared; only none skips the title.
    if (wasTitle)
        return db_->run("UPDATE tracks SET title=?, artist=?, family_key=? WHERE id=? AND artist=? AND title=?",
                        {title, artist, familyKey, id, wasArtist, *wasTitle}) > 0;
    return db_->run("UPDATE tracks SET title=?, artist=?, family_key=? WHERE id=? AND artist=?",
                    {title, artist, familyKey, id, wasArtist}) > 0;
}

}  // namespace sonark
