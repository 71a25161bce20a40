// The reload: a consistent picture of the library read off the main thread
// and published on it, built again when finds moved meanwhile, and the read
// failure episode with its retry.

#include "index/IndexCounts.h"
#include "index/IndexQueue.h"
#include "index/IndexReleases.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "index/IndexWalk.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/releases/ReleaseSide.h"
#include "model/FieldWrites.h"
#include "model/links/LinksState.h"
#include "model/Runtime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <functional>
#include <optional>
#include <set>

namespace sonark {

namespace {

// The first failure of a read that a snapshot cannot publish without.
void noteFailure(std::optional<int>& first, const std::exception& e) {
    if (!first) first = writeFailureCode(e);
}

std::optional<QList<CatalogImporter::LeftOut>> decodeLeftOut(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<CatalogImporter::LeftOut> files;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) return std::nullopt;
        auto file = CatalogImporter::LeftOut::fromJson(value.toObject());
        if (!file) return std::nullopt;
        files.append(std::move(*file));
    }
    return files;
}

// Reads again after a failed read while the failure lasts; holds the model
// weakly, so a model that goes away ends it.
QCoro::Task<void> retryRead(TaskGuard guard, QPointer<AppModel> self) {
    co_await guard.sleep(self->scheduler(), AppModel::readRetrySeconds);
    if (self && self->indexReadProblem()) {
        QCoro::Task<void> again = self->reload();
        co_await std::move(again);
    }
}

// What a finds reload reads while a scan runs.
struct FindsReading {
    FindList clips;
    Groups groups;
    IndexTotals counts;
};

FindsReading readFinds(const Index& index, const AppModel::ReloadCapture& captured) {
    FindsReading read;
    read.clips = AppModel::fillReleaseNames(AppModel::loadFinds(index), captured.releaseName);
    read.groups = Groups(captured.catalog, captured.releases, captured.releaseOfTrack);
    read.groups.releaseName = captured.releaseName;
    read.groups.plan = captured.plan;
    read.groups.build(read.clips, captured.epoch);
    AppModel::warmLists(read.groups, read.clips, captured.warming);
    read.counts = index.counts().totals();
    return read;
}

// The answers given after the answer count was captured.
QHash<QString, AppModel::GivenAnswer> answersAfter(const QHash<QString, AppModel::GivenAnswer>& given, qint64 seq) {
    QHash<QString, AppModel::GivenAnswer> meanwhile;
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        if (it->seq > seq) meanwhile.insert(it.key(), *it);
    return meanwhile;
}

// The main-thread end of a finds reload. A failed count is published as
// read: the read failure episode belongs to the full reload.
void publishFinds(AppModel& model, FindsReading read, qint64 seq) {
    auto [merged, changed] = AppModel::mergeGivenAnswers(std::move(read.clips), answersAfter(model.givenAnswers, seq));
    writeField(model.clips).set(std::move(merged));
    writeField(model.counts).set(read.counts);
    model.applyGroups(std::move(read.groups));
    if (changed) model.regroup();
    model.refreshShown(model.selectedSongPosition());
}

QCoro::Task<void> loadWaveformsOf(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> loading = self->loadWaveforms();
    co_await guard(std::move(loading));
}

}  // namespace

AppModel::Snapshot AppModel::buildSnapshot(Index& index, const ReloadCapture& captured) {
    Snapshot snapshot;
    std::optional<int> failed;
    try {
        const std::vector<SourceRow> sources = index.sources().all();
        snapshot.sources = QList<SourceRow>(sources.begin(), sources.end());
    } catch (const std::exception& e) {
        noteFailure(failed, e);
    }
    snapshot.counts = index.counts().totals();
    snapshot.sourceCounts = index.counts().sourceCounts();
    for (const SourceRow& source : snapshot.sources) {
        if (auto text = index.meta(QStringLiteral("leftOut.") + source.id)) snapshot.leftOut[source.id] = *text;
        if (source.kind == SourceRow::Kind::dropbox) {
            if (auto text = index.meta(QStringLiteral("heldHere.") + source.id)) snapshot.heldHere[source.id] = *text;
        }
        if (source.kind == SourceRow::Kind::trackFolder) {
            if (auto text = index.meta(QStringLiteral("leftOutTracks.") + source.id)) {
                if (auto files = decodeLeftOut(*text)) snapshot.leftOutTracks[source.id] = std::move(*files);
            }
        }
    }
    try {
        const std::vector<TrackRow> tracks = index.tracks().all();
        snapshot.tracks = QList<TrackRow>(tracks.begin(), tracks.end());
    } catch (const std::exception& e) {
        noteFailure(failed, e);
    }
    std::optional<int> findsFailed;
    QList<Clip> clips = loadFinds(index, &findsFailed);
    if (findsFailed && !failed) failed = findsFailed;
    try {
        const std::vector<VideoRow> skipped = index.queue().videos(VideoStatus::skipped);
        const std::vector<VideoRow> retrying = index.queue().videosToRetry();
        snapshot.skipped = QList<VideoRow>(skipped.begin(), skipped.end());
        snapshot.skipped.append(QList<VideoRow>(retrying.begin(), retrying.end()));
    } catch (const std::exception&) {
        snapshot.skipped.clear();
    }
    snapshot.lastScanLine = index.meta(QStringLiteral("lastScanLine"));
    snapshot.newSince = newSinceFromMeta(index.meta(QStringLiteral("lastScanStartedAt")));
    for (const SourceRow& source : snapshot.sources) {
        if (source.kind != SourceRow::Kind::dropboxLink) continue;
        const qint64 picked = index.walks().newLinkPickCount(source.id);
        if (picked >= 1) snapshot.linkNewSince[source.id] = picked;
    }
    QList<SourceRow> trackFolders;
    for (const SourceRow& source : snapshot.sources)
        if (source.kind == SourceRow::Kind::trackFolder) trackFolders.append(source);
    snapshot.releaseState = index.releases().releaseState();
    // An empty list read from a failing library is no empty library: the
    // snapshot goes the way of a failed count and is not published, and
    // nothing is worth grouping.
    if (failed && !snapshot.counts.readFailed) {
        snapshot.counts.readFailed = true;
        snapshot.counts.readError = *failed;
    }
    if (snapshot.counts.readFailed) return snapshot;

    // The release side, the costliest part, only when what it rests on
    // changed or a refused folder-rule write is owed another try.
    if (snapshot.tracks == captured.tracks && trackFolders == captured.trackFolders &&
        snapshot.releaseState == captured.releaseState && !captured.folderRefresh.owed) {
        snapshot.groups = Groups(captured.catalog, captured.releases, captured.releaseOfTrack);
        snapshot.groups.releaseName = captured.releaseName;
        snapshot.groups.plan = captured.plan;
    } else {
        QList<ReleaseFacts> facts = releaseFactsOf(snapshot.tracks, trackFolders, snapshot.releaseState);
        // The folder rule may write to the library: it needs the index itself.
        FolderRefresh refresh = captured.folderRefresh;
        snapshot.releaseState = applyFolderReleases(index, untypedFacts(snapshot.tracks, facts),
                                                    std::move(snapshot.releaseState), &refresh);
        snapshot.folderWriteRefused = refresh.writeRefused;
        snapshot.folderRefreshOwed = refresh.owed;
        snapshot.groups = buildReleases(snapshot.tracks, trackFolders, snapshot.releaseState, std::move(facts));
        if (captured.suggestionCounts) logSuggestions(snapshot.groups.plan, *captured.suggestionCounts);
    }
    snapshot.clips = fillReleaseNames(std::move(clips), snapshot.groups.releaseName);
    snapshot.groups.build(snapshot.clips, captured.epoch);
    warmLists(snapshot.groups, snapshot.clips, captured.warming);
    return snapshot;
}

AppModel::ReloadCapture AppModel::captureForBuild(qint64 epoch) const {
    ReloadCapture captured;
    captured.tracks = tracks();
    for (const SourceRow& source : sources())
        if (source.kind == SourceRow::Kind::trackFolder) captured.trackFolders.append(source);
    captured.catalog = catalog;
    captured.releases = releases();
    captured.releaseOfTrack = releaseOfTrack;
    captured.releaseState = releaseState;
    captured.releaseName = groups.releaseName;
    captured.plan = groups.plan;
    captured.epoch = epoch;
    captured.warming = shownForWarming();
    captured.folderRefresh.writeRefused = releaseReview.folderWriteRefused;
    captured.folderRefresh.owed = releaseReview.folderRefreshOwed;
    // Posted to the application, not the model, so a model going away while
    // the build runs is never touched; not lost when the snapshot is not
    // published.
    captured.folderRefresh.renamed = [self = QPointer<AppModel>(const_cast<AppModel*>(this))](const NamingUpgrade::Done& done) {
        postToMain([self, done] {
            if (self) writeField(self->releaseReview.naming.pending).set(done);
        });
    };
    captured.suggestionCounts = releaseReview.lastCounts;
    return captured;
}

namespace {

// What a build settled on, with the answer count and build number captured
// when it began.
template <class T>
struct Settled {
    T value;
    qint64 answerSeq = 0;
    qint64 number = 0;
};

// Reads off the main thread from values captured on it, and reads again while
// finds were stored on the main thread meanwhile: three builds at most, the
// third kept whatever happened. None when the model went away.
template <class T>
QCoro::Task<std::optional<Settled<T>>> buildSettled(QPointer<AppModel> self, std::shared_ptr<Index> library,
                                                    std::function<T(Index&, const AppModel::ReloadCapture&)> read) {
    const std::function<void()> afterBuild = self->testHooks.afterBuild;
    for (int build = 1;; ++build) {
        const qint64 generation = self->dataGen;
        Settled<T> settled;
        settled.answerSeq = self->answerSeq;
        settled.number = self->buildsStarted++;
        AppModel::ReloadCapture captured = self->captureForBuild(++self->clipsEpoch);
        QFuture<T> building = offMain([library, captured = std::move(captured), afterBuild, read] {
            T value = read(*library, captured);
            if (afterBuild) afterBuild();
            return value;
        });
        T value = co_await building;
        if (!self) co_return std::nullopt;
        if (self->dataGen != generation && build < 3) continue;
        settled.value = std::move(value);
        co_return settled;
    }
}

}  // namespace

namespace {

QCoro::Task<void> fillNotesOf(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> filling = self->fillClipNotes();
    co_await guard(std::move(filling));
}

}  // namespace

QCoro::Task<void> AppModel::reload() {
    if (!index()) co_return;
    const QPointer<AppModel> self(this);
    QCoro::Task<std::optional<Settled<Snapshot>>> building =
        buildSettled<Snapshot>(self, index(), &AppModel::buildSnapshot);
    std::optional<Settled<Snapshot>> built = co_await std::move(building);
    if (!built || !self) co_return;
    // Ending last must not bring back what a later build already saw gone.
    if (built->number < publishedBuild) co_return;
    publishedBuild = built->number;
    applyReload(std::move(built->value), built->answerSeq);
    // The search matches tags and notes from the first reload on.
    if (!clipNotesAsked) {
        clipNotesAsked = true;
        spawnMain(this, [self](TaskGuard guard) { return fillNotesOf(std::move(guard), self); });
    }
}

QCoro::Task<void> AppModel::reloadFinds() {
    if (!index()) co_return;
    const QPointer<AppModel> self(this);
    QCoro::Task<std::optional<Settled<FindsReading>>> building = buildSettled<FindsReading>(self, index(), &readFinds);
    std::optional<Settled<FindsReading>> built = co_await std::move(building);
    if (!built || !self) co_return;
    // A full reload that began later has published newer finds.
    if (built->number < publishedBuild) co_return;
    publishFinds(*this, std::move(built->value), built->answerSeq);
}

void AppModel::applyReload(Snapshot snapshot, qint64 capturedAnswerSeq) {
    auto [clips, changed] = mergeGivenAnswers(std::move(snapshot.clips), answersAfter(givenAnswers, capturedAnswerSeq));

    if (snapshot.counts.readFailed) {
        if (!indexReadProblem()) {
            services_.journal(QStringLiteral("index.readFailed"),
                              {{QStringLiteral("code"), snapshot.counts.readError}});
        }
        indexReadProblem.set(snapshot.counts.readError);
        if (counts().videos == 0 && tracks().isEmpty()) counts.modify([](IndexTotals& c) { c.readFailed = true; });
        spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) { return retryRead(std::move(guard), self); });
        return;
    }
    indexReadProblem.set(std::nullopt);
    applySnapshot(std::move(snapshot), std::move(clips), changed);
}

void AppModel::applySnapshot(Snapshot snapshot, FindList merged, bool changed) {
    const bool hasTracks = !snapshot.tracks.isEmpty();
    sources.set(snapshot.sources);
    lastScanLine.set(snapshot.lastScanLine ? std::optional(scanLineForCatalog(*snapshot.lastScanLine, hasTracks))
                                           : std::nullopt);
    if (hasTracks) dropReadyEnding();
    newSince.set(snapshot.newSince);
    counts.set(snapshot.counts);
    sourceCounts.set(snapshot.sourceCounts);
    linkNewSince.set(snapshot.linkNewSince);
    leftOut.set(snapshot.leftOut);
    heldHere.set(snapshot.heldHere);
    leftOutTracks.set(snapshot.leftOutTracks);
    if (snapshot.tracks != tracks()) {
        tracks.set(snapshot.tracks);
        trackIndex.clear();
        for (const TrackRow& track : snapshot.tracks) trackIndex.insert(track.id, track);
    }
    if (snapshot.skipped != skippedVideos()) {
        skippedVideos.set(snapshot.skipped);
        qint64 failedVideos = 0;
        qint64 forGood = 0;
        NotRead counted;
        for (const VideoRow& video : snapshot.skipped) {
            const bool pending = video.status == VideoStatus::pending;
            const SkipGroup::Kind reasonKind = classifySkipReason(video.reason);
            const bool isFailure = reasonKind == SkipGroup::Kind::failed || reasonKind == SkipGroup::Kind::other;
            if (isFailure) {
                ++failedVideos;
                if (!pending) ++forGood;
            }
            const SkipGroup::Kind kind = pending ? SkipGroup::Kind::retrying : reasonKind;
            ++counted.kinds[kind];
            ++counted.bySource[video.sourceID][kind];
            if (video.reason == dropboxOnlineOnlyReason) ++counted.dropboxPlaceholders;
        }
        failedCount.set(failedVideos);
        failedForGood.set(forGood);
        notRead.set(std::move(counted));
    }
    clips.set(std::move(merged));
    if (!(catalog == snapshot.groups.catalog)) {
        catalog = snapshot.groups.catalog;
        fieldChanged(Field::catalog);
    }
    if (releaseOfTrack != snapshot.groups.releaseOfTrack) {
        releaseOfTrack = snapshot.groups.releaseOfTrack;
        fieldChanged(Field::releaseOfTrack);
    }
    releaseState = std::move(snapshot.releaseState);
    releaseReview.folderWriteRefused = snapshot.folderWriteRefused;
    releaseReview.folderRefreshOwed = snapshot.folderRefreshOwed;
    releasePlan.set(snapshot.groups.plan);
    // The groups were built off the main thread; only answers given meanwhile
    // make the main thread group again.
    applyGroups(std::move(snapshot.groups));
    if (changed) regroup();
    refreshShown(selectedSongPosition());
    // Waveforms again when the catalog's tracks changed.
    std::set<QString> trackIDs;
    for (const TrackRow& track : tracks()) trackIDs.insert(track.id);
    std::set<QString> shown;
    for (const auto& entry : waveforms()) shown.insert(entry.first);
    if (trackIDs != shown && index()) {
        spawnMain(this, [self = QPointer<AppModel>(this)](TaskGuard guard) { return loadWaveformsOf(std::move(guard), self); });
    }
    // The links' ids and walks follow the sources.
    syncLinksUI(*this);
}

}  // namespace sonark
