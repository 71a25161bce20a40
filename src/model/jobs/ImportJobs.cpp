// The bodies of the import, re-match and repair jobs: each hands its blocking
// work to the task pool, publishes its progress through main-thread posts that
// hold the model weakly, and ends with one notice and a reload.

#include "catalog/heal/ByteOrderHeal.h"
#include "catalog/import/LeftOutLists.h"
#include "catalog/importing/ImportRun.h"
#include "catalog/rematch/Rematch.h"
#include "foundation/Wording.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/FieldWrites.h"
#include "model/Runtime.h"

#include <QLocale>

#include <algorithm>

namespace sonark {

namespace {

// The weak pointer is tested inside the posted closure, so the test and the update both run on the
// main thread. An update that arrives after the model is gone is dropped.
void postToModel(QPointer<AppModel> self, std::function<void(AppModel&)> apply) {
    postToMain([self, apply = std::move(apply)] {
        if (self) apply(*self);
    });
}

struct HealCounts {
    qint64 healed = 0;
    qint64 failed = 0;
    qint64 videos = 0;
};

// The repair's reading: every index failure counts as nothing found.
HealCounts healOffMain(Index& index, const Flag& cancel) {
    HealCounts counts;
    const qint64 size = ByteOrderHeal::emptySize();
    // Stays empty when the query throws, which skips the loop and the epoch but not the reset of
    // the videos below.
    std::vector<ByteOrderHeal::EmptyTrack> tracks;
    try {
        tracks = ByteOrderHeal::emptyTracks(size, index);
    } catch (const std::exception&) {
    }
    if (!tracks.empty()) {
        // One epoch covers the whole batch, and it is asked for only when there is a track to
        // heal.
        const qint64 epoch = index.tracks().nextEpoch();
        for (const ByteOrderHeal::EmptyTrack& track : tracks) {
            // Looked at between tracks only: a track in hand is finished, and the counts keep what
            // was done before the stop.
            if (cancel.isSet()) break;
            (ByteOrderHeal::healTrack(track, index, epoch) ? counts.healed : counts.failed) += 1;
        }
    }
    if (!cancel.isSet()) {
        try {
            counts.videos = ByteOrderHeal::resetVideos(size, index);
        } catch (const std::exception&) {
        }
    }
    return counts;
}

// Whether the folder's source row is gone; a failed read says no.
bool folderRemoved(Index& index, const QString& sourceID) {
    try {
        const std::vector<SourceRow> folders = index.sources().all(SourceRow::Kind::trackFolder);
        // On an empty list none_of is true, so a successful read that finds no track folders
        // counts as removed.
        return std::none_of(folders.cbegin(), folders.cend(), [&](const SourceRow& row) { return row.id == sourceID; });
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// An empty optional means the read failed, which differs from a true zero. runRematchJob folds
// both into 0.
std::optional<qint64> videosBehind(Index& index) {
    try {
        return qint64(index.queue().videosToRematch(index.tracks().catalogEpoch()).size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The division drops the remainder: 4 to 15 processors give 2 to 7 workers, from 16 on it is 8.
// The fallback of 1 that runImportJob passes gives 2.
int AppModel::importWorkers(int processors) {
    if (processors < 4) return 2;
    if (processors < 16) return processors / 2;
    return 8;
}

// Runs one import from start to notice. The order matters: the folder check comes before anything
// is recorded for it, the outcome is stored before the reload, and new tracks are joined before
// the summary that reports them. The index and the request are shared pointers held by the
// closures, so they outlive each suspension.
QCoro::Task<void> AppModel::runImportJob(TaskGuard guard, std::shared_ptr<const ImportRequest> request) {
    std::shared_ptr<Index> opened = index();
    if (!opened || !request) co_return;
    CatalogImporter::Progress start;
    start.total = request->plan.files.size();
    importProgress.set(start);
    auto cancel = std::make_shared<Flag>();
    importCancel.set(cancel);
    // Awaited before the first file is read, so the mark is in place while the import runs. A
    // stopped run leaves it at "1" unless the folder was removed.
    QFuture<void> marking = writeMetaLater(opened, QString::fromLatin1("importActive"), QString::fromLatin1("1"));
    co_await guard(std::move(marking));
    const QString sourceID = request->source.id;
    if (tracksNotAdded().contains(sourceID))
        tracksNotAdded.modify([&](ById<qint64>& counts) { counts.erase(sourceID); });

    const int workers = importWorkers(services_.performanceCores ? services_.performanceCores() : 1);
    QPointer<AppModel> self(this);
    CatalogImporter::ProgressCallback report = [self](const CatalogImporter::Progress& progress) {
        postToModel(self, [progress](AppModel& model) {
            // A late report after the job ended must not bring the bar back.
            if (model.importProgress()) writeField(model.importProgress).set(progress);
        });
    };
    const QString copies = tracksCopyFolder();
    // CatalogImporter::run gets a bare pointer to the flag. The closure's shared copy keeps that
    // flag alive, even if the model lets go of its own.
    QFuture<CatalogImporter::Result> running = offMain([opened, request, workers, cancel, report, copies] {
        return CatalogImporter::run(request->plan, request->source, *opened, workers, cancel.get(), report, copies);
    });
    const CatalogImporter::Result result = co_await guard(std::move(running));
    // Emptying the field is also what makes the progress callback drop posts that are still on
    // their way, so it happens before the next await.
    importProgress.set(std::nullopt);
    importCancel.set(nullptr);

    QFuture<bool> looking = offMain([opened, sourceID] { return folderRemoved(*opened, sourceID); });
    const bool removed = co_await guard(std::move(looking));
    if (removed) {
        // Removed while it was read: no list, count or notice of a folder
        // that is gone; the removal's notice stays.
        if (std::none_of(jobs().cbegin(), jobs().cend(), [](const Job& job) { return job.isImport(); })) {
            QFuture<void> clearing = writeMetaLater(opened, QString::fromLatin1("importActive"), QString::fromLatin1("0"));
            co_await guard(std::move(clearing));
        }
        QCoro::Task<void> reloading = reload();
        co_await guard(std::move(reloading));
        co_return;
    }
    QCoro::Task<void> recording = recordImportOutcome(guard, request, result);
    co_await std::move(recording);
    if (result.stopped) {
        QCoro::Task<void> counting = countTracksNotAdded(guard, request->source);
        co_await std::move(counting);
    } else if (std::none_of(jobs().cbegin(), jobs().cend(), [](const Job& job) { return job.isImport(); })) {
        // jobs() holds waiting jobs only, since the runner takes a job off the list before
        // starting it. An import found here is therefore another one, and the mark stays at "1"
        // for it.
        QFuture<void> clearing = writeMetaLater(opened, QString::fromLatin1("importActive"), QString::fromLatin1("0"));
        co_await guard(std::move(clearing));
    }
    QCoro::Task<void> reloading = reload();
    co_await guard(std::move(reloading));
    QCoro::Task<bool> relating = relateTracksByProbes();
    const bool related = co_await guard(std::move(relating));
    // The second reload is needed only when relating the tracks changed something after the first
    // one.
    if (related) {
        QCoro::Task<void> again = reload();
        co_await guard(std::move(again));
    }
    QCoro::Task<std::optional<Joined>> joining = joinNewTracks(result.epoch);
    const std::optional<Joined> joined = co_await guard(std::move(joining));
    // A new file that looks like a typed track's file is asked about with the summary.
    Notice summary = importSummary(result, joined, request->source);
    if (result.added > 0) {
        QCoro::Task<std::optional<std::pair<QString, NoticeAction>>> asking = typedTrackFoundNotice(result.epoch);
        const std::optional<std::pair<QString, NoticeAction>> typedFile = co_await guard(std::move(asking));
        if (typedFile) {
            summary.text += u' ' + typedFile->first;
            // The question's text is added in either case, but its action takes the first free
            // slot. A summary that already has two actions keeps both.
            if (!summary.action)
                summary.action = typedFile->second;
            else if (!summary.second)
                summary.second = typedFile->second;
        }
    }
    notice.set(summary);
    // This job still holds the runner, so the re-match waits until it has ended. enqueue drops the
    // request if another re-match is already waiting.
    if (result.added > 0) enqueue(Job::rematch(false));
}

// Stores what the run left out and trims the list of asked files. Each half has its own try, so a
// failure in one does not keep the other from being saved.
QCoro::Task<void> AppModel::recordImportOutcome(TaskGuard guard, std::shared_ptr<const ImportRequest> request,
                                                CatalogImporter::Result result) {
    std::shared_ptr<Index> opened = index();
    if (!opened || !request) co_return;
    QFuture<void> storing = offMain([opened, request, result] {
        const QString& id = request->source.id;
        try {
            // If loading the old list throws, the save is never reached and the stored list is not
            // overwritten by a partial one.
            const QList<CatalogImporter::LeftOut> merged =
                CatalogImporter::mergeLeftOut(CatalogImporter::loadLeftOut(id, *opened), request->plan.skipped,
                                              request->plan.walked, result.leftOut, result.handled);
            CatalogImporter::saveLeftOut(id, merged, *opened);
        } catch (const std::exception&) {
        }
        try {
            QStringList asked = CatalogImporter::loadAsked(id, *opened);
            if (!asked.isEmpty()) {
                // Paths this run handled leave the list: with a, b and c asked and b handled, a
                // and c are saved.
                asked.removeIf([&](const QString& path) { return result.handled.contains(path); });
                CatalogImporter::saveAsked(id, asked, *opened);
            }
        } catch (const std::exception&) {
        }
    });
    co_await guard(std::move(storing));
}

QString AppModel::rematchDoneText(qint64 videos, double seconds) {
    return QString::fromLatin1("Matched ") + Wording::counted(videos, QString::fromLatin1("video")) +
           QString::fromLatin1(" from saved fingerprints in ") + QString::number(seconds, 'f', 1) +
           QString::fromLatin1(" s. Nothing was read again.");
}

QString AppModel::healDoneText(qint64 tracks, qint64 videos) {
    QString text = QStringLiteral("Read again with the fix for AIFF and big-endian sound: ") +
                   Wording::counted(tracks, QStringLiteral("track")) + u'.';
    if (videos > 0) text += u' ' + Wording::counted(videos, QStringLiteral("video")) + QStringLiteral(" at the next scan.");
    return text;
}

// Matches videos again and returns how many. Queued jobs discard the count, while runHealJob
// awaits this directly and journals it. Without `everything`, only videos behind the catalog's
// epoch are taken, and none behind means an early return before any progress is shown.
QCoro::Task<qint64> AppModel::runRematchJob(TaskGuard guard, bool everything) {
    std::shared_ptr<Index> opened = index();
    if (!opened) co_return 0;
    QFuture<std::optional<qint64>> listing = offMain([opened] { return videosBehind(*opened); });
    const std::optional<qint64> behind = co_await guard(std::move(listing));
    // A failed listing counts as nothing behind, so a run without `everything` ends below.
    const qint64 count = behind.value_or(0);
    if (!everything && count == 0) {
        // Nothing is left to match, so an open upgrade is finished with its full total as done and
        // no time spent.
        if (engineUpgrade()) {
            QCoro::Task<void> finishing = finishEngineUpgrade(false, engineUpgrade()->total, 0);
            co_await guard(std::move(finishing));
        }
        co_return 0;
    }
    const qint64 total = everything ? counts().indexed : count;
    rematchProgress.set(std::pair<qint64, qint64>{0, total});
    showRematching(true);
    auto cancel = std::make_shared<Flag>();
    rematchCancel.set(cancel);
    const qint64 workers = scanLaneCount();
    // Videos the upgrade has already covered: a total of 100 with 30 behind gives 70, and a report
    // of 10 done then shows as 80. With 120 behind, the difference would be negative and is held
    // at 0. A run over everything starts from 0 instead.
    const qint64 already = engineUpgrade() ? std::max<qint64>(0, engineUpgrade()->total - count) : 0;
    const qint64 base = everything ? 0 : already;
    if (engineUpgrade() && everything) engineUpgrade.modify([](std::optional<EngineUpgradeState>& u) { u->done = 0; });

    QPointer<AppModel> self(this);
    Rematch::Progress report = [self, base](qint64 done, qint64 all) {
        postToModel(self, [done, all, base](AppModel& model) {
            // Once the job has emptied the progress, a late report changes neither the bar nor the
            // upgrade's count.
            if (!model.rematchProgress()) return;
            writeField(model.rematchProgress).set(std::pair<qint64, qint64>{done, all});
            if (model.engineUpgrade())
                writeField(model.engineUpgrade).modify([&](std::optional<EngineUpgradeState>& u) { u->done = done + base; });
        });
    };
    QFuture<Rematch::Result> running = offMain([opened, everything, workers, cancel, report] {
        return Rematch::run(*opened, everything, workers, cancel.get(), report);
    });
    qint64 matched = 0;
    std::optional<Rematch::Result> result;
    std::optional<QString> failure;
    try {
        result = co_await guard(std::move(running));
    } catch (const TaskEnded&) {
        // The end of the task is not a failed re-match, so it goes on to the caller without a
        // problem notice.
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The upgrade is read again here because it may have changed while the run was awaited.
    if (result && !engineUpgrade()) {
        matched = result->videos;
        if (matched > 0) notice.set(Notice::info(rematchDoneText(matched, result->seconds)));
    } else if (result) {
        // The count covers the whole upgrade: 70 from before and 30 matched now give 100.
        matched = result->videos + base;
        QCoro::Task<void> finishing = finishEngineUpgrade(cancel->isSet(), matched, result->seconds);
        co_await guard(std::move(finishing));
    } else {
        notice.set(Notice::problem(QString::fromLatin1("Re-match stopped: ") + failure.value_or(QString())));
    }
    rematchProgress.set(std::nullopt);
    rematchCancel.set(nullptr);
    showRematching(false);
    QCoro::Task<void> reloading = reload();
    co_await guard(std::move(reloading));
    co_return matched;
}

// Heals tracks off the main thread, then matches the videos again if any track was healed. The
// stop flag is published through rematchCancel, the same field the nested re-match uses, so it is
// cleared before that one sets its own.
QCoro::Task<void> AppModel::runHealJob(TaskGuard guard) {
    std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    auto cancel = std::make_shared<Flag>();
    rematchCancel.set(cancel);
    QFuture<HealCounts> reading = offMain([opened, cancel] { return healOffMain(*opened, *cancel); });
    const HealCounts counts = co_await guard(std::move(reading));
    rematchCancel.set(nullptr);
    // A stopped repair is journaled but returns before the mark is written, so the stored mark
    // stays as it was.
    if (cancel->isSet()) {
        services_.journal(QString::fromLatin1("heal.byteOrder"), {{QString::fromLatin1("tracks"), counts.healed},
                                                             {QString::fromLatin1("videos"), counts.videos},
                                                             {QString::fromLatin1("stopped"), true}});
        co_return;
    }
    qint64 rematched = 0;
    if (counts.healed > 0) {
        // Awaited inside this job rather than queued, because its count goes into the journal
        // entry below.
        QCoro::Task<qint64> rematching = runRematchJob(guard, false);
        rematched = co_await guard(std::move(rematching));
        QCoro::Task<bool> relating = relateTracksByProbes();
        const bool related = co_await guard(std::move(relating));
        if (related) {
            QCoro::Task<void> again = reload();
            co_await guard(std::move(again));
        }
    }
    QVariantMap fields{{QString::fromLatin1("tracks"), counts.healed},
                       {QString::fromLatin1("videos"), counts.videos},
                       {QString::fromLatin1("rematched"), rematched}};
    if (counts.failed > 0) fields.insert(QString::fromLatin1("left"), counts.failed);
    services_.journal(QString::fromLatin1("heal.byteOrder"), fields);
    // Written only after the repair and its re-match have run through. Tracks that failed do not
    // hold it back.
    QFuture<void> marking = writeMetaLater(opened, QString::fromLatin1("heal.byteOrder"), Index::currentBuild());
    co_await guard(std::move(marking));
    if (counts.healed + counts.videos > 0) {
        // Set after the nested re-match, so this notice follows the one that run may have set.
        notice.set(Notice::info(healDoneText(counts.healed, counts.videos)));
        QCoro::Task<void> reloading = reload();
        co_await guard(std::move(reloading));
    }
}

}  // namespace sonark
