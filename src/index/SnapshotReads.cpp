#include "index/SnapshotReads.h"

#include "index/Index.h"
#include "index/SQLiteDB.h"

namespace sonark {

QHash<QString, double> recordingsHeardTwice(const Index& index) {
    QHash<QString, double> earliest;
    try {
        SQLiteDB::Statement statement = index.db().prepare(
            "SELECT v.recording, m.track_id, MIN(m.created_at) FROM matches m JOIN videos v ON v.id=m.video_id\n"
            "WHERE v.recording<>'' GROUP BY v.recording, m.track_id HAVING COUNT(*)>1");
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            earliest.insert(row.text(0) + u'\n' + row.text(1), row.real(2));
        }
    } catch (const std::exception&) {
        // A reload reads on without the earlier dates; the finds keep their own.
    }
    return earliest;
}

QHash<QString, QByteArray> trackWaveforms(const Index& index) {
    QHash<QString, QByteArray> waveforms;
    try {
        SQLiteDB::Statement statement = index.db().prepare("SELECT id, waveform FROM tracks WHERE waveform IS NOT NULL");
        while (statement.step()) {
            const SQLiteDB::Row row = statement.row();
            waveforms.insert(row.text(0), row.blob(1).value_or(QByteArray()));
        }
    } catch (const std::exception&) {
        // Waveforms are a picture only: the tracks read so far are shown.
    }
    return waveforms;
}

}  // namespace sonark
