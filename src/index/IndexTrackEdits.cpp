// The user's edits of the catalog: switching tracks off and on, naming their
// artist and release, removing them.

#include "index/Index.h"
#include "index/IndexTracks.h"

namespace sonark {

void IndexTracks::switchOff(const QString& id) { db_->run("UPDATE tracks SET excluded=1 WHERE id=?", {id}); }

qint64 IndexTracks::switchOn(const QString& id) {
    // The epoch and the track that carries it are written together, so an
    // epoch is never handed out twice and a re-match never misses the track.
    return db_->transaction([&] {
        const qint64 epoch = nextEpoch();
        db_->run("UPDATE tracks SET excluded=0, epoch=? WHERE id=?", {epoch, id});
        raiseEpoch(epoch);
        return epoch;
    });
}

void IndexTracks::setTrackNames(const QStringList& ids, const std::optional<QString>& artist,
                                const std::optional<QString>& release) {
    db_->transaction([&] {
        for (const QString& id : ids) {
            if (artist) db_->run("UPDATE tracks SET artist=? WHERE id=?", {*artist, id});
            if (release) db_->run("UPDATE tracks SET release=? WHERE id=?", {*release, id});
        }
    });
}

QStringList IndexTracks::deleteTracks(const QStringList& ids) {
    return db_->transaction([&] {
        QStringList names;
        removeTracks(ids, names);
        return names;
    });
}

}  // namespace sonark
