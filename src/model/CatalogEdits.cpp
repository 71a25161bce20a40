// The user's edits of the catalog: single files added, tracks switched off
// and on, their artist and release set, tracks removed. Each edit writes
// through named index operations, reloads afterwards, and says what went
// wrong in one problem notice.

#include "catalog/import/LeftOutLists.h"
#include "foundation/AppPaths.h"
#include "foundation/Wording.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "core/Text.h"
#include "model/AppModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace sonark {

namespace {

QCoro::Task<void> reloadAfterEdit(TaskGuard guard, QPointer<AppModel> self, bool rematch) {
    QCoro::Task<void> reloading = self->reload();
    co_await guard(std::move(reloading));
    // Videos read before are matched against the tracks taken back.
    if (rematch) self->enqueue(Job::rematch(false));
}

QStringList sortedUnion(QStringList list, const QStringList& more) {
    list << more;
    list.sort();
    list.removeDuplicates();
    return list;
}

}  // namespace

AppModel::AddStarted AppModel::addTrackFiles(const QStringList& files) {
    AddStarted started;
    if (!index()) return started;
    const QList<SourceRow> known = currentSources();
    for (const auto& [folder, chosen] : filesByFolder(files)) {
        const QString key = AppPaths::canonicalPath(folder);
        const auto same = std::find_if(known.cbegin(), known.cend(), [&](const SourceRow& source) {
            return source.kind == SourceRow::Kind::trackFolder && AppPaths::canonicalPath(source.path) == key;
        });
        // A folder no track source covers gets one of its own that is not
        // walked as a whole: only the files asked for are its tracks.
        SourceRow row = same != known.cend() ? *same : newFolderSource(QStringLiteral("t-"), SourceRow::Kind::trackFolder, folder);
        if (same == known.cend()) row.enabled = false;
        if (!saveAddedSource(row, chosen.size() == 1 ? QFileInfo(chosen.first()).fileName() : QStringLiteral("those tracks")))
            continue;
        QStringList names;
        for (const QString& file : chosen) names << QFileInfo(file).fileName();
        try {
            if (row.enabled) {
                QSet<QString> anyway = CatalogImporter::addAnywayPaths(row.id, *index());
                for (const QString& name : names) anyway.insert(name);
                CatalogImporter::saveAddAnyway(row.id, anyway, *index());
            } else {
                CatalogImporter::saveAsked(row.id, sortedUnion(CatalogImporter::loadAsked(row.id, *index()), names),
                                           *index());
            }
        } catch (const std::exception&) {
            // The files are imported all the same; only the folder's later
            // looks will not know they were asked for.
        }
        auto request = std::make_shared<ImportRequest>();
        request->source = row;
        for (const QString& file : chosen) {
            CatalogImporter::Candidate candidate;
            candidate.url = QFileInfo(file).absoluteFilePath();
            candidate.relPath = QFileInfo(file).fileName();
            const QFileInfo info(file);
            candidate.size = info.exists() ? info.size() : 0;
            request->plan.files << candidate;
        }
        enqueue(Job::importTracks(std::move(request)));
        started.sources << row;
    }
    return started;
}

std::optional<TaskHandle> AppModel::switchTracks(const QStringList& trackIDs, bool on) {
    if (!index()) return std::nullopt;
    for (const QString& id : trackIDs) {
        try {
            if (on)
                index()->tracks().switchOn(id);
            else
                index()->tracks().switchOff(id);
        } catch (const std::exception& failure) {
            // The tracks switched before stay switched; the reload after the
            // next edit shows them.
            noteWriteFailure(WriteFailureKind::tracks(), failure);
            return std::nullopt;
        }
    }
    return spawnMain(this, [self = QPointer<AppModel>(this), on](TaskGuard guard) {
        return reloadAfterEdit(std::move(guard), self, on);
    });
}

std::optional<TaskHandle> AppModel::renameTracks(const QStringList& trackIDs, const std::optional<QString>& artist,
                                                 const std::optional<QString>& release) {
    if (!index()) return std::nullopt;
    try {
        index()->tracks().setTrackNames(trackIDs, artist, release);
    } catch (const std::exception& failure) {
        noteWriteFailure(WriteFailureKind::names(), failure);
        return std::nullopt;
    }
    // A typed release name files the tracks under that release; its decision
    // reloads when written.
    if (release && !text::trimmed(*release).isEmpty()) {
        const QStringList ids = trackIDs;
        if (std::optional<TaskHandle> refiling = refileUnderReleaseName(QSet<QString>(ids.begin(), ids.end()), *release))
            return refiling;
    }
    return spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) {
        return reloadAfterEdit(std::move(guard), self, false);
    });
}

QString AppModel::removedTracksText(qint64 count) {
    return QStringLiteral("Removed ") + Wording::counted(count, QStringLiteral("track")) +
           QStringLiteral(" from the catalog. The masters were not touched.");
}

std::optional<TaskHandle> AppModel::removeTracks(const QStringList& trackIDs) {
    if (!index()) return std::nullopt;
    QStringList copies;
    try {
        copies = index()->tracks().deleteTracks(trackIDs);
    } catch (const std::exception& failure) {
        noteWriteFailure(WriteFailureKind::remove(Wording::counted(trackIDs.size(), QStringLiteral("track"))), failure);
        return std::nullopt;
    }
    // Only the catalog's own copies go; the label's masters stay where they are.
    deleteTrackCopies(copies);
    notice.set(Notice::info(removedTracksText(trackIDs.size())));
    return spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) {
        return reloadAfterEdit(std::move(guard), self, false);
    });
}

}  // namespace sonark
