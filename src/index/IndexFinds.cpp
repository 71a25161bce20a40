/*
 * Reads the visible finds back as Clip records. One fixed query joins each match to its video,
 * track and source, and readClip turns a row into a record by column position. The moments live
 * apart from that query and are attached afterwards by the find's id.
 */
#include "index/IndexFinds.h"

#include "index/Index.h"

#include "core/FamilyKey.h"

namespace sonark {

namespace {

// The column order is a contract with readClip, which reads positions 0 to 30: a column added in
// the middle shifts all later ones. The joins are inner, so a match lacking its video, track or
// source row is left out.
constexpr const char* findsSQL =
    "SELECT m.video_id, m.track_id, m.windows, m.family_windows, m.clip_start, m.track_offset, m.played_rate, "
    "m.played_pitch,\n"
    "       m.state, m.created_at, v.source_id, s.kind, s.path, v.rel_path, v.name, v.created, v.duration, v.size,\n"
    "       t.title, t.artist, t.release, t.family_key, v.recording, m.updated_at, t.kind, m.source, "
    "m.corrected_from, m.moved_to,\n"
    "       m.looped, m.held_windows, m.halves_agree\n"
    "FROM matches m JOIN videos v ON v.id=m.video_id JOIN tracks t ON t.id=m.track_id JOIN sources s ON "
    "s.id=v.source_id\n"
    "WHERE v.status=1 AND v.hidden=0 AND t.excluded=0";

}  // namespace

Clip IndexFinds::readClip(const SQLiteDB::Row& row) {
    Clip clip;
    clip.videoID = row.text(0);
    clip.trackID = row.text(1);
    clip.windows = row.integer(2);
    clip.familyWindows = row.integer(3);
    clip.clipStart = row.real(4);
    clip.trackOffset = row.real(5);
    clip.playedRate = row.real(6);
    clip.playedPitch = row.real(7);
    const qint64 state = row.integer(8);
    // Any stored value other than 1 or 2 reads as open.
    clip.state = state == 1 ? ClipState::confirmed : state == 2 ? ClipState::rejected : ClipState::open;
    clip.createdAt = row.real(9);
    clip.sourceID = row.text(10);
    clip.sourceKind = sourceKindFromText(row.text(11)).value_or(SourceRow::Kind::videoFolder);
    clip.sourcePath = row.text(12);
    clip.relPath = row.text(13);
    clip.fileName = row.text(14);
    clip.filmed = row.real(15);
    clip.duration = row.real(16);
    clip.size = row.integer(17);
    clip.title = row.text(18);
    clip.artist = row.text(19);
    clip.release = row.text(20);
    const QString familyKey = row.text(21);
    // Needs artist and title set above. Artist "Nova" with family key "dawn" gives "nova|dawn";
    // with an empty stored key the family part is made from the title.
    clip.songKey = clip.artist.toLower() + u'|' + (familyKey.isEmpty() ? makeFamilyKey(clip.title) : familyKey);
    clip.recording = row.text(22);
    clip.updatedAt = row.real(23);
    clip.typed = row.text(24) == u"typed";
    // Only a stored 1 counts for these flags.
    clip.byPerson = row.integer(25) == 1;
    clip.correctedFrom = row.text(26);
    clip.movedTo = row.text(27);
    clip.looped = row.integer(28) == 1;
    clip.heldWindows = row.integer(29);
    clip.halvesAgree = row.integer(30) == 1;
    return clip;
}

std::vector<Clip> IndexFinds::all() const {
    return db_->query(findsSQL, {}, readClip);
}

std::vector<Clip> IndexFinds::clips() const {
    // A failed read of the moments is tolerated and costs only further moments, while a failure in
    // all() reaches the caller.
    const std::map<QString, QList<Moment>> moments = this->moments();
    std::vector<Clip> clips = all();
    if (moments.empty()) return clips;
    for (Clip& clip : clips) {
        // The id must have the same "video#track" form as the map's keys.
        const auto found = moments.find(clip.id());
        if (found != moments.end()) clip.alsoHeard = found->second;
    }
    return clips;
}

}  // namespace sonark
