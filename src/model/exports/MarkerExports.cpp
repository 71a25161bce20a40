// The model's side of the editor marker export: the finds of a scope with
// their notes, release lines and the facts of their video files, gathered
// for MarkerExport::collect. The files are read off the main thread, each
// once; the writing belongs to the caller.

#include "index/Index.h"
#include "index/IndexTags.h"
#include "index/LocalFiles.h"
#include "model/AppModel.h"

#include <QSet>

namespace sonark {

namespace {

// The facts of each distinct playable file of the finds, in first-seen
// order, and the progress of reading them; stops before the next file once
// `stop` is requested and still ends with (all, all).
QHash<QString, MarkerExport::Facts> readFacts(const QList<Clip>& finds, const AppModel::MarkerFactsReader& reader,
                                              const std::function<void(qint64, qint64)>& progress,
                                              const std::stop_token& stop) {
    QStringList paths;
    QSet<QString> seen;
    for (const Clip& find : finds) {
        if (stop.stop_requested()) break;
        const std::optional<QString> path = playableFile(find);
        if (!path || seen.contains(*path)) continue;
        seen.insert(*path);
        paths << *path;
    }
    const qint64 total = paths.size();
    QHash<QString, MarkerExport::Facts> facts;
    for (qint64 i = 0; i < total; ++i) {
        if (stop.stop_requested()) break;
        if (progress) progress(i, total);
        if (!reader) continue;
        if (const std::optional<MarkerExport::Facts> read = reader(paths[i])) facts.insert(paths[i], *read);
    }
    if (progress) progress(total, total);
    return facts;
}

}  // namespace

QCoro::Task<QHash<QString, FindNotes>> AppModel::findNotes(QList<Clip> finds) {
    const std::shared_ptr<Index> library = index();
    if (finds.isEmpty() || !library) co_return QHash<QString, FindNotes>{};
    QFuture<QHash<QString, FindNotes>> reading = offMain([library, finds = std::vector<Clip>(finds.begin(), finds.end())] {
        return findNotesFrom(library->tags().findNotes(finds));
    });
    co_return co_await reading;
}

QCoro::Task<MarkerExport::Collected> AppModel::exportMarkers(ExportScope scope, bool onlyYes, MarkerFactsReader reader,
                                                             std::function<void(qint64, qint64)> progress,
                                                             std::stop_token stop) {
    const QList<SongGroup> songs = clipsInScope(scope, onlyYes);
    QCoro::Task<MarkerExport::Collected> collecting =
        markersOf(songs, scopeTitle(scope, songs), std::move(reader), std::move(progress), std::move(stop));
    co_return co_await std::move(collecting);
}

QCoro::Task<MarkerExport::Collected> AppModel::markersOf(QList<SongGroup> songs, QString title,
                                                         MarkerFactsReader reader,
                                                         std::function<void(qint64, qint64)> progress,
                                                         std::stop_token stop) {
    const QPointer<AppModel> self(this);
    const QString event = QStringLiteral("Sonark - ") + title;
    QList<Clip> finds;
    for (const SongGroup& song : songs)
        for (const Clip& find : song.clips) finds.append(find);

    QHash<QString, QString> releaseLines;
    for (const Clip& find : finds) {
        const std::optional<ReleaseGroup> release = releaseOfClip(find);
        releaseLines.insert(find.id(), release ? release->title() : QString());
    }

    QCoro::Task<QHash<QString, FindNotes>> loading = findNotes(finds);
    const QHash<QString, FindNotes> notes = co_await std::move(loading);
    if (!self) co_return MarkerExport::Collected{event, {}};

    QFuture<QHash<QString, MarkerExport::Facts>> reading =
        offMain([finds, reader = std::move(reader), progress = std::move(progress), stop = std::move(stop)] {
            return readFacts(finds, reader, progress, stop);
        });
    const QHash<QString, MarkerExport::Facts> facts = co_await reading;
    co_return MarkerExport::collect(event, songs, notes, facts, releaseLines);
}

}  // namespace sonark
