/*
 * Writes one answer state to the finds of each target's track, in its video and that video's
 * copies.
 */
#include "index/IndexAnswers.h"

#include "index/Index.h"

namespace sonark::IndexAnswers {

void store(Index& index, const std::vector<Target>& targets, ClipState state) {
    if (targets.empty()) return;
    index.transaction([&] {
        for (const Target& target : targets) {
            // A video with an empty recording matches by id alone; otherwise videos without a
            // recording would all count as copies of each other.
            index.db().run("UPDATE matches SET state=?, updated_at=? WHERE track_id=? AND video_id IN (\n"
                           "    SELECT id FROM videos WHERE id=? OR (recording<>'' AND recording=(SELECT recording "
                           "FROM videos WHERE id=?)))",
                           {qint64(state), index.now(), target.trackID, target.videoID, target.videoID});
        }
    });
}

}  // namespace sonark::IndexAnswers
