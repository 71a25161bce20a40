// The model's side of adding tracks: looks at tracks folders, queues their new
// files, keeps the counts of files not added, adds files anyway, resumes at
// start-up and puts the Stop command's question.

#include "catalog/import/LeftOutLists.h"
#include "footage/FolderLocation.h"
#include "footage/TracksFolderPlan.h"
#include "foundation/Wording.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace sonark {

namespace {

// Takes the folders strictly one after another: the next look starts only when the previous
// addNewTracks has finished, so no two folders are looked at and queued at once. The list is held
// by value, because tracksNotAdded, from which it was picked, loses entries along the way.
QCoro::Task<void> addEachWaiting(TaskGuard guard, QPointer<AppModel> self, QList<SourceRow> waiting) {
    for (const SourceRow& source : waiting) {
        if (!self) co_return;
        QCoro::Task<qint64> adding = self->addNewTracks(guard, source);
        co_await guard(std::move(adding));
    }
}

QCoro::Task<void> resumeOf(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> resuming = self->resumeTrackImports(guard);
    co_await guard(std::move(resuming));
}

// Stops the work only on a yes, and only if the model still exists by then: the question can stay
// open for any length of time.
QCoro::Task<void> askThenStop(TaskGuard guard, QPointer<AppModel> self, AppModel::StopQuestion question) {
    QCoro::Task<bool> asking = self->askStop(std::move(question));
    const bool stop = co_await guard(std::move(asking));
    if (stop && self) self->stopWork();
}

// A candidate for an asked file of a folder that is not walked; none unless
// it is a regular file inside the folder.
std::optional<CatalogImporter::Candidate> askedCandidate(const QString& root, const QString& relPath) {
    const std::optional<QString> path = CatalogImporter::fileInFolder(root, relPath);
    if (!path) return std::nullopt;
    const QFileInfo info(*path);
    // A file deleted or replaced by a folder since it was asked for gives no candidate, so the
    // rest of the asked files still go through.
    if (!info.exists() || !info.isFile()) return std::nullopt;
    CatalogImporter::Candidate candidate;
    candidate.url = *path;
    candidate.relPath = relPath;
    candidate.size = info.size();
    // Seconds with their fraction: 1500 ms becomes 1.5. Dividing by 1000 as an integer would drop
    // the milliseconds. A file without a readable time gets 0.
    candidate.mtime = info.lastModified().isValid() ? info.lastModified().toMSecsSinceEpoch() / 1000.0 : 0;
    return candidate;
}

// Remembers the files as added anyway (off the main thread, on the model's
// write lane), then queues their import.
QCoro::Task<void> addAnywayBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> opened,
                                QList<CatalogImporter::LeftOut> kept, SourceRow source) {
    // Reading the stored set, adding the new paths and saving the result belong together in one
    // step on the lane; a save slipping in between could be lost. Paths already in the set are not
    // doubled. The result is reversed from the usual: no value means saved, a text is the reason
    // it failed.
    QFuture<std::optional<QString>> saving = offMain(AppModel::writeLane(), [opened, kept, id = source.id]() -> std::optional<QString> {
        try {
            QSet<QString> anyway = CatalogImporter::addAnywayPaths(id, *opened);
            for (const CatalogImporter::LeftOut& file : kept) anyway.insert(file.relPath);
            CatalogImporter::saveAddAnyway(id, anyway, *opened);
            return std::nullopt;
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    });
    const std::optional<QString> refused = co_await guard(std::move(saving));
    // A refused save ends here with nothing queued. The stored set must come first, because later
    // looks at the folder hand it to the plan.
    if (refused) {
        writeField(self->notice).set(Notice::problem(AppModel::addAnywayRefusedText(kept, *refused)));
        co_return;
    }
    auto request = std::make_shared<ImportRequest>();
    request->source = source;
    // Size and time are taken from the left-out record, not read from the disk again. Only the
    // files are filled in: no folder was walked here, so the plan's skipped and walked parts stay
    // as they start.
    for (const CatalogImporter::LeftOut& file : kept) {
        CatalogImporter::Candidate candidate;
        candidate.url = QDir(source.path).filePath(file.relPath);
        candidate.relPath = file.relPath;
        candidate.size = file.size;
        candidate.mtime = file.mtime;
        candidate.anyway = true;
        request->plan.files << candidate;
    }
    // Journalled before the job is queued, since the move below empties the request pointer.
    self->services().journal(QString::fromLatin1("catalog.addAnyway"),
                             {{QString::fromLatin1("files"), qint64(request->plan.files.size())}});
    self->enqueue(Job::importTracks(std::move(request)));
}

}  // namespace

// Does the index and disk work for addNewTracks and countTracksNotAdded, which both run it off the
// main thread. No value means the folder could not be looked at, which differs from a look with
// nothing fresh: the callers then leave their counts alone.
std::optional<AppModel::TracksLook> AppModel::lookAtTracks(const SourceRow& source, Index& index) {
    // A renewed record is not stored here: the listing before a scan does that.
    const std::optional<FolderWalker::Resolved> resolved = FolderWalker::resolveBookmark(source);
    if (!resolved) return std::nullopt;
    const QDir folder(resolved->path);
    if (!folder.exists() || !folder.isReadable()) return std::nullopt;
    const QList<CatalogImporter::LeftOut> stored = CatalogImporter::loadLeftOut(source.id, index);
    const CatalogImporter::KnownTrackFiles known = CatalogImporter::knownTrackFiles(source.id, index);
    TracksLook look;
    // A folder that is switched off is not walked; only the files asked for one by one are
    // considered. It returns before the left-out list is merged, as without a walk nothing is
    // known about the folder's other files.
    if (!source.enabled) {
        for (const QString& relPath : CatalogImporter::loadAsked(source.id, index))
            if (auto candidate = askedCandidate(resolved->path, relPath)) look.plan.files << *candidate;
        look.fresh = CatalogImporter::freshFiles(look.plan.files, known, stored);
        return look;
    }
    const QSet<QString> anyway = CatalogImporter::addAnywayPaths(source.id, index);
    look.plan = CatalogImporter::plan(resolved->path, source.mastersOnly, anyway);
    look.fresh = CatalogImporter::freshFiles(look.plan.files, known, stored);
    // With fresh files the left-out list is not saved here: addNewTracks passes the skipped and
    // walked parts on with the import request. The merge below serves looks that lead to no
    // import.
    if (!look.fresh.isEmpty()) return look;
    const QList<CatalogImporter::LeftOut> merged =
        CatalogImporter::mergeLeftOut(stored, look.plan.skipped, look.plan.walked, {}, {});
    // An unchanged list is neither written nor reported as changed, which spares the callers a
    // reload.
    if (merged != stored) {
        try {
            CatalogImporter::saveLeftOut(source.id, merged, index);
        } catch (const std::exception&) {
            // The list is worked out again at the next look.
        }
        look.changed = true;
    }
    return look;
}

// Returns how many files were queued; 0 covers no index, a folder that could not be looked at and
// nothing new. resumeTrackImports adds these numbers up for its notice.
QCoro::Task<qint64> AppModel::addNewTracks(TaskGuard guard, SourceRow source) {
    std::shared_ptr<Index> opened = index();
    if (!opened) co_return 0;
    QFuture<std::optional<TracksLook>> looking = offMain([opened, source] { return lookAtTracks(source, *opened); });
    const std::optional<TracksLook> look = co_await guard(std::move(looking));
    if (!look) co_return 0;
    if (look->changed) {
        QCoro::Task<void> reloading = reload();
        co_await guard(std::move(reloading));
    }
    // The waiting count goes because its files are queued below, or turned out not to be fresh any
    // more.
    if (tracksNotAdded().contains(source.id))
        tracksNotAdded.modify([&](ById<qint64>& counts) { counts.erase(source.id); });
    if (look->fresh.isEmpty()) co_return 0;
    auto request = std::make_shared<ImportRequest>();
    request->source = source;
    request->plan.files = look->fresh;
    request->plan.skipped = look->plan.skipped;
    request->plan.walked = look->plan.walked;
    enqueue(Job::importTracks(std::move(request)));
    co_return look->fresh.size();
}

// Takes the same look as addNewTracks but queues nothing; it only records how many files wait, for
// addAllTracksNotAdded to pick up.
QCoro::Task<void> AppModel::countTracksNotAdded(TaskGuard guard, SourceRow source) {
    std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    QFuture<std::optional<TracksLook>> looking = offMain([opened, source] { return lookAtTracks(source, *opened); });
    const std::optional<TracksLook> look = co_await guard(std::move(looking));
    if (!look) co_return;
    if (look->changed) {
        QCoro::Task<void> reloading = reload();
        co_await guard(std::move(reloading));
    }
    const qint64 n = look->fresh.size();
    // Nothing is awaited between this lookup and its use, so no other main-thread work can change
    // the map under the iterator.
    const auto known = tracksNotAdded().find(source.id);
    // Zero is stored as a missing entry, never as 0, since addAllTracksNotAdded takes the mere
    // presence of a folder as files waiting. With 3 stored, finding 3 changes nothing, 5 replaces
    // it and 0 erases it.
    if (n == 0) {
        if (known != tracksNotAdded().end())
            tracksNotAdded.modify([&](ById<qint64>& counts) { counts.erase(source.id); });
    } else if (known == tracksNotAdded().end() || known->second != n) {
        tracksNotAdded.modify([&](ById<qint64>& counts) { counts[source.id] = n; });
    }
}

QString AppModel::addAnywayRefusedText(const QList<CatalogImporter::LeftOut>& kept, const QString& refused) {
    // A single file is named by the last part of its path: "Demos/a.wav" gives "a.wav".
    const QString what = kept.size() == 1 ? kept.first().relPath.section(u'/', -1) : QStringLiteral("those files");
    return QStringLiteral("Couldn\u2019t add ") + what + QStringLiteral(": Sonark couldn\u2019t save to its index. ") + refused;
}

std::optional<TaskHandle> AppModel::addAnyway(const QList<CatalogImporter::LeftOut>& files, const QString& sourceID) {
    if (!index()) return std::nullopt;
    const std::optional<SourceRow> source = sourceRow(sourceID);
    if (!source) return std::nullopt;
    // Files that are not addable are dropped silently; if none remain, no task starts, so
    // addAnywayBody always has at least one file.
    QList<CatalogImporter::LeftOut> kept;
    for (const CatalogImporter::LeftOut& file : files)
        if (file.addable()) kept << file;
    if (kept.isEmpty()) return std::nullopt;
    // The index is captured now, so the task keeps it alive and writes to the one in use when the
    // user asked.
    return spawnMain(this, [self = QPointer<AppModel>(this), opened = index(), kept, source = *source](TaskGuard guard) {
        return addAnywayBody(std::move(guard), self, opened, kept, source);
    });
}

void AppModel::addAllTracksNotAdded() {
    QList<SourceRow> waiting;
    // The folders are gathered before the task starts, because addNewTracks erases entries from
    // tracksNotAdded as it goes.
    for (const SourceRow& source : sources())
        if (tracksNotAdded().contains(source.id)) waiting << source;
    spawnMain(this, [self = QPointer<AppModel>(this), waiting](TaskGuard guard) {
        return addEachWaiting(std::move(guard), self, waiting);
    });
}

void AppModel::resumeTrackImport() {
    resumeImportTask =
        spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) { return resumeOf(std::move(guard), self); });
}

// Looks at every tracks folder whether or not the last import was cut off; the stored flag only
// decides the wording of the notice and whether it must be cleared. A flag that cannot be read
// counts as not cut off.
QCoro::Task<void> AppModel::resumeTrackImports(TaskGuard guard) {
    std::shared_ptr<Index> opened = index();
    if (!opened) co_return;
    QFuture<bool> reading = offMain([opened] {
        try {
            return opened->meta(QString::fromLatin1("importActive")) == QString::fromLatin1("1");
        } catch (const std::exception&) {
            return false;
        }
    });
    const bool cut = co_await guard(std::move(reading));
    qint64 total = 0;
    QStringList names;
    // A copy, because addNewTracks may reload the model while this loop is suspended.
    const QList<SourceRow> folders = sources();
    for (const SourceRow& source : folders) {
        if (source.kind != SourceRow::Kind::trackFolder) continue;
        QCoro::Task<qint64> adding = addNewTracks(guard, source);
        const qint64 n = co_await guard(std::move(adding));
        if (n < 1) continue;
        total += n;
        names << source.name;
    }
    if (total > 0) {
        services_.journal(QString::fromLatin1("catalog.resume"), {{QString::fromLatin1("files"), total},
                                                                 {QString::fromLatin1("folders"), qint64(names.size())},
                                                                 {QString::fromLatin1("cut"), cut}});
        notice.set(Notice::info(resumeNoticeText(total, names, cut)));
    } else if (cut) {
        // The import was cut off but nothing is left to add, so no job follows from here. Without
        // this write the next start would again read the import as cut off.
        QFuture<void> clearing = writeMetaLater(opened, QString::fromLatin1("importActive"), QString::fromLatin1("0"));
        co_await guard(std::move(clearing));
    }
}

QString AppModel::resumeNoticeText(qint64 count, const QStringList& folderNames, bool cut) {
    if (cut)
        return QStringLiteral("Adding the ") + Wording::counted(count, QStringLiteral("track")) +
               QStringLiteral(" left from last time.");
    // One folder is named, several are not. One file in "Demos" reads "Demos has 1 file that isn’t
    // in the catalog yet. Adding it now."; 12 files in two folders read "Your track folders have
    // 12 files that aren’t in the catalog yet. Adding them now."
    const bool one = folderNames.size() == 1;
    return (one ? folderNames.first() : QStringLiteral("Your track folders")) + (one ? QStringLiteral(" has ") : QStringLiteral(" have ")) +
           (count == 1 ? QStringLiteral("1 file that isn\u2019t")
                       : QLocale().toString(count) + QStringLiteral(" files that aren\u2019t")) +
           QStringLiteral(" in the catalog yet. Adding ") + (count == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" now.");
}

std::optional<AppModel::StopQuestion> AppModel::stopTracksQuestion(const std::optional<WorkUnderWay>& work) {
    if (!work || work->kind != WorkUnderWay::Kind::tracks) return std::nullopt;
    // An unknown count is taken as 0 and a negative one is raised to 0, so the title never shows a
    // number below zero.
    const qint64 left = std::max<qint64>(0, work->count.value_or(0));
    StopQuestion question;
    question.title = left == 1 ? QStringLiteral("Stop adding tracks? 1 is left.")
                               : QStringLiteral("Stop adding tracks? ") + QLocale().toString(left) + QStringLiteral(" are left.");
    question.message = QStringLiteral("The rest are added the next time you open Sonark, or sooner with Add under Needs you on Home.");
    question.keep = QStringLiteral("Keep Adding");
    question.quit = QStringLiteral("Stop");
    return question;
}

void AppModel::stopWithQuestion() {
    std::optional<StopQuestion> question = stopTracksQuestion(workUnderWay());
    // Work other than adding tracks has no question, and without an askStop handler nobody could
    // answer one; both stop at once.
    if (!question || !askStop) {
        stopWork();
        return;
    }
    spawnMain(this, [self = QPointer<AppModel>(this), q = *question](TaskGuard guard) {
        return askThenStop(std::move(guard), self, q);
    });
}

}  // namespace sonark
