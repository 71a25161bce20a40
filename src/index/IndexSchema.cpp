/*
 * Holds the SQL that creates the library's tables, indexes and triggers, as constant texts for
 * other code to run. Every statement says IF NOT EXISTS, so running a text again is harmless, but
 * editing a column here does not change a table that a library already has. base comes first,
 * since later texts put references, indexes and triggers on its tables. Each text must be run as a
 * whole script, because trigger bodies contain semicolons of their own. The ON DELETE CASCADE
 * clauses act only on connections that have SQLite's foreign_keys setting on.
 */
#include "index/IndexSchema.h"

namespace sonark::IndexSchema {

// Lines joined by single newlines, no newline after the last line; leading
// spaces and comment lines are part of the texts.

const char* const base =
R"sql(CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sources(
  id TEXT PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL DEFAULT '',
  bookmark BLOB, added_at REAL NOT NULL, enabled INTEGER NOT NULL DEFAULT 1,
  last_walk_at REAL, problem TEXT NOT NULL DEFAULT '', masters_only INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS videos(
  id TEXT PRIMARY KEY, source_id TEXT NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL DEFAULT '', name TEXT NOT NULL, size INTEGER NOT NULL DEFAULT 0,
  mtime REAL NOT NULL DEFAULT 0, created REAL NOT NULL DEFAULT 0, duration REAL NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL DEFAULT '', attempts INTEGER NOT NULL DEFAULT 0,
  windows INTEGER NOT NULL DEFAULT 0, sigs BLOB, musicness REAL NOT NULL DEFAULT -1,
  scanned_at REAL, matched_through INTEGER NOT NULL DEFAULT 0, hidden INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS videos_status ON videos(status);
CREATE INDEX IF NOT EXISTS videos_source ON videos(source_id);
CREATE TABLE IF NOT EXISTS tracks(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL, title TEXT NOT NULL,
  artist TEXT NOT NULL DEFAULT '', release TEXT NOT NULL DEFAULT '', family_key TEXT NOT NULL DEFAULT '',
  source_path TEXT NOT NULL DEFAULT '', file_name TEXT NOT NULL, local_file TEXT,
  duration REAL NOT NULL, excluded INTEGER NOT NULL DEFAULT 0, set_suggested INTEGER NOT NULL DEFAULT 0,
  signature BLOB NOT NULL, variants BLOB, waveform BLOB, epoch INTEGER NOT NULL DEFAULT 1,
  added_at REAL NOT NULL, folder_id TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0,
  content_key TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS tracks_epoch ON tracks(epoch);
CREATE TABLE IF NOT EXISTS matches(
  video_id TEXT NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
  track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  windows INTEGER NOT NULL, family_windows INTEGER NOT NULL DEFAULT 0, window_list BLOB,
  clip_start REAL NOT NULL, track_offset REAL NOT NULL, skew REAL NOT NULL DEFAULT 0,
  played_rate REAL NOT NULL DEFAULT 0, played_pitch REAL NOT NULL DEFAULT 0,
  state INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL, updated_at REAL NOT NULL,
  PRIMARY KEY(video_id, track_id));
CREATE INDEX IF NOT EXISTS matches_track ON matches(track_id);)sql";

// Each video has at most one row, but file is not unique, so several videos may name the same one;
// the index on file makes it quick to find out who else does. The cascade removes only the row,
// never whatever file names.
const char* const sounds =
R"sql(CREATE TABLE IF NOT EXISTS sounds(
  video_id TEXT PRIMARY KEY REFERENCES videos(id) ON DELETE CASCADE, file TEXT NOT NULL, rev TEXT NOT NULL DEFAULT '',
  bytes INTEGER NOT NULL DEFAULT 0, kept_at REAL NOT NULL, used_at REAL NOT NULL);
CREATE INDEX IF NOT EXISTS sounds_file ON sounds(file);)sql";

// quick_key and recording are not among the columns base gives videos, so they must have been
// added before this runs, or CREATE INDEX fails. None of the indexes is unique: rows sharing a
// value are allowed.
const char* const videoIndexes =
R"sql(CREATE INDEX IF NOT EXISTS videos_quick ON videos(quick_key);
CREATE INDEX IF NOT EXISTS videos_recording ON videos(recording);
CREATE INDEX IF NOT EXISTS videos_size ON videos(size);)sql";

// matches holds one row for each video and track, while clip_start in this key allows many places
// for the same pair: a track heard at 12.0 and 95.5 has one match and two moments. The table
// refers to videos and tracks but not to matches, so only the triggers keep it in step. They
// follow a delete and a change of video_id, not a change of track_id. A REPLACE on matches fires
// the delete trigger only when recursive_triggers is on.
const char* const moments =
R"sql(CREATE TABLE IF NOT EXISTS moments(
  video_id TEXT NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
  track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  clip_start REAL NOT NULL, track_offset REAL NOT NULL, windows INTEGER NOT NULL, window_list BLOB,
  played_rate REAL NOT NULL DEFAULT 0, played_pitch REAL NOT NULL DEFAULT 0,
  PRIMARY KEY(video_id, track_id, clip_start));
-- a find that goes (a suggestion not heard again, a file read again, Remove) takes its places with it; one that moves
-- to another video row (a moved file, a new link adopting the video) takes them along
CREATE TRIGGER IF NOT EXISTS moments_go_with_match AFTER DELETE ON matches BEGIN
  DELETE FROM moments WHERE video_id = OLD.video_id AND track_id = OLD.track_id;
END;
CREATE TRIGGER IF NOT EXISTS moments_move_with_match AFTER UPDATE OF video_id ON matches BEGIN
  UPDATE moments SET video_id = NEW.video_id WHERE video_id = OLD.video_id AND track_id = OLD.track_id;
END;)sql";

// Decisions are keyed by content key and refer to no track, so they outlive a track's row and
// apply again when the same content returns. release_id has no foreign key either: deleting a
// release leaves its decisions standing, so code that deletes one must first see to them, which
// the index on release_id makes quick. Tags and aliases do go with their track, but alias_of is
// unchecked and may name a track that is gone. The number and date columns that allow NULL keep
// "not given" apart from 0.
const char* const releases =
R"sql(CREATE TABLE IF NOT EXISTS releases(
  id TEXT PRIMARY KEY, name TEXT NOT NULL, artist TEXT NOT NULL DEFAULT '', cat_no TEXT NOT NULL DEFAULT '',
  date REAL, how TEXT NOT NULL DEFAULT 'user', folder TEXT NOT NULL DEFAULT '', updated_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS release_decisions(
  content_key TEXT PRIMARY KEY, release_id TEXT NOT NULL DEFAULT '', how TEXT NOT NULL DEFAULT 'user', decided_at REAL NOT NULL);
CREATE INDEX IF NOT EXISTS release_decisions_release ON release_decisions(release_id);
CREATE TABLE IF NOT EXISTS dismissed_suggestions(set_hash TEXT PRIMARY KEY, dismissed_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS track_tags(
  track_id TEXT PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
  album TEXT NOT NULL DEFAULT '', album_artist TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '', track_no INTEGER, track_count INTEGER, disc_no INTEGER, date TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '', cat_no TEXT NOT NULL DEFAULT '', isrc TEXT NOT NULL DEFAULT '',
  art_hash TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '', file_date REAL, read_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS track_aliases(
  track_id TEXT PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE, alias_of TEXT NOT NULL,
  how TEXT NOT NULL DEFAULT 'user', at REAL NOT NULL);)sql";

// Deleting either track removes the pair. (A, B) and (B, A) are different keys and the table
// accepts both, so a lookup has to know which way round a pair was written or try both.
const char* const trackVersions =
R"sql(CREATE TABLE IF NOT EXISTS track_versions(
  track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, other_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  at REAL NOT NULL, PRIMARY KEY(track_id, other_id));)sql";

// source_id as the key allows one link for each source, and deleting the source removes it. hash
// must stay NOT NULL: Index::readSource takes a NULL hash to mean that the source has no link.
const char* const links =
R"sql(CREATE TABLE IF NOT EXISTS links(
  source_id TEXT PRIMARY KEY REFERENCES sources(id) ON DELETE CASCADE, hash TEXT NOT NULL,
  is_folder INTEGER NOT NULL DEFAULT 1, expires REAL,
  requests INTEGER NOT NULL DEFAULT 0, bytes INTEGER NOT NULL DEFAULT 0,
  day TEXT NOT NULL DEFAULT '', day_requests INTEGER NOT NULL DEFAULT 0, day_bytes INTEGER NOT NULL DEFAULT 0,
  raised_day TEXT NOT NULL DEFAULT '');)sql";

// The key includes the source, so the same file_id under two sources is decided separately. picked
// has no default, so each insert must state it; a stored 0 is a decision and differs from having
// no row.
const char* const linkPicks =
R"sql(CREATE TABLE IF NOT EXISTS link_picks(
  source_id TEXT NOT NULL REFERENCES sources(id) ON DELETE CASCADE, file_id TEXT NOT NULL,
  picked INTEGER NOT NULL, by_hand INTEGER NOT NULL DEFAULT 1, size INTEGER NOT NULL DEFAULT 0, decided_at REAL NOT NULL,
  PRIMARY KEY(source_id, file_id));)sql";

// Members go with their group or video, but keeper_id is unchecked, so a group can outlive its
// keeper. The order key_a < key_b is up to the writer: a pair stored as (k2, k1) would be a second
// row that a lookup for (k1, k2) misses. Refusals and checks hold keys instead of row ids, so
// deleting a video leaves them. Tags and notes have no foreign key, hence the trigger, which also
// fires for videos deleted by the cascade from their source. A note does not depend on its match
// and stays when only that goes.
const char* const copies =
R"sql(-- a group of near copies the app suggests: its suggested keeper (or the one the person kept), its state
-- ('open', 'kept', 'notCopies', 'later'), and why they look like copies (numbers only, for the sheet's line)
CREATE TABLE IF NOT EXISTS copy_groups(
  id TEXT PRIMARY KEY, keeper_id TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'open', why TEXT NOT NULL DEFAULT '',
  created_at REAL NOT NULL, decided_at REAL);
-- who is in a group: the kind each looks like ('original', 'whatsapp', 'screen', 'copy'), and for a member the person
-- folded, the recording it had before (Undo puts it back)
CREATE TABLE IF NOT EXISTS copy_members(
  group_id TEXT NOT NULL REFERENCES copy_groups(id) ON DELETE CASCADE,
  video_id TEXT NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
  verdict TEXT NOT NULL DEFAULT '', was_recording TEXT, PRIMARY KEY(group_id, video_id));
CREATE INDEX IF NOT EXISTS copy_members_video ON copy_members(video_id);
-- "Not copies": never suggested together again, by content key or cloud id (the same file read again, moved or
-- renamed keeps them), key_a < key_b
CREATE TABLE IF NOT EXISTS copy_refusals(key_a TEXT NOT NULL, key_b TEXT NOT NULL, refused_at REAL NOT NULL,
  PRIMARY KEY(key_a, key_b));
-- pairs the app compared and found not to be copies (the sound or the picture differ): never compared again while
-- both files are as they were (by `refusalKey`, key_a < key_b)
CREATE TABLE IF NOT EXISTS copy_checks(key_a TEXT NOT NULL, key_b TEXT NOT NULL, checked_at REAL NOT NULL,
  PRIMARY KEY(key_a, key_b));
-- F: tags belong to the video (who played, where, city, event, a free tag), shared by every find in it
CREATE TABLE IF NOT EXISTS video_tags(video_id TEXT NOT NULL, kind TEXT NOT NULL, value TEXT NOT NULL,
  added_at REAL NOT NULL, PRIMARY KEY(video_id, kind, value));
CREATE INDEX IF NOT EXISTS video_tags_value ON video_tags(kind, value);
-- F: one note per find (video and track)
CREATE TABLE IF NOT EXISTS clip_notes(video_id TEXT NOT NULL, track_id TEXT NOT NULL, note TEXT NOT NULL,
  updated_at REAL NOT NULL, PRIMARY KEY(video_id, track_id));
-- a video forgotten for good takes its tags and notes with it (a moved file takes them along first: adoptMoved)
CREATE TRIGGER IF NOT EXISTS notes_go_with_video AFTER DELETE ON videos BEGIN
  DELETE FROM video_tags WHERE video_id = OLD.id;
  DELETE FROM clip_notes WHERE video_id = OLD.id;
END;)sql";

}  // namespace sonark::IndexSchema
