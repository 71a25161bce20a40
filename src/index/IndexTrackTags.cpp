#include "index/IndexTracks.h"

#include "index/Index.h"

#include <QSet>

namespace sonark {

void IndexTracks::saveTrackTags(const QString& trackID, const TrackTags& tags) {
    // The track may have been removed while its file was being read: then the
    // insert finds no track and writes nothing.
    db_->run("INSERT OR REPLACE INTO track_tags(track_id, album, album_artist, artist, title, track_no, track_count, "
             "disc_no, date, label,\n"
             "                                  cat_no, isrc, art_hash, comment, file_date, read_at)\n"
             "SELECT ?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,? WHERE EXISTS(SELECT 1 FROM tracks WHERE id=?)",
             {trackID, tags.album, tags.albumArtist, tags.artist, tags.title, tags.trackNo, tags.trackCount, tags.discNo,
              tags.date, tags.label, tags.catNo, tags.isrc, tags.artHash, tags.comment, tags.fileDate, now(), trackID});
}

std::vector<IndexTracks::TrackFile> IndexTracks::tracksWithoutTags() const {
    return db_->query("SELECT t.id, t.source_path FROM tracks t WHERE t.kind='file' AND NOT EXISTS(SELECT 1 FROM "
                      "track_tags g WHERE g.track_id=t.id) ORDER BY t.seq",
                      {}, [](const SQLiteDB::Row& row) { return TrackFile{row.text(0), row.text(1)}; });
}

bool IndexTracks::setTrackAlias(const QString& trackID, const std::optional<QString>& aliasOf) {
    const QString other = aliasOf.value_or(QString());
    if (other == trackID) return false;
    db_->transaction([&] {
        const double at = now();
        if (!other.isEmpty()) {
            // Follow the chosen track's chain; every step is a different track,
            // so it ends within the table's rows.
            QSet<QString> seen;
            QString step = other;
            while (!seen.contains(step)) {
                seen.insert(step);
                const std::vector<QString> found = db_->query("SELECT alias_of FROM track_aliases WHERE track_id=?",
                                                              {step}, [](const SQLiteDB::Row& row) { return row.text(0); });
                if (found.empty() || found.front().isEmpty()) break;
                const QString& next = found.front();
                if (next == trackID) {
                    db_->run("INSERT OR REPLACE INTO track_aliases(track_id, alias_of, how, at) VALUES(?,'','user',?)",
                             {other, at});
                    break;
                }
                step = next;
            }
        }
        // Clearing keeps the row (with an empty alias_of), so that a later sound
        // comparison cannot make the track an alias again.
        db_->run("INSERT OR REPLACE INTO track_aliases(track_id, alias_of, how, at) VALUES(?,?,'user',?)",
                 {trackID, other, at});
    });
    return true;
}

void IndexTracks::storeProbeRelations(const std::vector<Probes::Pair>& relations, const QStringList& related, double at) {
    for (const Probes::Pair& pair : relations) {
        switch (pair.relation) {
        case Probes::Relation::same:
            // Any alias row the second track has (the user's, cleared or found) stays.
            db_->run("INSERT INTO track_aliases(track_id, alias_of, how, at) VALUES(?,?,'audio',?) ON "
                     "CONFLICT(track_id) DO NOTHING",
                     {pair.second, pair.first, at});
            break;
        case Probes::Relation::version:
            db_->run("INSERT OR IGNORE INTO track_versions(track_id, other_id, at) VALUES(?,?,?)",
                     {pair.first, pair.second, at});
            break;
        }
    }
    for (const QString& id : related) db_->run("UPDATE tracks SET probes_related=1 WHERE id=?", {id});
}

void IndexTracks::saveProbeRelations(const std::vector<Probes::Pair>& relations, const QStringList& related) {
    db_->transaction([&] { storeProbeRelations(relations, related, now()); });
}

}  // namespace sonark
