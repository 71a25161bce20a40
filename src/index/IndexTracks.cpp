/*
 * Keeps the catalog's tracks table: inserts and deletes rows, replaces outdated signatures, and
 * reads the table in the shapes the track list, the matcher and the probe comparison need. Epochs
 * tie these together: addTrack and replaceShortSignature write an epoch on the track and record it
 * through raiseEpoch in the same transaction, and catalogEntries returns the matchable tracks
 * above a given epoch. Probes have their own cycle: tracksWithoutProbes lists what is missing,
 * saveProbes stores it, and probeTracks hands it out with the ids still to be compared.
 */
#include "index/IndexTracks.h"
#include "core/Failure.h"
#include "core/Text.h"
#include "foundation/Journal.h"
#include "index/LocalFiles.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include <algorithm>
#include <limits>

namespace sonark {

namespace {

// The meta value under this key is decimal text; text that does not parse counts as 0 in both
// nextEpoch and raiseEpoch.
const QString epochKey = QStringLiteral("epoch");

}  // namespace

// Columns are read by position, so a change to the select list in all() needs the same change to
// the indexes here.
TrackRow IndexTracks::readTrack(const SQLiteDB::Row& row) {
    TrackRow track;
    track.seq = row.integer(0);
    track.id = row.text(1);
    track.title = row.text(2);
    track.artist = row.text(3);
    track.release = row.text(4);
    track.familyKey = row.text(5);
    track.sourcePath = row.text(6);
    track.fileName = row.text(7);
    track.localFile = row.optionalText(8);
    track.duration = row.real(9);
    track.excluded = row.boolean(10);
    track.setSuggested = row.boolean(11);
    track.epoch = row.integer(12);
    track.addedAt = row.real(13);
    track.folderID = row.text(14);
    // The copies blob is decoded only by the track list, which fills in the count.
    track.variantCount = row.integer(15) > 0 ? -1 : 0;
    track.size = row.integer(16);
    track.contentKey = row.text(17);
    track.isTyped = row.text(18) == u"typed";
    return track;
}

std::vector<TrackRow> IndexTracks::all() const {
    static constexpr const char* listSQL =
        "SELECT seq, id, title, artist, release, family_key, source_path, file_name, local_file, duration, excluded, "
        "set_suggested, epoch, added_at, folder_id, length(variants), size, content_key, kind FROM tracks "
        "ORDER BY artist COLLATE NOCASE, release COLLATE NOCASE, title COLLATE NOCASE";
    std::vector<TrackRow> rows = db_->query(listSQL, {}, readTrack);

    // The copy count is the blob's sixth byte; reading that byte alone keeps the
    // fingerprints out of the list, which is rebuilt on every reload.
    std::map<QString, qint64> counts;
    // substr() counts from 1, and in bytes for a blob. The lambda's 0 is a dummy result for the
    // row; the real one goes into counts.
    db_->query("SELECT id, substr(variants, 6, 1) FROM tracks WHERE variants IS NOT NULL", {},
               [&counts](const SQLiteDB::Row& row) {
                   const QByteArray byte = row.blob(1).value_or(QByteArray());
                   // Read as unsigned: a byte of 0xC8 is 200 copies, where a signed char would
                   // give -56.
                   if (!byte.isEmpty()) counts[row.text(0)] = static_cast<quint8>(byte[0]);
                   return 0;
               });
    for (TrackRow& track : rows) {
        const auto found = counts.find(track.id);
        // Replaces the -1 that readTrack leaves for a row with copies.
        track.variantCount = found == counts.end() ? 0 : found->second;
    }
    return rows;
}

// Gives a number without reserving it; raiseEpoch records it, which is why switchOn calls both in
// one transaction. With 7 as the highest epoch on a track and 9 in meta, the answer is 10; with
// neither, it is 1.
qint64 IndexTracks::nextEpoch() const {
    qint64 highest = 0;
    try {
        highest = db_->scalar("SELECT COALESCE(MAX(epoch), 0) FROM tracks");
    } catch (const std::exception& e) {
        detail::noteTolerated("nextEpoch", e);
        // An unreadable table counts as empty; the meta key still holds the highest given.
    }
    const std::optional<qint64> given = text::parseDecimal(index_.meta(epochKey).value_or(QStringLiteral("0")));
    highest = std::max(highest, given.value_or(0));
    // No higher number exists; the largest is handed out again rather than wrapping.
    if (highest == std::numeric_limits<qint64>::max()) return highest;
    return highest + 1;
}

void IndexTracks::addTrack(const NewTrack& track) {
    // kind is not in the column list, so a new row takes the table's default for it.
    static constexpr const char* insertSQL =
        "INSERT INTO tracks(id, title, artist, release, family_key, source_path, file_name, local_file, duration, "
        "excluded,\n"
        "                   set_suggested, signature, variants, waveform, epoch, added_at, folder_id, size, "
        "content_key)\n"
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    const double addedAt = now();
    // The track and the epoch it raises go together: a track left behind by a
    // failed meta write would make a retry fail on the unique id.
    db_->transaction([&] {
        // A track of a folder removed while its import ran would be one no
        // removal reaches: the folder's row is checked under the same lock.
        if (!track.folderID.isEmpty() && db_->scalar("SELECT COUNT(*) FROM sources WHERE id=?", {track.folderID}) == 0)
            throw Failure("Its tracks folder was removed.", "folderRemoved");
        // set_suggested becomes 1 only above 600 seconds; a track of exactly ten minutes gets 0.
        // The values must keep the order of the columns in insertSQL.
        db_->run(insertSQL, {track.id, track.title, track.artist, track.release, track.familyKey, track.sourcePath,
                             track.fileName, track.localFile, track.duration, track.excluded ? 1 : 0,
                             track.duration > 600.0 ? 1 : 0, SQLValue::blob(track.signature), track.variants,
                             track.waveform, track.epoch, addedAt, track.folderID, track.size, track.contentKey});
        raiseEpoch(track.epoch);
    });
}

// Never lowers the stored number: with 12 in meta, a track of epoch 9 leaves 12. Otherwise
// nextEpoch could give a number out again once the newest track is deleted.
void IndexTracks::raiseEpoch(qint64 epoch) {
    const qint64 stored = text::parseDecimal(index_.meta(epochKey).value_or(QStringLiteral("0"))).value_or(0);
    index_.setMeta(epochKey, QString::number(std::max(stored, epoch)));
}

// Looks at the tracks alone, not at meta, so deleting the newest track can lower this number while
// nextEpoch keeps counting up.
qint64 IndexTracks::catalogEpoch() const {
    try {
        return db_->scalar("SELECT COALESCE(MAX(epoch), 0) FROM tracks");
    } catch (const SQLiteDB::Failure&) {
        return 0;
    }
}

void IndexTracks::saveProbes(const QString& trackID, const QList<Probes::Probe>& probes) {
    // Clearing probes_related in the same statement puts a matchable track back among the
    // unrelated ids of probeTracks, provided it has probes; storeProbeRelations sets it to 1
    // again.
    db_->run("UPDATE tracks SET probe_sigs=?, probes_related=0 WHERE id=?", {Probes::encode(probes), trackID});
}

std::vector<IndexTracks::TrackFileFacts> IndexTracks::trackFiles() const {
    return db_->query("SELECT source_path, content_key, size, folder_id FROM tracks", {}, [](const SQLiteDB::Row& row) {
        return TrackFileFacts{row.text(0), row.text(1), row.integer(2), row.text(3)};
    });
}

QSet<QString> IndexTracks::localFiles() const {
    const std::vector<QString> names = db_->query("SELECT local_file FROM tracks WHERE local_file IS NOT NULL", {},
                                                  [](const SQLiteDB::Row& row) { return row.text(0); });
    return QSet<QString>(names.begin(), names.end());
}

namespace {

// The signature is short, or its version byte (after the four magic bytes) is
// below the current format's. hex() of a one-byte blob is two upper-case
// digits, so text order is number order; format 0 matches no version.
constexpr const char* staleSignature =
    "(length(signature) <= ? OR (length(signature) >= 5 AND hex(substr(signature, 5, 1)) < printf('%02X', ?)))";

}  // namespace

// With size 100 and currentFormat 3, a 5000-byte signature of version 2 is listed because '02' <
// '03'; with currentFormat 0 the length alone decides.
std::vector<IndexTracks::ShortTrack> IndexTracks::shortTracks(qint64 size, int currentFormat) const {
    return db_->query(
        "SELECT t.id, t.source_path, t.local_file, COALESCE(s.path, '') FROM tracks t LEFT JOIN sources s ON "
        "s.id = t.folder_id\nWHERE " + std::string(staleSignature) + " AND t.kind = 'file' ORDER BY t.seq",
        {size, currentFormat}, [](const SQLiteDB::Row& row) {
            return ShortTrack{row.text(0), row.text(1), row.optionalText(2), row.text(3)};
        });
}

bool IndexTracks::replaceShortSignature(const QString& id, const QByteArray& signature,
                                        const std::optional<QByteArray>& variants,
                                        const std::optional<QByteArray>& waveform, qint64 epoch, qint64 size,
                                        int currentFormat) {
    return db_->transaction([&] {
        // The WHERE clause repeats the test of shortTracks, because the track may have got a newer
        // signature since it was listed. Its two placeholders come last in the text, so size and
        // currentFormat must be bound last, in that order.
        const qint64 changed = db_->run(
            std::string("UPDATE tracks SET signature=?, variants=?, waveform=?, epoch=? WHERE id=? AND ") + staleSignature,
            {signature, variants, waveform, epoch, id, size, currentFormat});
        if (changed == 0)
            return false;
        // Only finds in state 0 go; those in other states stay. The new epoch also brings the
        // track back to the matcher: re-signed at epoch 9, it passes a bound of 8 in
        // catalogEntries.
        db_->run("DELETE FROM matches WHERE track_id=? AND state=0", {id});
        raiseEpoch(epoch);
        return true;
    });
}

IndexTracks::CatalogKeys IndexTracks::catalogKeys() const {
    CatalogKeys keys;
    db_->query("SELECT source_path, content_key FROM tracks", {}, [&keys](const SQLiteDB::Row& row) {
        keys.sourcePaths.insert(row.text(0));
        keys.contentKeys.insert(row.text(1));
        return 0;
    });
    return keys;
}

std::vector<IndexTracks::CatalogEntry> IndexTracks::catalogEntries(qint64 epochAbove) const {
    // The bound is exclusive: 5 gives epochs from 6 up. Switched-off and typed tracks are left out
    // whatever their epoch.
    return db_->query(
        "SELECT id, title, artist, family_key, signature, variants, release FROM tracks "
        "WHERE excluded=0 AND kind='file' AND epoch>?",
        {epochAbove}, [](const SQLiteDB::Row& row) {
            CatalogEntry entry;
            entry.id = row.text(0);
            entry.title = row.text(1);
            entry.artist = row.text(2);
            entry.familyKey = row.text(3);
            entry.signature = row.blob(4).value_or(QByteArray());
            if (const std::optional<QByteArray> variants = row.blob(5)) entry.variants = Variants::decode(*variants);
            entry.release = row.text(6);
            return entry;
        });
}

// Each name has to be read before its row is deleted. An id given twice finds no row the second
// time, so its name is appended once.
void IndexTracks::removeTracks(const QStringList& ids, QStringList& fileNames) {
    qint64 refused = 0;
    for (const QString& id : ids) {
        {
            // The inner block ends this statement before the DELETE below runs on the same table.
            SQLiteDB::Statement statement = db_->prepare("SELECT local_file FROM tracks WHERE id=?");
            statement.bind({id});
            if (statement.step()) {
                // The caller deletes these names inside the "Tracks" folder: a
                // stored name that is not one plain entry there never reaches it.
                if (const std::optional<QString> file = statement.row().optionalText(0)) {
                    if (isOnePathComponent(*file))
                        fileNames.append(*file);
                    else
                        ++refused;
                }
            }
        }
        db_->run("DELETE FROM tracks WHERE id=?", {id});
    }
    if (refused > 0) journal(QStringLiteral("index.unsafeFileName"), {{QStringLiteral("files"), refused}});
}

IndexTracks::ProbeTracks IndexTracks::probeTracks() const {
    ProbeTracks result;
    db_->query(
        "SELECT id, seq, duration, signature, probe_sigs, probes_related FROM tracks WHERE excluded=0 AND "
        "kind='file' ORDER BY seq",
        {}, [&result](const SQLiteDB::Row& row) {
            Probes::Track track;
            track.id = row.text(0);
            track.seq = row.integer(1);
            track.duration = row.real(2);
            track.signature = row.blob(3).value_or(QByteArray());
            track.probes = Probes::decode(row.blob(4));
            // Tested before the move below takes the track's contents. A track without probes
            // still goes into tracks, but not into unrelated, as it has nothing to compare.
            if (!track.probes.isEmpty() && row.integer(5) == 0) result.unrelated.insert(track.id);
            result.tracks.push_back(std::move(track));
            return 0;
        });
    return result;
}

std::vector<IndexTracks::TrackWithoutProbes> IndexTracks::tracksWithoutProbes() const {
    // Only NULL counts as never made, so a track leaves this list once saveProbes has stored a
    // blob for it.
    return db_->query(
        "SELECT id, local_file, source_path FROM tracks WHERE excluded=0 AND kind='file' AND probe_sigs IS NULL "
        "ORDER BY seq",
        {}, [](const SQLiteDB::Row& row) {
            return TrackWithoutProbes{row.text(0), row.optionalText(1), row.text(2)};
        });
}

}  // namespace sonark
