/*
 * Updates video rows with facts found during a walk, and brings a video's data over when it gets a
 * new id.
 */
#include "index/IndexWalk.h"

#include "index/Index.h"

namespace sonark {

void IndexWalk::noteFoundFacts(const std::vector<Found>& found) {
    std::vector<const Found*> withFacts;
    // A width below 1 means the size was not found, so the stored facts are not overwritten.
    for (const Found& f : found)
        if (f.width >= 1) withFacts.push_back(&f);
    if (withFacts.empty()) return;
    db_->transaction([&] {
        for (const Found* f : withFacts)
            db_->run("UPDATE videos SET width=?, height=?, has_location=? WHERE id=? AND (width<>? OR height<>? OR "
                     "has_location<>?)",
                     {f->width, f->height, f->hasLocation, f->id, f->width, f->height, f->hasLocation});
    });
}

// Expects both rows in videos and opens no transaction; adoptLinkVideos calls it inside its own,
// between inserting the new row and deleting the old.
void IndexWalk::adoptMoved(const QString& oldID, const QString& newID) {
    db_->run("UPDATE videos SET width=t.width, height=t.height, bitrate=t.bitrate, codec=t.codec, make=t.make, "
             "model=t.model,\n"
             "  has_location=t.has_location, copy_how=t.copy_how\n"
             "FROM (SELECT width, height, bitrate, codec, make, model, has_location, copy_how FROM videos WHERE id=?) "
             "AS t\n"
             "WHERE videos.id=?",
             {oldID, newID});
    // A membership the new video already has stays with the old row and goes with it.
    db_->run("UPDATE OR IGNORE copy_members SET video_id=? WHERE video_id=?", {newID, oldID});
    db_->run("UPDATE copy_groups SET keeper_id=? WHERE keeper_id=?", {newID, oldID});
    // Tags and notes are copied, not moved, so the old id keeps its rows here. Where the new video
    // already has an entry that collides, its own stays.
    db_->run("INSERT OR IGNORE INTO video_tags(video_id, kind, value, added_at) SELECT ?, kind, value, added_at FROM "
             "video_tags WHERE video_id=?",
             {newID, oldID});
    db_->run("INSERT OR IGNORE INTO clip_notes(video_id, track_id, note, updated_at) SELECT ?, track_id, note, "
             "updated_at FROM clip_notes WHERE video_id=?",
             {newID, oldID});
}

}  // namespace sonark
