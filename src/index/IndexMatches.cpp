/*
 * Stores what a read of a video heard as rows in matches, with further places in moments, while
 * keeping the answers already given. State 0 marks an open find, and other states are answers. A
 * write drops stale open finds, upserts each hit with its moments, carries answers over from
 * videos with the same recording, and finally recounts family windows over the resulting set. The
 * SQL texts take their values by position, so their placeholders and the argument lists in the
 * methods have to change together.
 */
#include "index/IndexFinds.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include "core/FamilyKey.h"
#include "core/WindowList.h"

#include <QHash>

#include <algorithm>
#include <set>

namespace sonark {

namespace {

// The EXISTS test makes this insert nothing when the track is gone, excluded or not of kind
// 'file'. On a conflict, state, created_at and family_windows are left out of the update, so an
// answer survives a new read and the family count waits for refreshFamilyWindows.
constexpr const char* upsertSQL =
    "INSERT INTO matches(video_id, track_id, windows, family_windows, window_list, clip_start, track_offset, skew,\n"
    "                    played_rate, played_pitch, looped, held_windows, halves_agree, state, created_at, "
    "updated_at)\n"
    "SELECT ?,?,?,?,?,?,?,?,?,?,?,?,?,0,?,? WHERE EXISTS(SELECT 1 FROM tracks WHERE id=? AND excluded=0 AND "
    "kind='file')\n"
    "ON CONFLICT(video_id, track_id) DO UPDATE SET windows=excluded.windows, window_list=excluded.window_list,\n"
    "  clip_start=excluded.clip_start, track_offset=excluded.track_offset, skew=excluded.skew,\n"
    "  played_rate=excluded.played_rate, played_pitch=excluded.played_pitch, looped=excluded.looped,\n"
    "  held_windows=excluded.held_windows, halves_agree=excluded.halves_agree, updated_at=excluded.updated_at";

// A moment is stored only beneath an existing find, because upsertSQL may have turned the track
// down. The last two placeholders repeat the video and track for that test.
constexpr const char* momentSQL =
    "INSERT OR REPLACE INTO moments(video_id, track_id, clip_start, track_offset, windows, window_list, "
    "played_rate, played_pitch,\n"
    "                               looped, held_windows)\n"
    "SELECT ?,?,?,?,?,?,?,?,?,? WHERE EXISTS(SELECT 1 FROM matches WHERE video_id=? AND track_id=?)";

// Gives open finds the answer of the mate updated last: with answers 1 at time 10 and 2 at time
// 20, the find gets 2. The EXISTS part repeats the conditions of the subquery, since without it a
// find no mate has answered would have its state set to NULL. An empty recording has no mates.
constexpr const char* carryStateSQL =
    "UPDATE matches SET state=(\n"
    "    SELECT m2.state FROM matches m2 JOIN videos v2 ON v2.id=m2.video_id\n"
    "    WHERE v2.recording=(SELECT recording FROM videos WHERE id=?) AND v2.id<>? AND "
    "m2.track_id=matches.track_id AND m2.state<>0\n"
    "    ORDER BY m2.updated_at DESC LIMIT 1)\n"
    "WHERE video_id=? AND state=0 AND (SELECT recording FROM videos WHERE id=?)<>'' AND EXISTS(\n"
    "    SELECT 1 FROM matches m2 JOIN videos v2 ON v2.id=m2.video_id\n"
    "    WHERE v2.recording=(SELECT recording FROM videos WHERE id=?) AND v2.id<>? AND "
    "m2.track_id=matches.track_id AND m2.state<>0)";

// The recording of the video in question, held three times by each carry.
#define SONARK_MATE_RECORDING "(SELECT recording FROM videos WHERE id=?)"

// A carry of one correction column from the mate updated last, onto finds of
// the given answer whose column is still empty.
#define SONARK_CARRY_COLUMN(column, state)                                                                     \
    "UPDATE matches SET " column "=(\n"                                                                          \
    "    SELECT m2." column " FROM matches m2 JOIN videos v2 ON v2.id=m2.video_id\n"                             \
    "    WHERE v2.recording=" SONARK_MATE_RECORDING " AND v2.id<>? AND m2.track_id=matches.track_id AND m2." column \
    "<>'' ORDER BY m2.updated_at DESC LIMIT 1),\n"                                                               \
    "  before_state=0\n"                                                                                         \
    "WHERE video_id=? AND state=" state " AND " column "='' AND " SONARK_MATE_RECORDING "<>'' AND EXISTS(\n"     \
    "    SELECT 1 FROM matches m2 JOIN videos v2 ON v2.id=m2.video_id\n"                                          \
    "    WHERE v2.recording=" SONARK_MATE_RECORDING " AND v2.id<>? AND m2.track_id=matches.track_id AND m2." column \
    "<>'')"

// moved_to goes onto finds with state 2 and corrected_from onto those with state 1, so the states
// must have been carried before these run.
constexpr const char* carryMovesSQL = SONARK_CARRY_COLUMN("moved_to", "2");
constexpr const char* carryCorrectionsSQL = SONARK_CARRY_COLUMN("corrected_from", "1");

// Copies finds with source 1 and a correction, which the upsert above does not create. Grouping
// gives one row per track: mates created at 5 and 9 yield one find created at 5. OR IGNORE leaves
// a find the video already has for that track as it is.
constexpr const char* carryMadeFindsSQL =
    "INSERT OR IGNORE INTO matches(video_id, track_id, windows, family_windows, window_list, clip_start, "
    "track_offset, skew,\n"
    "                              played_rate, played_pitch, state, created_at, updated_at, source, "
    "corrected_from, moved_to, before_state)\n"
    "SELECT ?, m2.track_id, 0, 0, NULL, m2.clip_start, 0, 0, 0, 0, m2.state, MIN(m2.created_at), "
    "MAX(m2.updated_at), 1, m2.corrected_from, '', -1\n"
    "FROM matches m2 JOIN videos v2 ON v2.id=m2.video_id\n"
    "WHERE " SONARK_MATE_RECORDING "<>'' AND v2.recording=" SONARK_MATE_RECORDING
    " AND v2.id<>? AND m2.source=1 AND m2.corrected_from<>''\n"
    "GROUP BY m2.track_id";

#undef SONARK_CARRY_COLUMN
#undef SONARK_MATE_RECORDING

}  // namespace

// Pass wholeCatalog only when the hits come from a read against the full catalog; after a partial
// read it would delete open finds of tracks that were not looked for. With it set and no hits,
// every open find of the video goes.
void IndexFinds::writeMatches(const QString& videoID, const std::vector<Fingerprint::Hit>& hits, bool wholeCatalog,
                         const std::map<QString, std::vector<Fingerprint::Hit>>& alsoHeard) {
    // One time for the whole call, so a new find starts with equal created_at and updated_at.
    const double time = now();

    if (wholeCatalog) {
        // Read against everything the catalog can match: an open find not heard
        // again is gone. Answered finds stay whatever this read heard.
        std::set<QString> heard;
        for (const Fingerprint::Hit& hit : hits) heard.insert(hit.trackID);
        const std::vector<QString> open = db_->query("SELECT track_id FROM matches WHERE video_id=? AND state=0",
                                                     {videoID}, [](const SQLiteDB::Row& row) { return row.text(0); });
        for (const QString& trackID : open)
            if (!heard.contains(trackID))
                db_->run("DELETE FROM matches WHERE video_id=? AND track_id=?", {videoID, trackID});
    }

    // A lasting empty list lets the choice below bind to a reference instead of copying the
    // moments.
    static const std::vector<Fingerprint::Hit> noMoments;
    for (const Fingerprint::Hit& hit : hits) {
        const bool halvesAgree = hit.halvesAgree.value_or(false);
        // hit.windows is bound twice, the second time as the starting family_windows of a new row.
        // A rate or pitch that was not measured is stored as 0.
        db_->run(upsertSQL, {videoID, hit.trackID, hit.windows, hit.windows,
                             SQLValue::blob(encodeWindowList(hit.windowIndices)), hit.clipStart, hit.trackOffset,
                             hit.skew, hit.playedRate.value_or(0.0), hit.playedPitch.value_or(0.0),
                             hit.looped ? 1 : 0, hit.heldWindows, halvesAgree ? 1 : 0, time, time, hit.trackID});
        const auto further = alsoHeard.find(hit.trackID);
        // Called even without further moments, so that those of an earlier read are cleared.
        writeMoments(videoID, hit.trackID, further == alsoHeard.end() ? noMoments : further->second);
    }

    // Carrying can add finds, so the family windows are counted after it.
    carryAnswers(videoID);
    refreshFamilyWindows(videoID);
}

void IndexFinds::writeMoments(const QString& videoID, const QString& trackID,
                         const std::vector<Fingerprint::Hit>& moments) {
    // Clearing first keeps old moments from outliving a read that heard fewer: three before and
    // one now leave one.
    db_->run("DELETE FROM moments WHERE video_id=? AND track_id=?", {videoID, trackID});
    for (const Fingerprint::Hit& moment : moments) {
        db_->run(momentSQL, {videoID, trackID, moment.clipStart, moment.trackOffset, moment.windows,
                             SQLValue::blob(encodeWindowList(moment.windowIndices)), moment.playedRate.value_or(0.0),
                             moment.playedPitch.value_or(0.0), moment.looped ? 1 : 0, moment.heldWindows, videoID,
                             trackID});
    }
}

std::map<QString, QList<Moment>> IndexFinds::moments() const {
    std::map<QString, QList<Moment>> byFind;
    try {
        // Ordering by clip_start puts each find's list in clip order, as rows are appended in the
        // order they arrive.
        SQLiteDB::Statement statement = db_->prepare(
            "SELECT video_id, track_id, clip_start, track_offset, windows, played_rate, played_pitch, looped, "
            "held_windows FROM moments ORDER BY clip_start");
        statement.bind({});
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            Moment moment;
            moment.clipStart = row.real(2);
            moment.trackOffset = row.real(3);
            moment.windows = row.integer(4);
            moment.playedRate = row.real(5);
            moment.playedPitch = row.real(6);
            moment.looped = row.integer(7) == 1;
            moment.heldWindows = row.integer(8);
            // The key is video id, '#', track id; lookups have to build it the same way.
            byFind[row.text(0) + u'#' + row.text(1)].append(moment);
        }
    } catch (const std::exception& e) {
        // Moments read before the failure stay in the map and are returned.
        detail::noteTolerated("moments", e);
        // The finds list still shows; it shows fewer further moments.
    }
    return byFind;
}

void IndexFinds::carryAnswers(const QString& videoID) {
    db_->run(carryStateSQL, {videoID, videoID, videoID, videoID, videoID, videoID});
    carryCorrections(videoID);
}

void IndexFinds::carryCorrections(const QString& videoID) {
    const SQLArgs six{videoID, videoID, videoID, videoID, videoID, videoID};
    db_->run(carryMovesSQL, six);
    db_->run(carryCorrectionsSQL, six);
    // Runs after the two updates, which fill finds already present; this one adds those the video
    // lacks.
    db_->run(carryMadeFindsSQL, {videoID, videoID, videoID, videoID});
}

// Counts the distinct windows heard by all finds of a family. Two finds with windows {1,2,3} and
// {3,4} share window 3, so both get 4 rather than 5.
void IndexFinds::refreshFamilyWindows(const QString& videoID) {
    struct Find {
        QString trackID;
        QString familyKey;
        QList<qint64> windowList;
        qint64 windows = 0;
        qint64 familyWindows = 0;
    };
    const std::vector<Find> finds = db_->query(
        "SELECT m.track_id, t.artist, t.family_key, t.title, m.window_list, m.windows, m.family_windows\n"
        "FROM matches m JOIN tracks t ON t.id=m.track_id WHERE m.video_id=?",
        {videoID}, [](const SQLiteDB::Row& row) {
            Find find;
            find.trackID = row.text(0);
            const QString stored = row.text(2);
            // The artist is part of the key, so equal titles by different artists stay apart:
            // artist "Foo" with stored key "bar" gives "foo|bar". Without a stored key, one is
            // made from the title.
            find.familyKey = row.text(1).toLower() + u'|' + (stored.isEmpty() ? makeFamilyKey(row.text(3)) : stored);
            find.windowList = decodeWindowList(row.blob(4).value_or(QByteArray()));
            find.windows = row.integer(5);
            find.familyWindows = row.integer(6);
            return find;
        });
    if (finds.empty()) return;

    QHash<QString, std::set<qint64>> heardByFamily;
    // A single find has nothing to be joined with and keeps its own count.
    if (finds.size() > 1)
        for (const Find& find : finds) heardByFamily[find.familyKey].insert(find.windowList.begin(), find.windowList.end());

    for (const Find& find : finds) {
        qint64 value = find.windows;
        // The find's own count is the floor, for a find whose stored list holds fewer windows than
        // that.
        if (finds.size() > 1) value = std::max<qint64>(value, static_cast<qint64>(heardByFamily[find.familyKey].size()));
        if (value != find.familyWindows)
            db_->run("UPDATE matches SET family_windows=? WHERE video_id=? AND track_id=?",
                     {value, videoID, find.trackID});
    }
}

}  // namespace sonark
