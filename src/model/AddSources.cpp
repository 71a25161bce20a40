// Adding footage and track folders as sources: the new rows, the one notice,
// and the work that reads them (one scan for footage, one import per track
// folder). Paths are compared by their canonical form, so a folder named
// again through a symbolic link is the same source.

#include "catalog/import/LeftOutLists.h"
#include "footage/FolderLocation.h"
#include "footage/TracksFolderPlan.h"
#include "foundation/AppPaths.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"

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

QCoro::Task<void> scanAfterAdd(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->watchFolders();
    self->enqueue(Job::scan(), ScanAsk::added);
}

QCoro::Task<void> planAndQueue(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> index, SourceRow source,
                               QString folder) {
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

QCoro::Task<void> reloadThenWait(TaskGuard guard, QPointer<AppModel> self, QList<TaskHandle> planned) {
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    self->watchFolders();
    for (const TaskHandle& handle : planned) {
        TaskHandle::Finished finished = handle.finished();
        co_await finished;
    }
}

}  // namespace

SourceRow AppModel::newFolderSource(const QString& prefix, SourceRow::Kind kind, const QString& folder) const {
    SourceRow row;
    row.id = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    row.kind = kind;
    row.path = standardPath(folder);
    row.name = QFileInfo(row.path).fileName();
    if (row.name.isEmpty()) row.name = row.path;
    // A folder whose record cannot be made is still added; it is then found
    // by its path alone.
    row.bookmark = FolderWalker::folderRecord(row.path);
    row.addedAt = index() ? index()->now() : scheduler().now();
    return row;
}

QList<SourceRow> AppModel::currentSources() const {
    if (index()) {
        try {
            const std::vector<SourceRow> rows = index()->sources().all();
            return QList<SourceRow>(rows.begin(), rows.end());
        } catch (const std::exception&) {
            // The list as last published is the best known.
        }
    }
    return sources();
}

AppModel::AddStarted AppModel::addFootageFolders(const QStringList& folders) {
    AddStarted started;
    if (!index()) return started;
    // Only footage folders are compared, and only those there before this
    // call: two nested folders chosen together are both added.
    QList<std::pair<QString, SourceRow>> before;
    for (const SourceRow& source : currentSources())
        if (source.kind == SourceRow::Kind::videoFolder) before.append({AppPaths::canonicalPath(source.path), source});
    QSet<QString> addedNow;
    for (const QString& chosen : folders) {
        const QString key = AppPaths::canonicalPath(standardPath(chosen));
        // The same folder named twice in one call is one source.
        if (addedNow.contains(key)) continue;
        if (std::any_of(before.cbegin(), before.cend(), [&](const auto& known) { return known.first == key; })) continue;
        const auto outer = std::find_if(before.cbegin(), before.cend(), [&](const auto& known) {
            return key.startsWith(known.first.endsWith(u'/') ? known.first : known.first + u'/');
        });
        if (outer != before.cend()) {
            const QString name = QFileInfo(standardPath(chosen)).fileName();
            notice.set(Notice::info(name + QStringLiteral(" is already read as part of ") + outer->second.name +
                                    QStringLiteral(".")));
            continue;
        }
        SourceRow row = newFolderSource(QStringLiteral("v-"), SourceRow::Kind::videoFolder, chosen);
        row.mastersOnly = true;
        try {
            index()->sources().saveSource(row);
        } catch (const std::exception& failure) {
            noteWriteFailure(WriteFailureKind::add(row.name), failure);
            continue;
        }
        addedNow.insert(key);
        started.sources << row;
    }
    if (started.sources.isEmpty()) return started;
    notice.set(Notice::info(started.sources.size() == 1
                                ? QStringLiteral("Added ") + started.sources.first().name + QStringLiteral(". Reading it now.")
                                : QStringLiteral("Added ") + QString::number(started.sources.size()) +
                                      QStringLiteral(" folders. Reading them now.")));
    started.queued =
        spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) { return scanAfterAdd(std::move(guard), self); });
    return started;
}

AppModel::AddStarted AppModel::addTrackFolders(const QStringList& folders, bool mastersOnly) {
    AddStarted started;
    if (!index()) return started;
    const QList<SourceRow> known = currentSources();
    QList<TaskHandle> planned;
    for (const QString& chosen : folders) {
        const QString key = AppPaths::canonicalPath(standardPath(chosen));
        const auto same = std::find_if(known.cbegin(), known.cend(), [&](const SourceRow& source) {
            return source.kind == SourceRow::Kind::trackFolder && AppPaths::canonicalPath(source.path) == key;
        });
        const auto again = std::find_if(started.sources.cbegin(), started.sources.cend(),
                                        [&](const SourceRow& source) { return AppPaths::canonicalPath(source.path) == key; });
        if (again != started.sources.cend()) continue;
        SourceRow row;
        if (same != known.cend()) {
            // Its stored name, record and masters rule stay. A source made for
            // single files becomes the whole folder's: otherwise the folder's
            // later files would never be looked at.
            row = *same;
            if (!row.enabled) {
                row.enabled = true;
                try {
                    index()->sources().saveSource(row);
                } catch (const std::exception& failure) {
                    noteWriteFailure(WriteFailureKind::add(row.name), failure);
                    continue;
                }
            }
        } else {
            row = newFolderSource(QStringLiteral("t-"), SourceRow::Kind::trackFolder, chosen);
            row.mastersOnly = mastersOnly;
            try {
                index()->sources().saveSource(row);
            } catch (const std::exception& failure) {
                noteWriteFailure(WriteFailureKind::add(row.name), failure);
                continue;
            }
        }
        started.sources << row;
        planned << spawnMain(this, [self = QPointer<AppModel>(this), opened = index(), row, folder = standardPath(chosen)](
                                       TaskGuard guard) { return planAndQueue(std::move(guard), self, opened, row, folder); });
    }
    started.queued = spawnMain(this, [self = QPointer<AppModel>(this), planned](TaskGuard guard) {
        return reloadThenWait(std::move(guard), self, planned);
    });
    return started;
}

bool AppModel::isBroadFolder(const QString& path) {
    const QString key = AppPaths::canonicalPath(standardPath(path));
    QStringList homes{QDir::homePath()};
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) homes << QString::fromLocal8Bit(user->pw_dir);
    for (const QString& home : homes)
        if (key == AppPaths::canonicalPath(home)) return true;
    if (key == QStringLiteral("/")) return true;
    // Where drives are mounted, and each drive's top folder: /mnt/DRIVE,
    // /media/DRIVE, /media/USER/DRIVE (this user's), /run/media/USER/DRIVE.
    const QStringList parts = key.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    if (parts.first() == QStringLiteral("mnt")) return parts.size() <= 2;
    const passwd* user = getpwuid(getuid());
    const QString userName = user && user->pw_name ? QString::fromLocal8Bit(user->pw_name) : QString();
    if (parts.first() == QStringLiteral("media"))
        return parts.size() <= 2 || (parts.size() == 3 && parts[1] == userName);
    if (parts.size() >= 2 && parts[0] == QStringLiteral("run") && parts[1] == QStringLiteral("media")) return parts.size() <= 4;
    return false;
}

std::optional<QString> AppModel::firstBroadFolder(const QStringList& folders) {
    for (const QString& folder : folders)
        if (isBroadFolder(folder)) return folder;
    return std::nullopt;
}

}  // namespace sonark
