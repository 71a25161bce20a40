// Adding footage and track folders as sources: the new rows, the one notice,
// and the work that reads them (one scan for footage, one import per track
// folder). Paths are compared by their canonical form, so a folder named
// again through a symbolic link is the same source.

#include "catalog/import/LeftOutLists.h"
#include "footage/FolderLocation.h"
#include "footage/TracksFolderPlan.h"
#include "foundation/AppPaths.h"
#include "foundation/concurrency/MainThreadCheck.h"
#include "foundation/concurrency/ThreadPool.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace sonark {

namespace {

// A chosen location as an absolute path without "." or ".." steps; symbolic
// links are kept as named.
QString standardPath(const QString& chosen) { return QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()); }

// One step of an add as it happened off the main thread, replayed on the
// main thread in order: a notice, or a refused save naming what was added.
struct AddEvent {
    // Set for a notice. When it is empty the event is a refused save, and the two fields below say
    // what was being added and with which failure code.
    std::optional<QString> info;
    QString named;
    int code = 0;
};

// What the off-main half hands back to the main thread: the rows the index took, and the events in
// the order they happened.
struct FootageAdd {
    QList<SourceRow> saved;
    std::vector<AddEvent> events;
};

struct TrackFolderAdd {
    QList<std::pair<SourceRow, QString>> saved;  // the row and the folder as chosen, cleaned
    std::vector<AddEvent> events;
};

// One request for each parent folder whose row was saved, its plan already filled with the files
// asked for.
struct TrackFilesAdd {
    QList<std::shared_ptr<ImportRequest>> requests;
    std::vector<AddEvent> events;
};

// Saves the row; a refusal becomes an event naming `named`.
bool saveOffMain(Index& index, const SourceRow& row, const QString& named, std::vector<AddEvent>& events) {
    // The failure is turned into an event instead of passed on, so one refused row does not stop
    // the folders after it in the same call.
    try {
        index.sources().saveSource(row);
        return true;
    } catch (const std::exception& failure) {
        events.push_back({std::nullopt, named, writeFailureCode(failure)});
        return false;
    }
}

// Runs on the main thread because it writes model fields. Several notices go to the same field, so
// the last one replayed is the one that stays.
void replay(AppModel& model, const std::vector<AddEvent>& events) {
    for (const AddEvent& event : events) {
        if (event.info)
            writeField(model.notice).set(Notice::info(*event.info));
        else
            model.noteWriteFailure(WriteFailureKind::add(event.named), event.code);
    }
}

// Compares each chosen folder with the footage sources known before the call, by resolved path. A
// folder that is already a source is passed over silently, one inside a source leaves a notice,
// and the rest are saved as new rows. A folder that contains an existing source is not held back.
FootageAdd addFootageOffMain(Index& index, const QStringList& folders, const QList<SourceRow>& published,
                             const AppModel::PathResolver& resolve) {
    FootageAdd outcome;
    // Only footage folders are compared, and only those there before this
    // call: two nested folders chosen together are both added.
    QList<std::pair<QString, SourceRow>> before;
    // The known paths are resolved once here, not again for each chosen folder.
    for (const SourceRow& source : AppModel::currentSources(index, published))
        if (source.kind == SourceRow::Kind::videoFolder) before.append({resolve(source.path), source});
    QSet<QString> addedNow;
    for (const QString& chosen : folders) {
        const QString key = resolve(standardPath(chosen));
        // The same folder named twice in one call is one source.
        if (addedNow.contains(key)) continue;
        if (std::any_of(before.cbegin(), before.cend(), [&](const auto& known) { return known.first == key; })) continue;
        // The slash keeps whole folder names apart: with /video known, /video/trip is inside it
        // but /videos is not. A known path that already ends in a slash, such as /, gets no second
        // one, or nothing would match it.
        const auto outer = std::find_if(before.cbegin(), before.cend(), [&](const auto& known) {
            return key.startsWith(known.first.endsWith(u'/') ? known.first : known.first + u'/');
        });
        if (outer != before.cend()) {
            const QString name = QFileInfo(standardPath(chosen)).fileName();
            outcome.events.push_back(
                {name + QStringLiteral(" is already read as part of ") + outer->second.name + QStringLiteral("."), {}, 0});
            continue;
        }
        SourceRow row = AppModel::newFolderSource(QStringLiteral("v-"), SourceRow::Kind::videoFolder, chosen, index.now());
        row.mastersOnly = true;
        // The key is noted after a successful save, so a folder whose save was refused is tried
        // again if the call names it twice.
        if (!saveOffMain(index, row, row.name, outcome.events)) continue;
        addedNow.insert(key);
        outcome.saved << row;
    }
    return outcome;
}

// Takes its arguments by value, since the coroutine's frame outlives the lambda that started it.
// After each guarded wait it uses self without a null check, so a new wait here has to go through
// the guard as well or be followed by a check.
QCoro::Task<void> addFootageBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened,
                                 QStringList folders, std::shared_ptr<QList<SourceRow>> added) {
    // The published list and the resolver are taken from the model here, on the main thread; the
    // work itself gets copies and never reaches for the model.
    QFuture<FootageAdd> working =
        offMain(AppModel::writeLane(), [opened, folders, published = self->sources(), resolve = self->pathResolver()] {
            return addFootageOffMain(*opened, folders, published, resolve);
        });
    const FootageAdd outcome = co_await guard(std::move(working));
    // Replayed before the early return below, so refusals and "already read" notices are shown
    // even when nothing was saved.
    replay(*self, outcome.events);
    *added = outcome.saved;
    if (outcome.saved.isEmpty()) co_return;
    // Set after the replay, so when some folders were added and others were not, this notice takes
    // the place of an "already read" one.
    writeField(self->notice).set(Notice::info(AppModel::addedFoldersText(outcome.saved)));
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->watchFolders();
    // One scan is queued however many folders were added, and after the reload has finished.
    self->enqueue(Job::scan(), ScanAsk::added);
}

// Plans one track folder off the main thread and queues its import. Several of these run for one
// add, each with its own row and folder.
QCoro::Task<void> planAndQueue(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> index, SourceRow source,
                               QString folder) {
    // The id and the masters rule are copied into the work here, before source is moved into the
    // request further down.
    QFuture<CatalogImporter::Plan> planning = offMain([index, id = source.id, folder, mastersOnly = source.mastersOnly] {
        QSet<QString> anyway;
        try {
            anyway = CatalogImporter::addAnywayPaths(id, *index);
        } catch (const std::exception&) {
            // Planned by the rules alone: the files added anyway are asked again.
        }
        return CatalogImporter::plan(folder, mastersOnly, anyway);
    });
    CatalogImporter::Plan plan = co_await guard(std::move(planning));
    auto request = std::make_shared<ImportRequest>();
    request->source = std::move(source);
    request->plan = std::move(plan);
    self->enqueue(Job::importTracks(std::move(request)));
}

// Unlike the footage add, a folder that is already a track source is not passed over: it comes
// back in the result and is planned and imported again. Nested folders are not compared, so a
// folder inside a known track source gets a row of its own.
TrackFolderAdd addTrackFoldersOffMain(Index& index, const QStringList& folders, bool mastersOnly,
                                      const QList<SourceRow>& published, const AppModel::PathResolver& resolve) {
    TrackFolderAdd outcome;
    const QList<SourceRow> known = AppModel::currentSources(index, published);
    QSet<QString> keys;
    for (const QString& chosen : folders) {
        // The key serves for comparing; the row and the plan keep the path as it was named.
        const QString key = resolve(standardPath(chosen));
        if (keys.contains(key)) continue;
        const auto same = std::find_if(known.cbegin(), known.cend(), [&](const SourceRow& source) {
            return source.kind == SourceRow::Kind::trackFolder && resolve(source.path) == key;
        });
        SourceRow row;
        if (same != known.cend()) {
            // Its stored name, record and masters rule stay. A source made for
            // single files becomes the whole folder's: otherwise the folder's
            // later files would never be looked at.
            row = *same;
            // An enabled source is left as stored and needs no save. A disabled one is switched on
            // and saved, and if that is refused the folder is left out of this add.
            if (!row.enabled) {
                row.enabled = true;
                if (!saveOffMain(index, row, row.name, outcome.events)) continue;
            }
        } else {
            row = AppModel::newFolderSource(QStringLiteral("t-"), SourceRow::Kind::trackFolder, chosen, index.now());
            // The caller's masters rule reaches new rows alone.
            row.mastersOnly = mastersOnly;
            if (!saveOffMain(index, row, row.name, outcome.events)) continue;
        }
        // Reached once the row is stored, so naming a refused folder a second time tries the save
        // again.
        keys.insert(key);
        outcome.saved.append({row, standardPath(chosen)});
    }
    return outcome;
}

// Saves the rows, starts one planning task per folder, then reloads while those tasks run. Its end
// means that the planning tasks have ended too, so whoever waits for it does not go on before the
// imports have had their chance to be queued.
QCoro::Task<void> addTrackFoldersBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened,
                                      QStringList folders, bool mastersOnly, std::shared_ptr<QList<SourceRow>> added) {
    QFuture<TrackFolderAdd> working = offMain(
        AppModel::writeLane(), [opened, folders, mastersOnly, published = self->sources(), resolve = self->pathResolver()] {
            return addTrackFoldersOffMain(*opened, folders, mastersOnly, published, resolve);
        });
    const TrackFolderAdd outcome = co_await guard(std::move(working));
    replay(*self, outcome.events);
    // The handles are kept so that the loop at the end can wait for each task.
    QList<TaskHandle> planned;
    for (const std::pair<SourceRow, QString>& saved : outcome.saved) {
        *added << saved.first;
        planned << spawnMain(self, [self, opened, row = saved.first, folder = saved.second](TaskGuard planGuard) {
            return planAndQueue(std::move(planGuard), self, opened, row, folder);
        });
    }
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->watchFolders();
    // These waits are not guarded, and nothing of the model is touched after them.
    for (const TaskHandle& handle : planned) {
        TaskHandle::Finished finished = handle.finished();
        co_await finished;
    }
}

// Sorted and free of duplicates, so asking for a file twice leaves the stored list as it was:
// b.mp3, a.mp3 joined with b.mp3 gives a.mp3, b.mp3.
QStringList sortedUnion(QStringList list, const QStringList& more) {
    list << more;
    list.sort();
    list.removeDuplicates();
    return list;
}

// Groups the files by parent folder and finds or makes one track source per group. Whether that
// source is enabled decides where the request for the files is remembered. The import requests are
// built directly from the files, without the folder walk's plan.
TrackFilesAdd addTrackFilesOffMain(Index& index, const QStringList& files, const QList<SourceRow>& published,
                                   const AppModel::PathResolver& resolve) {
    TrackFilesAdd outcome;
    const QList<SourceRow> known = AppModel::currentSources(index, published);
    // The groups come in the order of their folder paths, not in the order the files were given.
    for (const auto& [folder, chosen] : AppModel::filesByFolder(files)) {
        const QString key = resolve(folder);
        const auto same = std::find_if(known.cbegin(), known.cend(), [&](const SourceRow& source) {
            return source.kind == SourceRow::Kind::trackFolder && resolve(source.path) == key;
        });
        // A folder no track source covers gets one of its own that is not
        // walked as a whole: only the files asked for are its tracks.
        SourceRow row = same != known.cend()
                            ? *same
                            : AppModel::newFolderSource(QStringLiteral("t-"), SourceRow::Kind::trackFolder, folder, index.now());
        // A disabled row is what marks a source made for single files; adding its whole folder
        // later switches it on.
        if (same == known.cend()) row.enabled = false;
        // A known row is saved too, unchanged. A refusal drops the whole group and names the file
        // if there is one, otherwise "those tracks".
        if (!saveOffMain(index, row, chosen.size() == 1 ? QFileInfo(chosen.first()).fileName() : QStringLiteral("those tracks"),
                         outcome.events))
            continue;
        QStringList names;
        for (const QString& file : chosen) names << QFileInfo(file).fileName();
        try {
            // An enabled source is walked as a whole, so the names join the files to add despite
            // its rules. A disabled one keeps a list of the files asked for. Both merge with what
            // was stored before, so earlier requests are not lost.
            if (row.enabled) {
                QSet<QString> anyway = CatalogImporter::addAnywayPaths(row.id, index);
                for (const QString& name : names) anyway.insert(name);
                CatalogImporter::saveAddAnyway(row.id, anyway, index);
            } else {
                CatalogImporter::saveAsked(row.id, sortedUnion(CatalogImporter::loadAsked(row.id, index), names), index);
            }
        } catch (const std::exception&) {
            // The files are imported all the same; only the folder's later
            // looks will not know they were asked for.
        }
        // Built even when remembering the names failed above.
        auto request = std::make_shared<ImportRequest>();
        request->source = row;
        for (const QString& file : chosen) {
            CatalogImporter::Candidate candidate;
            const QFileInfo info(file);
            candidate.url = info.absoluteFilePath();
            // The bare name is the relative path, because the source's folder is the file's own
            // parent.
            candidate.relPath = info.fileName();
            // A file that has gone since it was chosen stays in the plan with size 0.
            candidate.size = info.exists() ? info.size() : 0;
            request->plan.files << candidate;
        }
        outcome.requests << request;
    }
    return outcome;
}

// Queues one import per request. It neither reloads the sources nor watches folders, unlike the
// two folder adds.
QCoro::Task<void> addTrackFilesBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened, QStringList files,
                                    std::shared_ptr<QList<SourceRow>> added) {
    QFuture<TrackFilesAdd> working =
        offMain(AppModel::writeLane(), [opened, files, published = self->sources(), resolve = self->pathResolver()] {
            return addTrackFilesOffMain(*opened, files, published, resolve);
        });
    const TrackFilesAdd outcome = co_await guard(std::move(working));
    replay(*self, outcome.events);
    for (const std::shared_ptr<ImportRequest>& request : outcome.requests) {
        *added << request->source;
        self->enqueue(Job::importTracks(request));
    }
}

}  // namespace

// Expects at least one row: one is named, more are counted, as in "Added 3 folders. Reading them
// now."
QString AppModel::addedFoldersText(const QList<SourceRow>& added) {
    return added.size() == 1 ? QStringLiteral("Added ") + added.first().name + QStringLiteral(". Reading it now.")
                             : QStringLiteral("Added ") + QString::number(added.size()) +
                                   QStringLiteral(" folders. Reading them now.");
}

// Fills a row without saving it. The masters rule and the enabled flag keep their defaults, for
// the caller to set. It runs off the main thread, as making the folder's record may touch the
// disk.
SourceRow AppModel::newFolderSource(const QString& prefix, SourceRow::Kind kind, const QString& folder, double now) {
    expectOffMainThread("newFolderSource");
    SourceRow row;
    // The first eight characters of a UUID are hex digits, before its first dash, so an id looks
    // like v-3F2A9C01.
    row.id = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    row.kind = kind;
    row.path = standardPath(folder);
    row.name = QFileInfo(row.path).fileName();
    // The root folder has no last path step to use as a name, so it is shown as /.
    if (row.name.isEmpty()) row.name = row.path;
    // A folder whose record cannot be made is still added; it is then found
    // by its path alone.
    row.bookmark = FolderWalker::folderRecord(row.path);
    row.addedAt = now;
    return row;
}

// Reads the index itself, since the published list can lag behind it: rows saved by an earlier add
// are found here even if the model has not reloaded yet.
QList<SourceRow> AppModel::currentSources(Index& index, const QList<SourceRow>& published) {
    try {
        const std::vector<SourceRow> rows = index.sources().all();
        return QList<SourceRow>(rows.begin(), rows.end());
    } catch (const std::exception&) {
        // The list as last published is the best known.
        return published;
    }
}

// The resolver set on the model wins over the default. The default captures nothing of the model,
// so it can be carried to another thread; it must be called there, not on the main thread.
AppModel::PathResolver AppModel::pathResolver() const {
    if (resolvePath) return resolvePath;
    return [](const QString& path) {
        expectOffMainThread("canonicalPath");
        return AppPaths::canonicalPath(path);
    };
}

// One lane for the whole process, made on first use and shared by the folder and file adds and by
// writeMetaLater.
ThreadPool& AppModel::writeLane() {
    static ThreadPool lane(ThreadPool::Options{QStringLiteral("sonark-writes"), 1, 0, 60});
    return lane;
}

// A failed write is swallowed, so the returned future finishes normally either way and does not
// tell whether the value was stored.
QFuture<void> AppModel::writeMetaLater(std::shared_ptr<Index> index, QString key, std::optional<QString> value) {
    return offMain(writeLane(), [index, key, value] {
        try {
            index->setMeta(key, value);
        } catch (const std::exception&) {
        }
    });
}

// Returns at once. The list in started.sources is shared with the task, which fills it later, so
// it is complete only when the queued task has ended. With no index open, no task is started and
// the list stays as it was made.
AppModel::AddStarted AppModel::addFootageFolders(const QStringList& folders) {
    AddStarted started;
    if (!index()) return started;
    // The index open at this moment is held by the task and used to its end.
    started.queued = spawnMain(this, [self = QPointer<AppModel>(this), opened = index(), folders,
                                      added = started.sources](TaskGuard guard) {
        return addFootageBody(std::move(guard), self, opened, folders, added);
    });
    return started;
}

// Starts the same way as the footage add and shares its rule on when the list of sources is
// complete.
AppModel::AddStarted AppModel::addTrackFolders(const QStringList& folders, bool mastersOnly) {
    AddStarted started;
    if (!index()) return started;
    started.queued = spawnMain(this, [self = QPointer<AppModel>(this), opened = index(), folders, mastersOnly,
                                      added = started.sources](TaskGuard guard) {
        return addTrackFoldersBody(std::move(guard), self, opened, folders, mastersOnly, added);
    });
    return started;
}

AppModel::AddStarted AppModel::addTrackFiles(const QStringList& files) {
    AddStarted started;
    if (!index()) return started;
    started.queued = spawnMain(this, [self = QPointer<AppModel>(this), opened = index(), files,
                                      added = started.sources](TaskGuard guard) {
        return addTrackFilesBody(std::move(guard), self, opened, files, added);
    });
    return started;
}

// True for a folder so wide that adding it would take in a whole home or drive. Links are resolved
// first, so a link to the home folder counts as the home folder.
bool AppModel::isBroadFolder(const QString& path) {
    const QString key = AppPaths::canonicalPath(standardPath(path));
    // The home in the environment and the one in the user database can differ, so both are
    // compared.
    QStringList homes{QDir::homePath()};
    // getpwuid may give null, and its result lives in storage that a later call can overwrite, so
    // the text is copied out at once.
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) homes << QString::fromLocal8Bit(user->pw_dir);
    for (const QString& home : homes)
        if (key == AppPaths::canonicalPath(home)) return true;
    if (key == QStringLiteral("/")) return true;
    // Where drives are mounted, and each drive's top folder: /mnt/DRIVE,
    // /media/DRIVE, /media/USER/DRIVE (this user's), /run/media/USER/DRIVE.
    const QStringList parts = key.split(u'/', Qt::SkipEmptyParts);
    // Needed before first(), which must not be called on an empty list.
    if (parts.isEmpty()) return false;
    // /mnt and /mnt/DRIVE are broad; /mnt/DRIVE/clips has three steps and is not.
    if (parts.first() == QStringLiteral("mnt")) return parts.size() <= 2;
    const passwd* user = getpwuid(getuid());
    const QString userName = user && user->pw_name ? QString::fromLocal8Bit(user->pw_name) : QString();
    // With three steps the second must be this user's name: /media/USER/DRIVE is a drive's top,
    // while /media/DRIVE/clips is an ordinary folder.
    if (parts.first() == QStringLiteral("media"))
        return parts.size() <= 2 || (parts.size() == 3 && parts[1] == userName);
    // Four steps reach /run/media/USER/DRIVE, here for any user name; /run/media/USER/DRIVE/clips
    // has five and is not broad.
    if (parts.size() >= 2 && parts[0] == QStringLiteral("run") && parts[1] == QStringLiteral("media")) return parts.size() <= 4;
    return false;
}

// The folder comes back as the caller spelled it, not resolved; an empty list gives no folder.
std::optional<QString> AppModel::firstBroadFolder(const QStringList& folders) {
    for (const QString& folder : folders)
        if (isBroadFolder(folder)) return folder;
    return std::nullopt;
}

}  // namespace sonark
