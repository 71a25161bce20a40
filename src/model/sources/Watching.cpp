// Watching the folders of the folder sources: the watcher is restarted whole
// over the enabled video and track folders (the later of two restarts wins),
// and each batch of changed sources is handled on the main thread: footage
// folders are listed again and stored, and a scan is asked for when something
// new is due; track folders import their new files.

#include "footage/FolderLocation.h"
#include "footage/FolderWatcher.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "index/IndexWalk.h"
#include "index/ReadState.h"
#include "index/RunChores.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/Runtime.h"

#include <QDir>

#include <algorithm>

namespace sonark {

namespace {

// The watched roots: each resolved folder's standardized path to its source
// (a later source of the same folder replaces the earlier one); a folder that
// cannot be reached is left out. Blocking: off the main thread.
std::map<QString, QString> watchedRoots(const QList<SourceRow>& folders, const std::shared_ptr<Index>& index) {
    std::map<QString, QString> roots;
    for (SourceRow row : folders) {
        std::optional<QString> folder;
        try {
            folder = FolderWalker::refreshSourceLocation(row, index ? &index->sources() : nullptr);
        } catch (const std::exception&) {
            // A location that cannot be stored is still watched where it is.
            folder = row.path.isEmpty() ? std::nullopt : std::optional<QString>(row.path);
        }
        if (folder) roots[QDir::cleanPath(*folder)] = row.id;
    }
    return roots;
}

QCoro::Task<void> restartWatcherBody(TaskGuard guard, QPointer<AppModel> self, QList<SourceRow> folders,
                                     std::shared_ptr<Index> index, qint64 generation) {
    QFuture<std::map<QString, QString>> resolving = offMain([folders, index] { return watchedRoots(folders, index); });
    std::map<QString, QString> roots = co_await guard(std::move(resolving));
    // A later restart was asked while this one resolved: that one installs.
    if (self->watchGen != generation) co_return;
    if (self->watcher) self->watcher->stop();
    self->setWatcher(nullptr);
    // Called on the watcher's thread: it only posts the batch to the main
    // thread, where the model lives.
    auto onChange = [self](const QSet<QString>& sourceIDs) {
        postToMain([self, sourceIDs] {
            if (self) self->foldersChanged(sourceIDs);
        });
    };
    std::shared_ptr<FolderWatcher> made =
        self->services().folderWatchers(std::move(roots), AppModel::watchSettleSeconds, std::move(onChange));
    if (made) made->start();
    self->setWatcher(std::move(made));
}

// Whether a due job is news worth a scan: never tried, or failed and its
// retry wait since it was taken has passed. A video tried without a failure
// waits for its comeback instead.
bool changeTriggersScan(const ScanJob& job, double now) {
    if (!job.taken) return true;
    if (job.retries < 1) return false;
    const std::vector<double>& waits = retryWaits();
    const std::size_t at = std::size_t(std::min<qint64>(job.retries, 2) - 1);
    return at < waits.size() && now - *job.taken >= waits[at];
}

// Lists and stores one folder; false when either failed (the listing has
// recorded its problem already).
QCoro::Task<bool> listAndStore(TaskGuard guard, QPointer<AppModel> self, SourceRow folder, QList<SourceRow> sources,
                               std::shared_ptr<Index> index) {
    std::optional<FootageListing> listed;
    try {
        QCoro::Task<FootageListing> listing = self->storeListing(folder, sources, false);
        listed = co_await guard(std::move(listing));
    } catch (const TaskEnded&) {
        throw;
    } catch (const std::exception&) {
        co_return false;
    }
    bool stored = true;
    QFuture<void> storing = offMain([index, id = folder.id, found = std::move(listed->found)] {
        index->walks().applyWalk(id, found);
    });
    try {
        co_await guard(std::move(storing));
    } catch (const TaskEnded&) {
        throw;
    } catch (const std::exception&) {
        stored = false;
    }
    co_return stored;
}

QCoro::Task<void> listChangedBody(TaskGuard guard, QPointer<AppModel> self, QList<SourceRow> folders,
                                  std::shared_ptr<Index> index) {
    const QList<SourceRow> sources = self->sources();
    QList<SourceRow> queue = std::move(folders);
    qsizetype next = 0;
    try {
        for (; next < queue.size(); ++next) {
            const SourceRow folder = queue.at(next);
            QCoro::Task<bool> storing = listAndStore(guard, self, folder, sources, index);
            co_await guard(std::move(storing));
            self->listingFolders.remove(folder.id);
            // Changes came while it was listed: once more, now.
            if (self->relistFolders.remove(folder.id)) {
                self->listingFolders.insert(folder.id);
                queue.append(folder);
            }
        }
    } catch (const TaskEnded&) {
        if (self)
            for (qsizetype i = next; i < queue.size(); ++i) {
                self->listingFolders.remove(queue.at(i).id);
                self->relistFolders.remove(queue.at(i).id);
            }
        throw;
    }

    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    if (!self->autoScanNewFiles()) co_return;

    QFuture<std::vector<ScanJob>> reading = offMain([index] {
        const double now = index->now();
        return dueForRetry(RunChores::scanJobsOrNone(*index, now), now);
    });
    const std::vector<ScanJob> due = co_await guard(std::move(reading));
    const double now = index->now();
    if (std::none_of(due.begin(), due.end(), [now](const ScanJob& job) { return changeTriggersScan(job, now); }))
        co_return;
    // A running scan takes the new videos; one that is ending refuses them,
    // and the ask then waits for the scan after it.
    if (self->engine && self->engine->add(due)) co_return;
    self->enqueue(Job::scan(), ScanAsk::watcher);
}

QCoro::Task<void> importNewTracksBody(TaskGuard guard, QPointer<AppModel> self, SourceRow folder) {
    QCoro::Task<qint64> adding = self->addNewTracks(guard, std::move(folder));
    co_await guard(std::move(adding));
}

}  // namespace

void AppModel::setWatcher(std::shared_ptr<FolderWatcher> made) {
    if (watcher == made) return;
    watcher = std::move(made);
    fieldChanged(Field::watcher);
}

void AppModel::setEngine(std::shared_ptr<ScanEnginePort> running) {
    if (engine == running) return;
    engine = std::move(running);
    fieldChanged(Field::engine);
}

void AppModel::watchFolders() {
    const qint64 generation = ++watchGen;
    QList<SourceRow> folders;
    for (const SourceRow& source : sources())
        if (source.enabled &&
            (source.kind == SourceRow::Kind::videoFolder || source.kind == SourceRow::Kind::trackFolder))
            folders << source;
    restartWatcher(std::move(folders), generation);
    watchPhotosLibrary();
}

TaskHandle AppModel::restartWatcher(QList<SourceRow> folders, qint64 generation) {
    return spawnMain(this, [self = QPointer<AppModel>(this), folders = std::move(folders), index = index(),
                            generation](TaskGuard guard) {
        return restartWatcherBody(std::move(guard), self, folders, index, generation);
    });
}

void AppModel::foldersChanged(const QSet<QString>& sourceIDs) {
    if (exportHold >= 1 || exportSettling) {
        heldChanges.unite(sourceIDs);
        return;
    }
    if (!index()) return;

    QList<SourceRow> footage;
    QList<SourceRow> trackFolders;
    for (const SourceRow& source : sources()) {
        if (!sourceIDs.contains(source.id)) continue;
        if (source.kind == SourceRow::Kind::videoFolder) footage << source;
        if (source.kind == SourceRow::Kind::trackFolder) trackFolders << source;
    }

    if (!footage.isEmpty()) {
        footageChanges.modify([&](ById<qint64>& counts) {
            for (const SourceRow& folder : footage) ++counts[folder.id];
        });
        // One listing per folder at a time: a folder that changes while it is
        // listed (a copy in progress) is listed once more when that ends, not
        // walked by a pile of listings of itself.
        QList<SourceRow> toList;
        for (const SourceRow& folder : footage) {
            if (listingFolders.contains(folder.id)) {
                relistFolders.insert(folder.id);
                continue;
            }
            listingFolders.insert(folder.id);
            toList << folder;
        }
        if (!toList.isEmpty()) folderTask = listChangedFolders(std::move(toList));
    }

    for (const SourceRow& folder : trackFolders)
        spawnMain(this, [self = QPointer<AppModel>(this), folder](TaskGuard guard) {
            return importNewTracksBody(std::move(guard), self, folder);
        });
}

TaskHandle AppModel::listChangedFolders(QList<SourceRow> folders) {
    return spawnMain(this, [self = QPointer<AppModel>(this), folders = std::move(folders), index = index()](TaskGuard guard) {
        return listChangedBody(std::move(guard), self, folders, index);
    });
}

}  // namespace sonark
