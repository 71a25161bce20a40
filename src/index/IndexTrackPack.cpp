/*
 * Reads catalog tracks by id for a track pack: one method answers whether all of them are file
 * tracks with a stored fingerprint, the other builds the pack entries and counts what it leaves
 * out by reason. Both query once per distinct id and write nothing. The first turns a database
 * failure into a no, while the second lets it through to the caller.
 */
#include "index/IndexTracks.h"

#include <QSet>

namespace sonark {

bool IndexTracks::allHaveFingerprints(const QStringList& ids) const {
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        try {
            // A NULL signature makes the expression NULL, not 1, so the answer is no; an id
            // without a row gives an empty list and also a no.
            const std::vector<bool> answers =
                db_->query("SELECT kind='file' AND length(signature)>0 FROM tracks WHERE id=?", {id},
                           [](const SQLiteDB::Row& row) { return row.integer(0) == 1; });
            if (answers.empty() || !answers.front()) return false;
        } catch (const SQLiteDB::Failure&) {
            return false;
        }
    }
    // An empty list of ids gets here too and answers yes.
    return true;
}

IndexTracks::PackTracks IndexTracks::tracksForPack(const QStringList& ids) const {
    static constexpr const char* packSQL =
        "SELECT title, artist, release, family_key, file_name, duration, excluded, signature, variants, waveform, kind\n"
        "FROM tracks WHERE id=?";
    // What one row gives: a pack track, or the reason it is left out.
    struct Read {
        std::optional<TrackPackFile::Track> track;
        QString reason;
    };
    PackTracks out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        // Every row is stepped through (a failing step throws); only the first counts.
        std::vector<Read> rows = db_->query(packSQL, {id}, [](const SQLiteDB::Row& row) {
            // The kind is tested first, so a typed track without a signature counts as typed, not
            // as noFingerprint.
            if (row.text(10) != u"file") return Read{std::nullopt, QStringLiteral("typed")};
            const std::optional<QByteArray> signature = row.blob(7);
            if (!signature || signature->isEmpty()) return Read{std::nullopt, QStringLiteral("noFingerprint")};
            TrackPackFile::Track track;
            track.title = row.text(0);
            track.artist = row.text(1);
            track.release = row.text(2);
            track.familyKey = row.text(3);
            track.fileName = row.text(4);
            track.duration = row.real(5);
            track.excluded = row.integer(6) != 0;
            track.signature = *signature;
            if (const std::optional<QByteArray> variants = row.blob(8))
                for (const Variants::Stored& stored : Variants::decode(*variants))
                    track.copies.append({Variants::toText(stored.family), stored.rate, stored.pitch, stored.signature});
            // A waveform longer than a pack takes is dropped from the entry, not refused.
            const std::optional<QByteArray> waveform = row.blob(9);
            if (waveform && !waveform->isEmpty() && waveform->size() <= TrackPackFile::maxWaveformBytes)
                track.waveform = *waveform;
            return Read{std::move(track), QString()};
        });
        if (rows.empty()) continue;
        Read& first = rows.front();
        if (first.track) {
            // Both lists grow together, so ids[i] is the source of tracks[i]. For ids a, b, a, c
            // with b typed and c without a row, tracks and ids hold only a, and leftOut holds
            // typed: 1.
            out.tracks.append(std::move(*first.track));
            out.ids.append(id);
        } else {
            out.leftOut[first.reason] += 1;
        }
    }
    return out;
}

}  // namespace sonark
