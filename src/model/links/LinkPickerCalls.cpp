// The link video picker on the model: opening it over the index, saving a
// changed choice (the index, the running scan, the journal and the notice),
// reading videos that were not chosen on request, and the list of a link's
// videos not chosen.
//
// Every index read and write leaves the main thread; the writes of a save run
// one after another, each its own statement or transaction, and the first
// failure ends the save with the problem notice (the writes before it stay).

#include "core/ReasonTexts.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/IndexQueue.h"
#include "index/IndexRetries.h"
#include "index/IndexWalk.h"
#include "index/LinkFootage.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/IndexUse.h"
#include "model/links/LinkPickerModel.h"
#include "model/links/LinksState.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <map>

namespace sonark {

namespace link_picker_calls {

struct Opened {
    QList<VideoRow> videos;
    LinkPicks picks;
};

// The source's videos that are not missing, ordered for the picker, and its
// stored picks. A failed read of the videos gives none. Blocking.
Opened readOpened(const std::shared_ptr<Index>& index, const QString& sourceID) {
    Opened opened;
    try {
        for (VideoRow& video : index->queue().videos(std::nullopt, sourceID))
            if (video.status != VideoStatus::missing) opened.videos << std::move(video);
    } catch (const std::exception&) {
        opened.videos.clear();
    }
    sortLinkPickerVideos(opened.videos);
    opened.picks = index->walks().linkPickState(sourceID);
    return opened;
}

std::optional<SourceRow> currentLink(const AppModel& model, const QString& id) {
    for (const SourceRow& source : model.sources())
        if (source.id == id && source.kind == SourceRow::Kind::dropboxLink) return source;
    return std::nullopt;
}

std::shared_ptr<LinkPickerModel> makePicker(SourceRow source, Opened opened) {
    // Let go on a later turn: a view may close the sheet from the picker's own signal.
    return std::shared_ptr<LinkPickerModel>(
        new LinkPickerModel(std::move(source), std::move(opened.videos), std::move(opened.picks)),
        [](LinkPickerModel* picker) { picker->deleteLater(); });
}

QCoro::Task<void> open(TaskGuard guard, QPointer<AppModel> model, std::shared_ptr<Index> index, SourceRow source,
                       quint64 ask) {
    QFuture<Opened> reading = offMain([index, id = source.id] { return readOpened(index, id); });
    Opened opened = co_await guard(std::move(reading));
    LinksState& state = model->linksState();
    if (state.pickerAsks != ask || model->index() != index) co_return;
    std::optional<SourceRow> still = currentLink(*model, source.id);
    if (!still) co_return;
    state.setPicker(makePicker(std::move(*still), std::move(opened)));
}

// --- saving ------------------------------------------------------------------------

struct SavePlan {
    QString sourceID;
    QString name;
    qint64 limit = 0;  // as stored: 0 for none
    qint64 limitGB = 0;
    std::vector<IndexWalk::LinkPick> picks;
    QStringList toRead;
    QStringList toSkip;
};

// What the picks store and which videos move. `reading`: the videos the scan
// screen last showed in hand; they finish and stay read.
SavePlan planSave(const LinkPickerModel& picker, const QSet<QString>& reading) {
    SavePlan plan;
    const LinkPicks& picks = picker.picks();
    plan.sourceID = picker.source().id;
    plan.name = picker.source().name;
    plan.limit = std::max<qint64>(picks.skipOverBytes, 0);
    plan.limitGB = plan.limit / 1'000'000'000;
    for (const VideoRow& video : picker.videos()) {
        const auto split = LinkFootage::splitVideoID(video.id);
        if (!split) continue;
        const QString& key = split->second;
        // The choice alone, whatever the status: a video read already keeps
        // its finds whichever way its tick is stored.
        const bool picked = picks.isPicked(key, video.size);
        plan.picks.push_back({key, picked, picks.byHand.contains(key), video.size});
        if (video.status == VideoStatus::pending && !picked && !reading.contains(video.id))
            plan.toSkip << video.id;
        else if (video.status == VideoStatus::skipped && picked && video.reason == ReasonText::notChosen)
            plan.toRead << video.id;
    }
    return plan;
}

// The save's writes in order; the code of the first failure, none when all
// were made. The "linkChosen." time is best effort. Blocking.
std::optional<int> writeSave(const std::shared_ptr<Index>& index, const SavePlan& plan) {
    const double now = index->now();
    try {
        index->links().setSkipOverBytes(plan.sourceID, plan.limit);
        index->walks().setLinkPicks(plan.sourceID, plan.picks, now);
        IndexRetries::retryVideos(*index, plan.toRead);
        index->walks().markNotChosen(plan.toSkip);
    } catch (const std::exception& failure) {
        return writeFailureCode(failure);
    }
    try {
        index->setMeta(QStringLiteral("linkChosen.") + plan.sourceID,
                       QString::number(now, 'g', QLocale::FloatingPointShortest));
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The waiting jobs of the videos, in the queue's order; none when they
// cannot be read. Blocking.
std::vector<ScanJob> waitingJobsOf(const std::shared_ptr<Index>& index, const QStringList& ids) {
    std::vector<ScanJob> jobs;
    try {
        jobs = index->queue().scanJobs(index->now());
    } catch (const std::exception&) {
        return {};
    }
    const QSet<QString> wanted(ids.begin(), ids.end());
    std::erase_if(jobs, [&](const ScanJob& job) { return !wanted.contains(job.videoID); });
    return jobs;
}

void noteRepicked(AppModel& model, qint64 ticked, qint64 unticked, qint64 limitGB, qint64 dropped) {
    if (!model.services().journal) return;
    model.services().journal(QStringLiteral("link.repicked"), {{QStringLiteral("ticked"), ticked},
                                                               {QStringLiteral("unticked"), unticked},
                                                               {QStringLiteral("limitGB"), limitGB},
                                                               {QStringLiteral("dropped"), dropped}});
}

QString readingMoreText(qint64 count, const QString& name) {
    return QStringLiteral("Reading ") + QLocale().toString(count) +
           (count == 1 ? QStringLiteral(" more video from ") : QStringLiteral(" more videos from ")) + name +
           QStringLiteral(".");
}

void showReadingMore(AppModel& model, qint64 count, const QString& name) {
    writeField(model.notice).set(Notice::info(readingMoreText(count, name)));
}

void queueRetry(AppModel& model) { model.enqueue(Job::scan(), ScanAsk::retry); }

// The videos in hand on the scan screen's last progress.
QSet<QString> readingNow(const AppModel& model) {
    QSet<QString> ids;
    for (const ScanProgress::Item& item : model.scanState().progress().items) ids.insert(item.id);
    return ids;
}

QCoro::Task<void> reloadLinks(TaskGuard guard, QPointer<AppModel> model) {
    QCoro::Task<void> reloading = model->reload();
    co_await guard(std::move(reloading));
    syncLinksUI(*model);
}

QCoro::Task<void> save(TaskGuard guard, QPointer<AppModel> model, std::shared_ptr<Index> index, SavePlan plan) {
    QFuture<std::optional<int>> writing =
        offMain(AppModel::writeLane(), [index, plan] { return writeSave(index, plan); });
    const std::optional<int> failed = co_await guard(std::move(writing));
    if (failed) {
        model->noteWriteFailure(WriteFailureKind::queue(), *failed);
        co_return;
    }
    qint64 dropped = 0;
    if (model->engine && !plan.toSkip.isEmpty())
        dropped = qint64(model->engine->remove(QSet<QString>(plan.toSkip.begin(), plan.toSkip.end())).size());
    noteRepicked(*model, plan.toRead.size(), plan.toSkip.size(), plan.limitGB, dropped);
    QCoro::Task<void> reloading = reloadLinks(guard, model);
    co_await std::move(reloading);
    if (plan.toRead.isEmpty()) co_return;
    showReadingMore(*model, plan.toRead.size(), plan.name);
    QFuture<std::vector<ScanJob>> reading = offMain([index, ids = plan.toRead] { return waitingJobsOf(index, ids); });
    const std::vector<ScanJob> jobs = co_await guard(std::move(reading));
    if (model->engine && !jobs.empty() && model->engine->add(jobs)) co_return;
    queueRetry(*model);
}

// --- reading videos not chosen -------------------------------------------------------

// Ticks the videos by hand, one batch of picks per link, then puts them all
// back to be read; the code of the first failure. Blocking.
std::optional<int> writePicked(const std::shared_ptr<Index>& index, const QList<VideoRow>& videos) {
    std::map<QString, std::vector<IndexWalk::LinkPick>> bySource;
    QStringList ids;
    for (const VideoRow& video : videos) {
        ids << video.id;
        if (const auto split = LinkFootage::splitVideoID(video.id))
            bySource[video.sourceID].push_back({split->second, true, true, video.size});
    }
    try {
        const double now = index->now();
        for (const auto& [sourceID, picks] : bySource) index->walks().setLinkPicks(sourceID, picks, now);
        IndexRetries::retryVideos(*index, ids);
    } catch (const std::exception& failure) {
        return writeFailureCode(failure);
    }
    return std::nullopt;
}

QCoro::Task<void> pick(TaskGuard guard, QPointer<AppModel> model, std::shared_ptr<Index> index, QList<VideoRow> videos) {
    QFuture<std::optional<int>> writing = offMain(AppModel::writeLane(), [index, videos] { return writePicked(index, videos); });
    const std::optional<int> failed = co_await guard(std::move(writing));
    if (failed) {
        model->noteWriteFailure(WriteFailureKind::queue(), *failed);
        co_return;
    }
    noteRepicked(*model, videos.size(), 0, 0, 0);
    QCoro::Task<void> reloading = reloadLinks(guard, model);
    co_await std::move(reloading);
    queueRetry(*model);
}

}  // namespace link_picker_calls

TaskHandle AppModel::openLinkPicker(const SourceRow& source) {
    const std::shared_ptr<Index> opened = index();
    if (!opened || source.kind != SourceRow::Kind::dropboxLink) return {};
    const quint64 ask = ++linksState().pickerAsks;
    return spawnMain(this, [self = QPointer<AppModel>(this), opened, source, ask](TaskGuard guard) {
        return link_picker_calls::open(std::move(guard), self, opened, source, ask);
    });
}

void AppModel::closeLinkPicker() {
    // An opening still reading shows nothing either.
    ++linksState().pickerAsks;
    linksState().setPicker(nullptr);
}

TaskHandle AppModel::saveLinkPicker(std::shared_ptr<LinkPickerModel> picker) {
    const std::shared_ptr<Index> opened = index();
    if (!opened || !picker || !picker->hasChanges()) return {};
    link_picker_calls::SavePlan plan = link_picker_calls::planSave(*picker, link_picker_calls::readingNow(*this));
    return spawnMain(this, [self = QPointer<AppModel>(this), opened, plan = std::move(plan)](TaskGuard guard) {
        return link_picker_calls::save(std::move(guard), self, opened, plan);
    });
}

TaskHandle AppModel::pickLinkVideos(QStringList ids) {
    const std::shared_ptr<Index> opened = index();
    if (!opened) return {};
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<VideoRow> taken;
    for (const VideoRow& video : skippedVideos())
        if (wanted.contains(video.id) && video.reason == ReasonText::notChosen) taken << video;
    if (taken.isEmpty()) return {};
    return spawnMain(this, [self = QPointer<AppModel>(this), opened, taken](TaskGuard guard) {
        return link_picker_calls::pick(std::move(guard), self, opened, taken);
    });
}

QList<VideoRow> AppModel::notChosenVideos(const QString& sourceID) const {
    QList<VideoRow> found;
    for (const VideoRow& video : skippedVideos())
        if (video.sourceID == sourceID && video.reason == ReasonText::notChosen) found << video;
    return found;
}

}  // namespace sonark
