// The user's edits of the catalog: single files added, tracks switched off
// and on, their artist and release set, tracks removed. Each edit writes
// through named index operations off the main thread, reloads afterwards, and
// says what went wrong in one problem notice.

#include "catalog/import/LeftOutLists.h"
#include "foundation/AppPaths.h"
#include "foundation/Wording.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "index/TrackSwitch.h"
#include "core/Text.h"
#include "model/AppModel.h"
#include "model/tracks/CatalogAsks.h"
#include "model/review/ReviewWrites.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace sonark {

namespace {

QCoro::Task<void> reloadAfterEdit(TaskGuard guard, QPointer<AppModel> self, bool rematch) {
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    // Videos read before are matched against the tracks taken back.
    if (rematch) self->enqueue(Job::rematch(false));
}

// Runs an edit's index work off the main thread; a refused write is shown
// (false), and nothing of the edit follows.
QCoro::Task<bool> writeEdit(TaskGuard guard, AppModel& model, WriteFailureKind kind, std::function<qint64()> work) {
    QCoro::Task<WriteOutcome> writing = writeOffMain(std::move(work));
    const WriteOutcome written = co_await guard(std::move(writing));
    if (!written.failure) co_return true;
    model.noteWriteFailure(kind, failureCodeOf(written.failure));
    co_return false;
}

QCoro::Task<void> switchBody(TaskGuard guard, QPointer<AppModel> self, QStringList trackIDs, bool on) {
    const std::shared_ptr<Index> library = self->index();
    if (!library) co_return;
    // One transaction for all: a refused write leaves every track as it was,
    // never half of a selection switched.
    QCoro::Task<bool> writing = writeEdit(guard, *self, WriteFailureKind::tracks(), [library, trackIDs, on]() -> qint64 {
        switchTrackSet(*library, trackIDs, on);
        return 0;
    });
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    QCoro::Task<void> reloading = reloadAfterEdit(guard, self, on);
    co_await std::move(reloading);
}

QCoro::Task<void> renameBody(TaskGuard guard, QPointer<AppModel> self, QStringList trackIDs,
                             std::optional<QString> artist, std::optional<QString> release, bool refile) {
    const std::shared_ptr<Index> library = self->index();
    if (!library) co_return;
    QCoro::Task<bool> writing =
        writeEdit(guard, *self, WriteFailureKind::names(), [library, trackIDs, artist, release]() -> qint64 {
            library->tracks().setTrackNames(trackIDs, artist, release);
            return 0;
        });
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    // A typed release name files the tracks under that release; its decision
    // reloads when written.
    if (refile) {
        const std::optional<TaskHandle> refiling =
            self->refileUnderReleaseName(QSet<QString>(trackIDs.cbegin(), trackIDs.cend()), *release);
        if (refiling) {
            TaskHandle::Finished ended = refiling->finished();
            co_await ended;
            guard.check();
            co_return;
        }
    }
    QCoro::Task<void> reloading = reloadAfterEdit(guard, self, false);
    co_await std::move(reloading);
}

QCoro::Task<void> removeTracksBody(TaskGuard guard, QPointer<AppModel> self, QStringList trackIDs) {
    const std::shared_ptr<Index> library = self->index();
    if (!library) co_return;
    const WriteFailureKind kind = WriteFailureKind::remove(Wording::counted(trackIDs.size(), QString::fromLatin1("track")));
    // Only the catalog's own copies go; the label's masters stay where they are.
    QCoro::Task<bool> writing =
        writeEdit(guard, *self, kind, [library, trackIDs, folder = self->tracksCopyFolder()]() -> qint64 {
            AppModel::deleteTrackCopies(folder, library->tracks().deleteTracks(trackIDs));
            return 0;
        });
    const bool written = co_await std::move(writing);
    if (!written) co_return;
    writeField(self->notice).set(Notice::info(AppModel::removedTracksText(trackIDs.size())));
    QCoro::Task<void> reloading = reloadAfterEdit(guard, self, false);
    co_await std::move(reloading);
}

}  // namespace

std::optional<TaskHandle> AppModel::switchTracks(const QStringList& trackIDs, bool on) {
    if (!index()) return std::nullopt;
    return spawnMain(this, [self = QPointer<AppModel>(this), trackIDs, on](TaskGuard guard) {
        return switchBody(std::move(guard), self, trackIDs, on);
    });
}

std::optional<TaskHandle> AppModel::renameTracks(const QStringList& trackIDs, const std::optional<QString>& typedArtist,
                                                 const std::optional<QString>& typedRelease) {
    if (!index()) return std::nullopt;
    // Names are trimmed, and a blank one changes nothing: a field of spaces
    // must not overwrite every chosen track's name with blanks.
    const auto trimmedName = [](const std::optional<QString>& name) -> std::optional<QString> {
        if (!name) return std::nullopt;
        QString kept = text::trimmed(*name);
        if (kept.isEmpty()) return std::nullopt;
        return kept;
    };
    const std::optional<QString> artist = trimmedName(typedArtist);
    const std::optional<QString> release = trimmedName(typedRelease);
    const bool refile = release.has_value();
    return spawnMain(this, [self = QPointer<AppModel>(this), trackIDs, artist, release, refile](TaskGuard guard) {
        return renameBody(std::move(guard), self, trackIDs, artist, release, refile);
    });
}

QString AppModel::removedTracksText(qint64 count) {
    return QStringLiteral("Removed ") + Wording::counted(count, QStringLiteral("track")) +
           QStringLiteral(" from the catalog. The masters were not touched.");
}

std::optional<TaskHandle> AppModel::removeTracks(const QStringList& trackIDs) {
    if (!index()) return std::nullopt;
    return spawnMain(this, [self = QPointer<AppModel>(this), trackIDs](TaskGuard guard) {
        return removeTracksBody(std::move(guard), self, trackIDs);
    });
}

}  // namespace sonark

namespace sonark {

namespace catalogedits {

QCoro::Task<void> removalQuestionBody(TaskGuard guard, QPointer<AppModel> self, QStringList ids,
                                      std::function<void(CatalogAsks::RemovalQuestion)> answer) {
    RemovalCounts counts;
    counts.tracks = ids.size();
    if (const std::shared_ptr<Index> library = self->index()) {
        // The counts wait for the index's lock, which a scan may hold for a while.
        QFuture<RemovalCounts> reading = offMain([library, ids] { return library->sources().trackRemovalCounts(ids); });
        counts = co_await guard(std::move(reading));
    }
    // Only the tracks still listed are asked about; tracks removed meanwhile
    // (a reload while the counts were read) drop out.
    QStringList listed;
    for (const QString& id : ids)
        if (self->trackIndex.contains(id)) listed << id;
    if (listed.isEmpty()) co_return;
    counts.tracks = listed.size();
    answer({listed, Wording::removeTracks(counts.finds, counts.answers, counts.tracks, counts.readFailed)});
}

}  // namespace catalogedits

void CatalogAsks::setSelectedTrackIDs(AppModel& model, const QStringList& ids) {
    const QSet<QString> chosen(ids.cbegin(), ids.cend());
    QStringList ordered;
    if (!chosen.isEmpty())
        for (const TrackRow& track : model.tracks())
            if (chosen.contains(track.id)) ordered << track.id;
    writeField(model.selectedTrackIDs).set(ordered);
}

TaskHandle CatalogAsks::tracksRemovalQuestion(AppModel& model, QStringList ids, std::function<void(RemovalQuestion)> answer) {
    return spawnMain(&model, [self = QPointer<AppModel>(&model), ids = std::move(ids), answer = std::move(answer)](TaskGuard guard) {
        return catalogedits::removalQuestionBody(std::move(guard), self, ids, answer);
    });
}

}  // namespace sonark
