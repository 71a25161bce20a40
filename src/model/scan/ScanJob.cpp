// One scan, as the job runner runs it: the listing, the catalog snapshot, the
// engine's run with its progress poll, and the report (the end message, the
// last-scan line, the journal, and the work that follows). Everything slow
// runs off the main thread; the model is touched only between awaits.

#include "core/Confidence.h"
#include "foundation/SettingsStore.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexTracks.h"
#include "index/RunChores.h"
#include "model/AppModel.h"
#include "model/HandOff.h"
#include "model/IndexUse.h"
#include "model/links/LinkChecks.h"
#include "model/links/LinkJobs.h"
#include "model/scan/ListingPass.h"
#include "model/playback/QuickKeysHook.h"
#include "results/DisplayTexts.h"
#include "results/HomeCards.h"

#include <QLocale>

namespace sonark {

namespace {

// The kinds a person cannot act on by scanning again, counted apart from the
// plain "skipped" of the line.
bool waitsElsewhere(SkipGroup::Kind kind) {
    return kind == SkipGroup::Kind::iCloudPhotos || kind == SkipGroup::Kind::onlineOnly ||
           kind == SkipGroup::Kind::dropboxNotConnected;
}

// Fields other than the phase and message keep their defaults, so counts of an earlier scan do not
// linger on the screen.
ScanProgress freshProgress(ScanProgress::Phase phase, QString message) {
    ScanProgress progress;
    progress.phase = phase;
    progress.message = std::move(message);
    return progress;
}

// Index writes of the job's bookkeeping; a failure is ignored (a later start
// reads the old value, which costs a resume or the last line, nothing more).
void noteInMeta(Index& index, const QString& key, const QString& value) {
    try {
        index.setMeta(key, value);
    } catch (const std::exception&) {
    }
}

using CatalogPtr = std::shared_ptr<const CatalogSnapshot>;

// What the job knows between its steps.
struct ScanRunState {
    // Shared, because the pool tasks below each copy the pointer and may outlast this state.
    std::shared_ptr<Index> index;
    ListingOutcome listed;
    CatalogPtr catalog;
    std::shared_ptr<ScanRunPort> engine;
    // The index's clock just before the engine is made. Videos and clips stamped at or after it
    // count as this run's.
    double startedAt = 0;
};

// The guard and pointer are parameters, so the coroutine's frame holds its own copies. A coroutine
// lambda would read its captures from the lambda object, which can be gone after the first
// suspension.
QCoro::Task<void> pollScanOf(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> polling = self->pollScanProgress(guard);
    co_await std::move(polling);
}

// The epoch check of the no-work road: a re-match when videos are behind
// the catalog.
QCoro::Task<void> rematchIfDue(QPointer<AppModel> self, std::shared_ptr<Index> index) {
    // The check runs on the pool with its own hold on the index; the model may disappear
    // meanwhile, so self is tested before the enqueue.
    QFuture<bool> checking = offMain([index] { return RunChores::rematchDue(*index); });
    const bool due = co_await checking;
    if (due && self) self->enqueue(Job::rematch(false));
}

// The hand-off's call, once the Dropbox listing is done: the due videos
// join the running scan.
QCoro::Task<void> refreshAfterListing(TaskGuard guard, AppModel* model, std::map<QString, bool> listings,
                                      std::map<QString, WalkedListing> changes, QList<SourceRow> sources,
                                      std::shared_ptr<ScanEnginePort> engine, qint64 stopCount) {
    QCoro::Task<bool> refreshing =
        model->refreshSources(std::move(listings), std::move(changes), std::move(sources), std::move(engine), stopCount);
    co_await guard(std::move(refreshing));
}

// The link walks' hand-off, once they are done: the ready link videos join
// the running scan.
QCoro::Task<void> noteLinksAfterWalks(QPointer<AppModel> self, LinkWalks walks, std::shared_ptr<ScanEnginePort> engine,
                                      qint64 stopCount) {
    QCoro::Task<bool> noting = noteLinkOutcome(std::move(self), std::move(walks), std::move(engine), stopCount);
    co_await std::move(noting);
}

}  // namespace

// MARK: the job

QCoro::Task<void> AppModel::runScanJob(TaskGuard guard) {
    // A wait through the guard can end in TaskEnded, which unwinds the job. The bare awaits from
    // the engine's run onward have no such exit, so each is followed by a check of self before the
    // model is touched again.
    const QPointer<AppModel> self(this);
    ScanRunState run;
    run.index = index();
    if (!run.index) co_return;

    // Raised before the options are built, so the number they carry already includes this scan.
    // Scans that find nothing to read count too.
    scansSinceLaunch.set(scansSinceLaunch() + 1);
    lastHandled.clear();
    setScanProgress(freshProgress(ScanProgress::Phase::listing, QString::fromUtf8("Looking for new and changed videos")));
    // Links paused for today that are under their ceiling again are read.
    QCoro::Task<void> unpausing = notePausedLinks(self);
    // Awaited before the sources are read below, so the ask is built from the links' state after
    // this step.
    co_await guard(std::move(unpausing));

    ListingAsk ask;
    // Filled in the same loop as the ask, so it names exactly the sources this listing covers:
    // enabled ones that are not track folders.
    listedAtStart.clear();
    for (const SourceRow& source : sources()) {
        if (!source.enabled || source.kind == SourceRow::Kind::trackFolder) continue;
        ask.footage << source;
        listedAtStart.insert(source.id);
    }
    // These three are requests for one scan. Each is taken and reset in one step, before the next
    // await, so a request made while this scan runs is kept for the following one instead of being
    // wiped.
    ask.carry = std::exchange(carryHandled, {});
    ask.persons = std::exchange(personsScan, false);
    const std::optional<ScanAsk> why = std::exchange(queuedScanWhy, std::nullopt);
    // This scan takes the place of the planned comeback. A new one is planned on the road without
    // jobs and again at the end of a full run.
    if (backoffTask) backoffTask->cancel();
    backoffTask.reset();
    comeback.set({});

    QCoro::Task<ListingOutcome> listing = listBeforeScan(ask);
    run.listed = co_await guard(std::move(listing));
    // Overwritten by every listing, so a refusal from an earlier scan does not show up in this
    // one's report.
    refusedWalkStore = run.listed.walkRefused;

    // Without jobs no engine is made, so this road waits for the background listings itself and
    // passes nullptr where the other road passes the running engine.
    if (run.listed.jobs.empty()) {
        // Nothing to read: plan the comeback, and say so once the background
        // listings could not queue a scan.
        scheduleComeback(false, true, 60);
        if (run.listed.dropboxListing || run.listed.linkListing)
            setScanProgress(freshProgress(ScanProgress::Phase::listing,
                                          run.listed.dropboxListing ? QString::fromUtf8("Listing your Dropbox")
                                                                    : QString::fromUtf8("Looking through your links")));
        // Becomes true when either the Dropbox listing or the link walks led to a queued scan; the
        // closing message is then left to that scan.
        bool queued = false;
        if (run.listed.dropboxListed) {
            QFuture<std::map<QString, bool>> listed = *run.listed.dropboxListed;
            std::map<QString, bool> listings = co_await guard(std::move(listed));
            QCoro::Task<bool> refreshing = refreshSources(std::move(listings), run.listed.walked,
                                                          run.listed.dropboxSources, nullptr, run.listed.stopCount);
            queued = co_await guard(std::move(refreshing));
        }
        if (run.listed.linkWalks) {
            QFuture<LinkWalks> walking = run.listed.linkWalks->walks;
            LinkWalks walks = co_await guard(std::move(walking));
            QCoro::Task<bool> noting = noteLinkOutcome(self, std::move(walks), nullptr, run.listed.stopCount);
            // The await stands left of the || on purpose: with queued first, a true value from the
            // Dropbox listing would short-circuit and the link outcome would never be awaited.
            queued = co_await guard(std::move(noting)) || queued;
            // What the walks asked of the links is stored now.
            QFuture<void> flushing = offMain([links = services_.links] { links->flushTraffic(); });
            co_await guard(std::move(flushing));
        }
        // The progress stays at the listing until the queued scan starts.
        if (queued) co_return;
        // Tests whether a code is present, not its value, so a stored code of 0 would still count
        // as a refusal.
        if (refusedWalkStore) {
            // What the listing found could not be stored: nothing new is not
            // the truth, and the videos are listed again by the next scan.
            const QString text = scanWriteStopText(*refusedWalkStore);
            setScanProgress(freshProgress(ScanProgress::Phase::done, QString::fromUtf8("Stopped: ") + text));
            notice.set(Notice::problem(text));
        } else {
            setScanProgress(freshProgress(ScanProgress::Phase::done, nothingNewLine(notRead())));
        }
        // Tracks may have changed although no video did, so a due re-match is still queued here.
        QCoro::Task<void> checking = rematchIfDue(self, run.index);
        co_await guard(std::move(checking));
        co_return;
    }

    // Built off the main thread as a shared constant, so the engine's thread can read it while
    // this job keeps it for the epoch comparison at the end.
    QFuture<CatalogPtr> building = offMain([index = run.index] {
        return std::make_shared<const CatalogSnapshot>(buildCatalogSnapshot(*index));
    });
    std::optional<QString> buildError;
    try {
        run.catalog = co_await guard(std::move(building));
    } catch (const TaskEnded&) {
        // Caught ahead of the general handler and passed on, so the end of the task is not shown
        // as a failure to build the catalog.
        throw;
    } catch (const std::exception& error) {
        buildError = failureText(error);
    }
    // Leaving here is early enough that scanActive has not been written and no engine is set, so
    // neither has to be put back.
    if (buildError) {
        setScanProgress(freshProgress(ScanProgress::Phase::done, QString::fromUtf8("Can't build the catalog: ") + *buildError));
        co_return;
    }

    // The mark is set before the engine starts and goes back to 0 only after a run that was not
    // stopped early. If the app ends in between, the 1 stays behind and tells a later start that a
    // scan was unfinished.
    QFuture<void> marking = offMain([index = run.index] {
        noteInMeta(*index, QString::fromLatin1("scanActive"), QString::fromLatin1("1"));
    });
    co_await guard(std::move(marking));
    run.startedAt = run.index->now();
    const ScanEngine::Options options =
        scanOptions(*services_.settings, services_.performanceCores(), scansSinceLaunch(), why);
    // A factory set on the model takes precedence; otherwise the real engine is built with the
    // shared services.
    const ScanEngineFactory make =
        scanEngines ? scanEngines
                    : ScanEngineRun::factory(exactCopiesRecording(services_.quickKeyGate), services_.remoteTraffic,
                                             services_.footage);
    run.engine = make(run.index, options);
    // From here until the engine is cleared, the scan button pauses or resumes this run instead of
    // asking for another.
    setEngine(run.engine);
    const TaskHandle poll = spawnMain(this, [self](TaskGuard g) { return pollScanOf(std::move(g), self); });
    // The videos the Dropbox listing and the link walks find join this scan.
    if (run.listed.dropboxListed)
        handOff<std::map<QString, bool>>(
            this, *run.listed.dropboxListed,
            [changes = run.listed.walked, sources = run.listed.dropboxSources,
             engine = std::shared_ptr<ScanEnginePort>(run.engine),
             stopCount = run.listed.stopCount](AppModel& model, std::map<QString, bool> listings) {
                // The engine is held by its own shared pointer rather than looked up on the model,
                // so a listing that finishes late still refers to the run it was started for, even
                // after the model has let go of it.
                spawnMain(&model, [self = &model, listings = std::move(listings), changes, sources, engine,
                                   stopCount](TaskGuard guard) {
                    return refreshAfterListing(std::move(guard), self, listings, changes, sources, engine, stopCount);
                });
            });
    if (run.listed.linkWalks)
        handOff<LinkWalks>(this, run.listed.linkWalks->walks,
                           [engine = std::shared_ptr<ScanEnginePort>(run.engine),
                            stopCount = run.listed.stopCount](AppModel& model, LinkWalks walks) {
                               spawnMain(&model, [self = QPointer<AppModel>(&model), walks = std::move(walks), engine,
                                                  stopCount](TaskGuard) {
                                   return noteLinksAfterWalks(self, walks, engine, stopCount);
                               });
                           });

    // The run is awaited whatever is asked meanwhile: a stop ends it through
    // the engine, and its bookkeeping must still be written.
    QFuture<ScanSummary> reading = offMain([engine = run.engine, jobs = run.listed.jobs, catalog = run.catalog] {
        return engine->run(jobs, *catalog);
    });
    const ScanSummary summary = co_await reading;
    if (!self) co_return;

    // The poll is cancelled before the final progress is published, so it does not go on
    // publishing beside it. The model drops the engine, but run.engine keeps it alive for the
    // snapshot here and the queued ids further down.
    poll.cancel();
    setEngine(nullptr);
    lastScan.set(summary);
    ScanProgress last = run.engine->snapshot();
    // The last counts go out first under the phase the tracker ended in, then once more as done.
    setScanProgress(last);
    last.phase = ScanProgress::Phase::done;
    setScanProgress(last);

    const bool stopped = summary.stoppedEarly;
    QFuture<QString> skipping = offMain([index = run.index, summary, startedAt = run.startedAt, links = services_.links] {
        // The run's link traffic is stored now, not a few seconds later.
        links->flushTraffic();
        // After an early stop the mark stays at 1, since videos are still left to read.
        if (!summary.stoppedEarly) noteInMeta(*index, QString::fromLatin1("scanActive"), QString::fromLatin1("0"));
        return runSkipLine(*index, summary.skipped, startedAt);
    });
    const QString suffix = co_await skipping;
    if (!self) co_return;
    // Has no full stop of its own: the end message and the stored line each add one.
    const QString line = scanLine(summary, !tracks().isEmpty(), suffix);

    ScanProgress ended = scanState_.progress();
    ended.message = stopped ? leftForNextTime(ended) : line + u'.';
    // A failed write outranks both the stop message and the scan line. A refused walk store is
    // weaker: it only raises a notice, and only when no write failed, so the message still tells
    // what was read.
    if (summary.writeFailed > 0) {
        const QString text =
            scanWriteStopText(summary.writeError ? std::optional<int>(summary.writeError->resultCode()) : std::nullopt);
        ended.message = QString::fromUtf8("Stopped: ") + text;
        notice.set(Notice::problem(text));
    } else if (refusedWalkStore) {
        // Some listed videos could not be stored, so this scan could not read them.
        notice.set(Notice::problem(scanWriteStopText(*refusedWalkStore)));
    }
    setScanProgress(std::move(ended));

    // A run stopped early stores nothing here, so the line of the last scan that ran to its end
    // remains.
    if (!stopped) {
        const QString stored = dateTimeText(run.index->now()) + QString::fromUtf8(" · ") + line + u'.';
        QFuture<void> storing = offMain([index = run.index, stored] {
            noteInMeta(*index, QString::fromLatin1("lastScanLine"), stored);
        });
        co_await storing;
        if (!self) co_return;
    }

    // Reloaded before the journal entry, because clips() and notRead() are read from the model and
    // would otherwise lack what this run wrote.
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    if (!self) co_return;
    if (!stopped) offerICloudDownloads();
    services_.journal(QString::fromLatin1("scan.result"), scanResultFields(clips(), run.startedAt, notRead()));
    services_.usage->scanEnded(run.index->now());

    // Joins the ids the engine reports with the jobs listed at the start, so a listed video counts
    // as handled even if the engine does not name it.
    lastHandled = run.engine->queuedVideoIDs();
    for (const ScanJob& job : run.listed.jobs) lastHandled.insert(job.videoID);

    QFuture<RunChores::EpochAndJobs> after = offMain([index = run.index] { return RunChores::epochAndJobs(*index, index->now()); });
    const RunChores::EpochAndJobs waiting = co_await after;
    if (!self) co_return;
    // The snapshot was fixed when the run began. If it holds epoch 7 and the index is now at 8,
    // the videos were matched against an older catalog and need a re-match; equal epochs need
    // none.
    if (run.catalog->epoch < waiting.epoch) enqueue(Job::rematch(false));

    QSet<QString> listedIDs;
    for (const ScanJob& job : run.listed.jobs) listedIDs.insert(job.videoID);
    // Only waiting videos this run did not handle may ask for another scan. Otherwise a video that
    // is still waiting after being tried could start scan after scan.
    std::vector<ScanJob> left;
    for (const ScanJob& job : waiting.jobs)
        if (!lastHandled.contains(job.videoID) && !listedIDs.contains(job.videoID)) left.push_back(job);
    const bool due = !dueForRetry(left, run.index->now()).empty();
    // A follow-up scan needs a run that was not stopped, at least one video read or skipped,
    // automatic scanning switched on, and a video whose retry is due. Requiring some progress
    // keeps a run that got nowhere from repeating itself at once.
    if (!stopped && summary.read + summary.skipped > 0 && autoScanNewFiles() && due) {
        // Cleared first, so that the ask queues a scan instead of offering
        // the videos to this one, which is ending.
        runningJob.set(std::nullopt);
        enqueue(Job::scan(), ScanAsk::more);
    }
    scheduleComeback(stopped, true, 0);
    trimKeptSoundNow();
}

// MARK: its parts

ScanEngine::Options AppModel::scanOptions(const SettingsStore& settings, int performanceCores, qint64 number,
                                          std::optional<ScanAsk> why) {
    // The settings are read once, when the options are built, so a change made during a run takes
    // effect with the next scan.
    ScanEngine::Options options;
    options.lanes = scanLaneCount(settings, performanceCores);
    options.sessions = 0;
    const double hours = settings.doubleValue(QStringLiteral("maxHoursPerVideo"), 0);
    // Hours become seconds: 2.5 gives 9,000. Unset, zero or negative gives 14,400, which is four
    // hours, not an unlimited length.
    options.maxSeconds = hours > 0 ? hours * 3600 : 14'400;
    options.allowNetwork = settings.boolValue(QStringLiteral("allowICloudDownloads"), false);
    // Optional limits are cleared explicitly, so their being unset does not rest on the defaults
    // of Options.
    options.deadline.reset();
    options.openTimeout = 15;
    options.fetchTimeout.reset();
    options.reachTimeout = 5;
    options.watchInterval = 15;
    options.fetchLanes.reset();
    options.wholeLanes = 2;
    options.retryWait = 30;
    options.holdWaits = {60, 120, 300, 600};
    options.number = number;
    const qint64 cloud = settings.integer(QStringLiteral("iCloudDownloadsAtOnce"), 0);
    // A chosen number is capped at 8, and zero, negative or unset means 4: 3 stays 3, 12 becomes
    // 8, 0 becomes 4.
    options.cloudLanes = cloud > 0 ? std::min<qint64>(cloud, 8) : 4;
    options.cloudRendition = PhotosRendition::medium;
    options.cloudStallSeconds = 30;
    options.cloudStartSeconds.reset();
    options.cloudCheckEvery = 5;
    options.cloudLimit = 1'200;
    options.cloudFreeSpace = {};
    options.cloudPauseBelow = 15'000'000'000;
    options.cloudResumeAbove = 20'000'000'000;
    options.cloudDiskEvery = 30;
    options.why = why ? scanAskName(*why) : QStringLiteral("unsaid");
    return options;
}

std::vector<ScanJob> AppModel::jobsForScan(const Index& index, const QSet<QString>& videos, const QSet<QString>& sources,
                                           const std::map<QString, QStringList>& folders, bool everyJob) {
    // The clock is read once for both the fetch and the filter, so a video cannot be due for one
    // and not yet due for the other.
    const double now = index.now();
    return ListingPass::keepForScan(RunChores::scanJobsOrNone(index, now), videos, sources, folders, everyJob, now);
}

CatalogSnapshot AppModel::buildCatalogSnapshot(const Index& index) {
    // The epoch is read before the entries. If a track arrives between the two reads, the snapshot
    // has newer entries under an older epoch, and the comparison after the run asks for a re-match
    // that may be needless. The other order could put a new epoch on old entries, and the re-match
    // would be missed.
    const qint64 epoch = index.tracks().catalogEpoch();
    const std::vector<IndexTracks::CatalogEntry> entries = index.tracks().catalogEntries(0);
    return CatalogSnapshot::build(entries, epoch, CatalogSnapshot::shardLimit);
}

QString AppModel::scanLine(const ScanSummary& summary, bool hasTracks, const QString& skipSuffix) {
    QString line = QStringLiteral("Read ") + Wording::counted(summary.recordings, QStringLiteral("video"));
    // Read counts every video, recordings only the distinct ones: 12 read from 10 recordings adds
    // "(and 2 copies)". With no difference the bracket is left out.
    const qint64 copies = summary.read - summary.recordings;
    if (copies > 0)
        line += QStringLiteral(" (and ") + QLocale().toString(copies) +
                (copies == 1 ? QStringLiteral(" copy)") : QStringLiteral(" copies)"));
    line += QStringLiteral(" in ") + shortDuration(summary.seconds) + QStringLiteral(" · ");
    line += hasTracks ? QString::number(summary.found) + QStringLiteral(" with a track")
                      : QStringLiteral("ready to match when you add tracks");
    // The suffix is empty or starts with its own separator, so it can be appended as it is.
    return line + skipSuffix;
}

QString AppModel::runSkipLine(const Index& index, qint64 skipped, double engineStart) {
    QList<VideoRow> videos;
    try {
        const std::vector<VideoRow> rows = index.queue().videos(VideoStatus::skipped);
        videos = QList<VideoRow>(rows.begin(), rows.end());
    } catch (const std::exception&) {
        // Without the list the line still says how many were skipped.
    }
    // After a failed query the list is empty: the kinds drop out of the line, and the skipped
    // number then includes the videos that wait elsewhere.
    return runSkipLine(videos, skipped, engineStart);
}

QString AppModel::runSkipLine(const QList<VideoRow>& skippedVideos, qint64 skipped, double engineStart) {
    // Two different spans meet here. The kinds cover every skipped video in the list, whichever
    // scan skipped it, while elsewhere counts only this run's. Say the run skipped 5, 2 of them
    // online only, and 3 more online-only videos are left from before: the kind counts 5, and the
    // line ends in "3 skipped".
    std::map<SkipGroup::Kind, qint64> kinds;
    qint64 elsewhere = 0;
    for (const VideoRow& video : skippedVideos) {
        const SkipGroup::Kind kind = classifySkipReason(video.reason);
        ++kinds[kind];
        // A video without a scan time cannot be placed in this run and is not subtracted; one
        // stamped exactly at the start is.
        if (video.scannedAt && *video.scannedAt >= engineStart && waitsElsewhere(kind)) ++elsewhere;
    }
    QString suffix;
    for (const QString& part : HomeCards::notReadParts(kinds)) suffix += QStringLiteral(" · ") + part;
    if (skipped - elsewhere > 0) suffix += QStringLiteral(" · ") + QLocale().toString(skipped - elsewhere) + QStringLiteral(" skipped");
    return suffix;
}

// Brings its own full stops, unlike scanLine, so the caller shows it unchanged.
QString AppModel::nothingNewLine(const NotRead& notRead) {
    const QStringList parts = HomeCards::notReadParts(notRead.kinds);
    QString line = QStringLiteral("Nothing new to read.");
    if (!parts.isEmpty()) line += QStringLiteral(" Not read: ") + parts.join(QStringLiteral(", ")) + u'.';
    return line;
}

QVariantMap AppModel::scanResultFields(const FindList& clips, double engineStart, const NotRead& notRead) {
    qint64 strong = 0, likely = 0, maybe = 0;
    for (const Clip& clip : clips) {
        // Clips from before the run and rejected ones are left out, so the three totals describe
        // what this run found.
        if (clip.createdAt < engineStart || clip.state == ClipState::rejected) continue;
        switch (confidenceOf(clip)) {
        case Confidence::confirmed:
        // Confirmed clips share the strong total; there is no field of their own for them.
        case Confidence::strong: ++strong; break;
        case Confidence::likely: ++likely; break;
        case Confidence::maybe: ++maybe; break;
        }
    }
    QVariantMap fields{{QStringLiteral("strong"), strong}, {QStringLiteral("likely"), likely}, {QStringLiteral("maybe"), maybe}};
    // A kind that is absent counts as 0; the map is const, so it is searched rather than indexed.
    const auto count = [&](SkipGroup::Kind kind) {
        const auto found = notRead.kinds.find(kind);
        return found == notRead.kinds.end() ? qint64(0) : found->second;
    };
    using K = SkipGroup::Kind;
    const std::pair<const char*, qint64> counts[] = {
        {"notICloud", count(K::iCloudPhotos)},
        {"notOnline", count(K::onlineOnly)},
        {"notDropbox", count(K::dropboxNotConnected)},
        {"notFormat", count(K::format)},
        {"notFailed", count(K::failed)},
        {"notRetrying", count(K::retrying)},
        {"notNotChosen", count(K::notChosen)},
        {"notOther", count(K::waiting) + count(K::dropboxDownload) + count(K::nothingToRead) + count(K::other)},
    };
    // Zero counts are left out of the entry, whereas strong, likely and maybe are written even at
    // 0. The last key adds four kinds together, so 1 waiting and 2 other give 3.
    for (const auto& [key, n] : counts)
        if (n > 0) fields.insert(QString::fromLatin1(key), n);
    return fields;
}

QString AppModel::leftForNextTime(const ScanProgress& progress) {
    // 20 in total with 13 done leaves 7. The floor of 0 keeps the text sensible if done is ever
    // ahead of total.
    return QStringLiteral("Stopped. ") + Wording::counted(std::max<qint64>(0, progress.total - progress.done), QStringLiteral("video")) +
           QStringLiteral(" left for next time.");
}

}  // namespace sonark
