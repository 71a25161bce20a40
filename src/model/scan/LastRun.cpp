// The end of a run: its new finds announced, its dates kept for the next start,
// the sound backfill asked for.

#include "foundation/Wording.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/playback/SoundBackfillCalls.h"

namespace sonark {

namespace {

// A cancelled wait ends the task and leaves soundBackfillTask to its
// canceller.
QCoro::Task<void> backfillAfter(TaskGuard guard, QPointer<AppModel> self, double seconds) {
    co_await guard.sleep(self->scheduler(), seconds);
    if (!self) co_return;
    QCoro::Task<void> pass = SoundBackfillCalls::runSoundBackfill(*self, self->index());
    co_await std::move(pass);
    if (self) self->soundBackfillTask.reset();
}

}  // namespace

void AppModel::scheduleSoundBackfill(double seconds) {
    if (soundBackfillTask || !index()) return;
    soundBackfillTask = spawnMain(
        this, [self = QPointer<AppModel>(this), seconds](TaskGuard guard) { return backfillAfter(std::move(guard), self, seconds); });
}

qint64 AppModel::countNew(double since) const {
    qint64 n = 0;
    // By the dates the songs give their finds, without copying a find.
    for (const ArtistGroup& artist : sidebarArtists())
        for (const SongGroup& song : artist.songs)
            for (qsizetype i = 0; i < song.clips.size(); ++i)
                if (song.clips.dateAt(i) >= since) ++n;
    return n;
}

void AppModel::publishLastRun() {
    scheduleSoundBackfill(5);
    if (!runStart()) return;
    const double start = *runStart();
    runStart.set(std::nullopt);
    // The published groups may be older than the finds the run stored.
    if (groupsGen != dataGen) regroup();
    const qint64 found = countNew(start);
    // Bookkeeping writes, their failures ignored: on the write lane, so the
    // clear lands after the run's own start was written there, never before.
    if (const std::shared_ptr<Index> library = index()) {
        offMain(writeLane(), [library, found, start] {
            try {
                library->setMeta(QStringLiteral("runStartedAt"), std::nullopt);
            } catch (const std::exception&) {
            }
            if (found < 1) return;
            try {
                library->setMeta(QStringLiteral("lastScanStartedAt"), QString::number(start, 'g', 17));
            } catch (const std::exception&) {
            }
        });
    }
    if (found < 1) {
        regroup();
        refreshShown(selectedSongPosition());
        return;
    }
    newSince.set(start);
    notice.set(Notice::info(QStringLiteral("Found ") + Wording::counted(found, QStringLiteral("new clip")) +
                                QStringLiteral(" with your tracks."),
                            NoticeAction{NoticeAction::ShowNew{found}}));
    regroup();
    refreshShown(selectedSongPosition());
}

}  // namespace sonark
