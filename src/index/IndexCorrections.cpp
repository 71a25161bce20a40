/*
 * Records and reverses corrections that move a video's find from one track to another, including
 * to typed tracks, which have a name but no audio. A correction marks the wrong find with state 2
 * and moved_to, and creates or updates the right one with corrected_from; before_state keeps the
 * state to return to, with -1 for none. undoCorrection reads these marks to restore the rows. When
 * a file for a typed track turns up, typedTracksWithFiles pairs them by name and
 * useFileForTypedTrack moves the file's audio and finds onto the typed track, whose id survives.
 */
#include "index/IndexCorrections.h"

#include "index/Index.h"
#include "index/IndexFailures.h"
#include "index/IndexFinds.h"

#include "core/FamilyKey.h"
#include "core/Naming.h"
#include "core/Text.h"
#include "index/IndexText.h"

#include <QUuid>

#include <algorithm>

namespace sonark {

namespace {

const QString recentKey = QStringLiteral("retrack.recent");
const QString typedKind = QStringLiteral("typed");
constexpr qsizetype recentKept = 6;

using IndexText::trimmedLines;

// A failure of the kind SQLite reports for a broken constraint.
SQLiteDB::Failure constraintFailure(const char* message) {
    constexpr int constraintCode = 19;  // SQLITE_CONSTRAINT
    return SQLiteDB::Failure(constraintCode, QString::fromUtf8(message));
}

// release_decisions is keyed by text: a file is found by its content key, a typed track by this
// form, such as "track:typed-1". useFileForTypedTrack rewrites one into the other.
QString decisionKey(const QString& trackID) { return QStringLiteral("track:") + trackID; }

// Placeholders in order are id, title, artist, release, family key, signature, time added and
// kind. Path, duration, epoch and content key start empty or zero because there is no file.
constexpr const char* typedInsertSQL =
    "INSERT INTO tracks(id, title, artist, release, family_key, source_path, file_name, local_file, duration, "
    "excluded, set_suggested,\n"
    "                   signature, variants, waveform, epoch, added_at, folder_id, size, content_key, kind)\n"
    "VALUES(?,?,?,?,?,'','',NULL,0,0,0,?,NULL,NULL,0,?,'',0,'',?)";

// The expressions see the row as it was before the update, so before_state is taken only on the
// first move. A find in state 1 moved to T gets before_state 1 and state 2; moving it on to U
// leaves before_state at 1 rather than overwriting it with 2.
constexpr const char* moveSQL =
    "UPDATE matches SET before_state=CASE WHEN moved_to='' THEN state ELSE before_state END, state=2, moved_to=?, "
    "updated_at=?\n"
    "WHERE video_id=? AND track_id=?";

// A new row gets source 1 and no windows, which marks it as made by hand. If the track already has
// a find in the video, that row keeps its source and windows and becomes state 1; its earlier
// state is saved only if it was heard and not corrected before, so a repeated correction does not
// lose it.
constexpr const char* madeFindSQL =
    "INSERT INTO matches(video_id, track_id, windows, family_windows, window_list, clip_start, track_offset, skew,\n"
    "                    played_rate, played_pitch, state, created_at, updated_at, source, corrected_from, moved_to, "
    "before_state)\n"
    "SELECT ?,?,0,0,NULL,?,0,0,0,0,1,?,?,1,?,'',-1 WHERE EXISTS(SELECT 1 FROM tracks WHERE id=?)\n"
    "ON CONFLICT(video_id, track_id) DO UPDATE SET\n"
    "  before_state=CASE WHEN matches.corrected_from='' AND matches.source=0 THEN matches.state ELSE "
    "matches.before_state END,\n"
    "  state=1, corrected_from=excluded.corrected_from, moved_to='', updated_at=excluded.updated_at";

// Gives a find made by hand the moments of the wrong track. It does nothing if the find was heard
// or already has moments, and it needs the row from madeFindSQL to be there first.
constexpr const char* momentCopySQL =
    "INSERT OR IGNORE INTO moments(video_id, track_id, clip_start, track_offset, windows, window_list, played_rate, "
    "played_pitch,\n"
    "                              looped, held_windows)\n"
    "SELECT video_id, ?, clip_start, track_offset, windows, window_list, played_rate, played_pitch, looped, "
    "held_windows FROM moments\n"
    "WHERE video_id=? AND track_id=? AND EXISTS(SELECT 1 FROM matches WHERE video_id=? AND track_id=? AND source=1)\n"
    "  AND NOT EXISTS(SELECT 1 FROM moments WHERE video_id=? AND track_id=?)";

// Removes finds that exist only because of a correction. One that has itself been moved on to
// another track is left alone.
constexpr const char* undoMadeSQL =
    "DELETE FROM matches WHERE video_id=? AND track_id=? AND corrected_from<>'' AND source=1 AND windows=0 AND "
    "moved_to=''";

// Covers corrected finds that undoMadeSQL did not delete. A heard find with before_state 2 returns
// to 2; with -1, or with source 1, it returns to 0.
constexpr const char* undoCorrectedSQL =
    "UPDATE matches SET state=CASE WHEN source=1 OR before_state<0 THEN 0 ELSE before_state END, source=0, "
    "corrected_from='',\n"
    "  before_state=-1, updated_at=? WHERE video_id=? AND track_id=? AND corrected_from<>'' AND moved_to=''";

constexpr const char* undoMovedSQL =
    "UPDATE matches SET state=CASE WHEN before_state<0 THEN 0 ELSE before_state END, moved_to='', before_state=-1, "
    "updated_at=?\n"
    "WHERE video_id=? AND moved_to=?";

// Title, artist, release, family key and id are not in the list, so what the user typed is kept.
// Setting kind to file means the track no longer counts as typed.
constexpr const char* takeAudioSQL =
    "UPDATE tracks SET source_path=s.source_path, file_name=s.file_name, local_file=s.local_file, "
    "duration=s.duration,\n"
    "  excluded=s.excluded, set_suggested=s.set_suggested, signature=s.signature, variants=s.variants, "
    "waveform=s.waveform,\n"
    "  epoch=s.epoch, folder_id=s.folder_id, size=s.size, content_key=s.content_key, probe_sigs=s.probe_sigs,\n"
    "  probes_related=s.probes_related, kind='file'\n"
    "FROM (SELECT source_path, file_name, local_file, duration, excluded, set_suggested, signature, variants, "
    "waveform, epoch,\n"
    "             folder_id, size, content_key, probe_sigs, probes_related FROM tracks WHERE id=?) AS s\n"
    "WHERE tracks.id=?";

// For videos where both tracks have a find, the typed track's row takes over what was heard. Its
// own state wins unless it is 0: typed 1 with file 0 stays 1, typed 0 with file 2 becomes 2.
constexpr const char* takeHeardSQL =
    "UPDATE matches SET windows=s.windows, family_windows=s.family_windows, window_list=s.window_list, "
    "clip_start=s.clip_start,\n"
    "  track_offset=s.track_offset, skew=s.skew, played_rate=s.played_rate, played_pitch=s.played_pitch, "
    "looped=s.looped,\n"
    "  held_windows=s.held_windows, source=0,\n"
    "  state=CASE WHEN matches.state=0 THEN s.state ELSE matches.state END\n"
    "FROM (SELECT video_id, windows, family_windows, window_list, clip_start, track_offset, skew, played_rate, "
    "played_pitch, looped,\n"
    "             held_windows, state FROM matches WHERE track_id=?) AS s\n"
    "WHERE matches.track_id=? AND matches.video_id=s.video_id";

// The key under which a typed track and a file track name the same song.
QString songKey(const QString& artist, const QString& title) {
    // A typed track's title column holds artist and title together, as typedTitle builds it, so
    // the artist is passed along for bareTitle to work with.
    return text::lowercased(artist) + u'|' + makeFamilyKey(Naming::bareTitle(title, artist));
}

}  // namespace

QStringList IndexCorrections::recentRetracks() const {
    return index_.meta(recentKey).value_or(QString()).split(u',', Qt::SkipEmptyParts);
}

// Puts the track at the front without listing it twice: A, B, C becomes C, A, B after noting C. A
// seventh id pushes out the oldest.
void IndexCorrections::noteRetrack(const QString& trackID) {
    QStringList recent = recentRetracks();
    recent.removeAll(trackID);
    recent.prepend(trackID);
    if (recent.size() > recentKept) recent.resize(recentKept);
    try {
        db_->run("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)", {recentKey, recent.join(u',')});
    } catch (const std::exception& e) {
        detail::noteTolerated("noteRetrack", e);
        // Only the order of the list offered first is lost.
    }
}

// "Ann" and "Song" give "Ann - Song"; without an artist the title stands alone. typedTrack
// searches for stored titles in this form, so changing it would make existing typed tracks
// impossible to find.
QString IndexCorrections::typedTitle(const QString& artist, const QString& title) {
    const QString a = trimmedLines(artist);
    const QString t = trimmedLines(title);
    return a.isEmpty() ? t : a + QStringLiteral(" - ") + t;
}

void IndexCorrections::setPlaceholderMaker(PlaceholderMaker maker) {
    std::lock_guard guard(placeholderLock_);
    placeholderMaker_ = std::move(maker);
    // Drops the signature of the former maker, so the next call to placeholderSignature uses the
    // new one.
    placeholder_.reset();
}

// Made on first use and then kept. The lock is held while the maker runs, so other callers wait
// for the result instead of making their own.
QByteArray IndexCorrections::placeholderSignature() const {
    std::lock_guard guard(placeholderLock_);
    if (!placeholder_) {
        QByteArray made;
        if (placeholderMaker_) {
            try {
                made = placeholderMaker_();
            } catch (const std::exception&) {
                made.clear();  // a typed track then stores empty bytes; it is never matched anyway
            }
        }
        // An empty result is kept as well, whether the maker failed or none was set; it is not
        // tried again until setPlaceholderMaker is called.
        placeholder_ = made;
    }
    return *placeholder_;
}

// Returns the existing typed track for this artist and title, or inserts one; the flag is true
// only for a new one. The release is not compared, so an existing track keeps the release it has.
IndexCorrections::TypedTrack IndexCorrections::typedTrack(const QString& artist, const QString& title, const QString& release) {
    const QString bareArtist = trimmedLines(artist);
    const QString fullTitle = typedTitle(artist, title);
    const std::vector<QString> found = db_->query(
        "SELECT id FROM tracks WHERE kind=? AND lower(artist)=lower(?) AND lower(title)=lower(?) ORDER BY seq LIMIT 1",
        {typedKind, bareArtist, fullTitle}, [](const SQLiteDB::Row& row) { return row.text(0); });
    if (!found.empty()) return {found.front(), false};

    const QString id = QStringLiteral("typed-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    db_->run(typedInsertSQL, {id, fullTitle, bareArtist, trimmedLines(release), makeFamilyKey(fullTitle),
                              SQLValue::blob(placeholderSignature()), now(), typedKind});
    return {id, true};
}

void IndexCorrections::moveFinds(const QString& trackID, double at, const std::vector<Correction>& corrections) {
    // Checked before anything is written. madeFindSQL would silently insert nothing for a missing
    // track, while moveSQL would already have marked the wrong finds as moved to it.
    if (db_->scalar("SELECT COUNT(*) FROM tracks WHERE id=?", {trackID}) != 1)
        throw constraintFailure("no such track");

    for (const Correction& correction : corrections) {
        // If the target is among the wrong tracks, the whole correction is skipped, since its find
        // would otherwise be marked as moved to itself.
        if (correction.wrong.isEmpty() || correction.wrong.contains(trackID)) continue;
        // All wrong finds are marked as moved, but only the first one supplies corrected_from and
        // the moments for the new find.
        const QString& first = correction.wrong.front();
        for (const QString& video : videosOfRecording(correction.videoID)) {
            for (const QString& wrong : correction.wrong) db_->run(moveSQL, {trackID, at, video, wrong});
            db_->run(madeFindSQL, {video, trackID, correction.clipStart, at, at, first, trackID});
            db_->run(momentCopySQL, {trackID, video, first, video, trackID, video, trackID});
            index_.finds().refreshFamilyWindows(video);
        }
    }
}

// Returns the video and all others with the same recording, or nothing for an unknown id. The test
// for a non-empty recording keeps videos without one from being treated as a single recording.
QStringList IndexCorrections::videosOfRecording(const QString& videoID) const {
    const std::vector<QString> ids =
        db_->query("SELECT id FROM videos WHERE id=? OR (recording<>'' AND recording=(SELECT recording FROM videos "
                   "WHERE id=?))",
                   {videoID, videoID}, [](const SQLiteDB::Row& row) { return row.text(0); });
    return QStringList(ids.begin(), ids.end());
}

qint64 IndexCorrections::undoCorrection(const QString& videoID, const QString& trackID) {
    qint64 changed = 0;
    for (const QString& video : videosOfRecording(videoID)) {
        // The order matters: undoCorrectedSQL clears corrected_from, by which undoMadeSQL
        // recognises its rows. Run the other way round, finds made by hand would stay behind.
        changed += db_->run(undoMadeSQL, {video, trackID});
        changed += db_->run(undoCorrectedSQL, {now(), video, trackID});
        changed += db_->run(undoMovedSQL, {now(), video, trackID});
        index_.finds().refreshFamilyWindows(video);
    }
    return changed;
}

// Returns the title of the removed track, or nullopt if the id is unknown, not a typed track, or
// still has a row in matches. A find that was moved away counts as such a row.
std::optional<QString> IndexCorrections::removeTypedTrackIfUnused(const QString& trackID) {
    // The check and the removal run under one hold of the lock (the
    // transaction takes it again), so no find can reach the track between them.
    SQLiteDB::Statement check = db_->prepare(
        "SELECT title FROM tracks WHERE id=? AND kind=? AND NOT EXISTS(SELECT 1 FROM matches WHERE "
        "track_id=tracks.id)");
    check.bind({trackID, typedKind});
    if (!check.step()) return std::nullopt;
    const QString title = check.row().text(0);
    // Steps the query to its end so that it is finished before the track is deleted.
    while (check.step()) {
    }
    db_->transaction([&] { deleteTrack(trackID); });
    return title;
}

// Leaves matches alone, so the caller has to make sure there are none. The decision is removed
// separately because it is tied to the track only by its text key.
void IndexCorrections::deleteTrack(const QString& trackID) {
    db_->run("DELETE FROM tracks WHERE id=?", {trackID});
    db_->run("DELETE FROM release_decisions WHERE content_key=?", {decisionKey(trackID)});
}

// Merges the file track into the typed one and deletes the file's row. Returns how many videos
// gain a find for the typed track through this; finds in state 2 are not counted. Throws before
// any change if either id is not of the expected kind.
qint64 IndexCorrections::useFileForTypedTrack(const QString& fileTrackID, const QString& typedTrackID) {
    const QString& file = fileTrackID;
    const QString& typed = typedTrackID;
    return db_->transaction([&] {
        if (db_->scalar("SELECT COUNT(*) FROM tracks WHERE id=? AND kind=?", {typed, typedKind}) != 1 ||
            db_->scalar("SELECT COUNT(*) FROM tracks WHERE id=? AND kind='file'", {file}) != 1)
            throw constraintFailure("not a typed track and a file track");

        // Has to be counted first, because the file's finds are moved to the typed track further
        // down.
        const qint64 further = db_->scalar(
            "SELECT COUNT(DISTINCT video_id) FROM matches WHERE track_id=? AND state<>2\n"
            "  AND video_id NOT IN (SELECT video_id FROM matches WHERE track_id=?)",
            {file, typed});

        db_->run(takeAudioSQL, {file, typed});

        // Where both had moments in a video, the file's (heard) ones win.
        db_->run("DELETE FROM moments WHERE track_id=? AND video_id IN (SELECT video_id FROM moments WHERE track_id=?)",
                 {typed, file});
        db_->run("UPDATE moments SET track_id=? WHERE track_id=?", {typed, file});

        db_->run(takeHeardSQL, {file, typed});
        // takeHeardSQL has copied what these rows held, so they can go. If they stayed, renaming
        // track_id below would give two finds for the same video and track.
        db_->run("DELETE FROM matches WHERE track_id=? AND video_id IN (SELECT video_id FROM matches WHERE track_id=?)",
                 {file, typed});
        // Besides its own finds, the file's id may stand in moved_to and corrected_from of other
        // tracks' finds. Those must follow, or undoCorrection would not recognise them under the
        // typed id.
        for (const char* sql : {"UPDATE matches SET track_id=? WHERE track_id=?",
                                "UPDATE matches SET moved_to=? WHERE moved_to=?",
                                "UPDATE matches SET corrected_from=? WHERE corrected_from=?"})
            db_->run(sql, {typed, file});

        // The file's tags replace those of the typed track instead of being added to them.
        db_->run("DELETE FROM track_tags WHERE track_id=?", {typed});
        // OR IGNORE passes over a row that would clash with one the typed track already has, where
        // a plain UPDATE would fail and undo the whole merge.
        for (const char* sql : {"UPDATE track_tags SET track_id=? WHERE track_id=?",
                                "UPDATE OR IGNORE track_aliases SET track_id=? WHERE track_id=?",
                                "UPDATE track_aliases SET alias_of=? WHERE alias_of=?",
                                "UPDATE OR IGNORE track_versions SET track_id=? WHERE track_id=?",
                                "UPDATE OR IGNORE track_versions SET other_id=? WHERE other_id=?"})
            db_->run(sql, {typed, file});

        // The user's decision for the typed track wins over the file's.
        const std::vector<QString> keys = db_->query("SELECT content_key FROM tracks WHERE id=?", {typed},
                                                     [](const SQLiteDB::Row& row) { return row.text(0); });
        // takeAudioSQL has already run, so this is the file's content key, now on the typed row.
        const QString contentKey = keys.empty() ? QString() : keys.front();
        if (!contentKey.isEmpty() &&
            db_->scalar("SELECT COUNT(*) FROM release_decisions WHERE content_key=?", {decisionKey(typed)}) >= 1) {
            // The file's own decision is deleted first so that the key is free for the typed
            // track's decision, which moves from "track:" plus id to the content key.
            db_->run("DELETE FROM release_decisions WHERE content_key=?", {contentKey});
            db_->run("UPDATE release_decisions SET content_key=? WHERE content_key=?", {contentKey, decisionKey(typed)});
        }

        db_->run("DELETE FROM tracks WHERE id=?", {file});
        refreshTrackFamilyWindows(typed);
        return further;
    });
}

void IndexCorrections::refreshTrackFamilyWindows(const QString& trackID) {
    // The ids are collected before the loop, so no query on matches is still open while the
    // refresh runs.
    const std::vector<QString> videos = db_->query("SELECT video_id FROM matches WHERE track_id=?", {trackID},
                                                   [](const SQLiteDB::Row& row) { return row.text(0); });
    for (const QString& video : videos) index_.finds().refreshFamilyWindows(video);
}

// Pairs each typed track with the newest file of the same songKey. Excluded files are not offered,
// and unless anyEpoch is set only files of the given epoch are.
std::vector<IndexCorrections::TypedWithFile> IndexCorrections::typedTracksWithFiles(qint64 epoch, bool anyEpoch) const {
    struct Keyed {
        QString id;
        QString key;
    };
    const auto keyed = [](const SQLiteDB::Row& row) { return Keyed{row.text(0), songKey(row.text(1), row.text(2))}; };
    const std::vector<Keyed> typed = db_->query("SELECT id, artist, title FROM tracks WHERE kind=?", {typedKind}, keyed);
    if (typed.empty()) return {};

    const std::vector<Keyed> files =
        anyEpoch ? db_->query("SELECT id, artist, title FROM tracks WHERE kind='file' AND excluded=0 ORDER BY seq DESC",
                              {}, keyed)
                 : db_->query(
                       "SELECT id, artist, title FROM tracks WHERE kind='file' AND excluded=0 AND epoch=? ORDER BY seq "
                       "DESC",
                       {epoch}, keyed);
    // Newest first, so the first file of a key is the one a typed track takes.
    QHash<QString, QString> newestByKey;
    // With files of seq 9 and seq 4 under one key, 9 comes first and is kept, and 4 is ignored.
    for (const Keyed& file : files)
        if (!newestByKey.contains(file.key)) newestByKey.insert(file.key, file.id);

    std::vector<TypedWithFile> pairs;
    // Two typed tracks with the same key both get the same file. useFileForTypedTrack deletes the
    // file's row, so the second of such pairs would be refused with an exception.
    for (const Keyed& t : typed)
        if (const auto found = newestByKey.constFind(t.key); found != newestByKey.constEnd())
            pairs.push_back({t.id, *found});
    return pairs;
}

}  // namespace sonark
