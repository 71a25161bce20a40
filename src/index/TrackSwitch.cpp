/*
 * Switches tracks by id in two ways: off goes through the tracks store one by one, while on writes
 * one shared epoch to the rows and then raises the stored one.
 */
#include "index/TrackSwitch.h"

#include "core/Text.h"
#include "index/Index.h"
#include "index/IndexTracks.h"

#include <algorithm>

namespace sonark {

void switchTrackSet(Index& index, const QStringList& ids, bool on) {
    index.transaction([&] {
        if (!on) {
            for (const QString& id : ids) index.tracks().switchOff(id);
            return;
        }
        const qint64 epoch = index.tracks().nextEpoch();
        for (const QString& id : ids) index.db().run("UPDATE tracks SET excluded=0, epoch=? WHERE id=?", {epoch, id});
        const QString key = QStringLiteral("epoch");
        // A missing or unreadable stored value counts as 0, and the larger number wins, so this
        // write never lowers the epoch.
        const qint64 stored = text::parseDecimal(index.meta(key).value_or(QStringLiteral("0"))).value_or(0);
        index.setMeta(key, QString::number(std::max(stored, epoch)));
    });
}

}  // namespace sonark
