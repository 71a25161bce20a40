// The model's side of the Home cards: the facts the builders read, taken
// from the model's fields. Subsystems that are not on this system answer
// through their ports: Dropbox signed out with nothing listed, no woven
// videos, no folder rule undone.

#include "core/ReasonTexts.h"
#include "footage/ICloudTally.h"
#include "footage/PhotosHost.h"
#include "footage/PhotosWords.h"
#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "model/home/HomeInputs.h"

namespace sonark {

namespace {

PhotosAccess accessOf(PhotosStatus status) {
    switch (status) {
    case PhotosStatus::notDetermined: return PhotosAccess::notAsked;
    case PhotosStatus::authorized: return PhotosAccess::full;
    case PhotosStatus::limited: return PhotosAccess::limited;
    case PhotosStatus::denied: break;
    }
    return PhotosAccess::denied;
}

}  // namespace

HomeCards::Inputs AppModel::homeInputs(bool details) const {
    HomeCards::Inputs inputs = HomeCards::Inputs::empty();
    inputs.name = userFirstName();
    inputs.counts = counts();
    inputs.tracks = tracks().size();
    for (const auto& [source, left] : tracksNotAdded()) inputs.tracksNotAdded += left;
    inputs.releases = releases().size();
    inputs.newCount = newCount();
    inputs.newSince = newSince();
    inputs.toReview = toReviewCount();
    inputs.failed = failedForGood();
    inputs.sources = sources();
    inputs.sourceCounts = sourceCounts();
    inputs.leftOut = leftOut();

    inputs.photosAvailable = photoLibraryAvailable();
    inputs.photosAllowed = photosStatus() == PhotosStatus::authorized || photosStatus() == PhotosStatus::limited;
    inputs.photosAccess = accessOf(photosStatus());
    inputs.photosWanted = services_.settings && services_.settings->boolValue(PhotosModel::wantedKey);
    if (inputs.photosAvailable) {
        // The tally is made on first use from the settings; reading it
        // changes nothing the model shows.
        const ICloudTally::Totals totals = const_cast<AppModel*>(this)->iCloudTally().totals();
        inputs.iCloudSoFar = PhotosWords::iCloudSoFar(totals.bytes, totals.clips);
    }

    inputs.dropboxAvailable = services_.dropbox && services_.dropbox->available();
    inputs.dropboxConnected = inputs.dropboxAvailable && services_.dropbox->isConnected();
    inputs.linksAvailable = services_.links && services_.links->available();

    // A walk over every skipped video, made again only when a new list is
    // published: the scanning card asks several times a second.
    WaitingCache& waiting = waitingForDropboxCache;
    const QList<VideoRow>& skipped = skippedVideos();
    if (!waiting.counted || waiting.videos.constData() != skipped.constData() || waiting.videos.size() != skipped.size()) {
        waiting.videos = skipped;
        waiting.count = std::count_if(skipped.begin(), skipped.end(), [](const VideoRow& video) {
            return video.reason == ReasonText::dropboxNotConnected;
        });
        waiting.counted = true;
    }
    inputs.waitingForDropbox = waiting.count;

    inputs.notRead = notRead().kinds;
    inputs.notReadBySource = notRead().bySource;
    inputs.onlineOnlyInDropbox = notRead().dropboxPlaceholders;

    const ReleasePlan& plan = releasePlan();
    inputs.releaseSplits = plan.splits;
    inputs.suggestedReleases = plan.suggestions.size();
    inputs.ruleUndone = ruleUndoneToSay();
    if (!plan.suggestions.isEmpty()) {
        const ReleaseSuggestion& first = plan.suggestions.constFirst();
        inputs.suggestionReason = first.name + QStringLiteral(": ") + first.reasons.join(QStringLiteral(" · "));
    }

    const ScanProgress& progress = scanState().progress();
    if (details) {
        inputs.scan = progress;
    } else {
        inputs.scan = ScanProgress{};
        inputs.scan.phase = progress.phase;
    }
    inputs.scanning = engine != nullptr;
    inputs.paused = details && isPaused();
    if (details && importProgress())
        inputs.importing = HomeCards::Progress{importProgress()->done, importProgress()->total};
    if (details && rematchProgress())
        inputs.rematching = HomeCards::Progress{rematchProgress()->first, rematchProgress()->second};

    inputs.lastScanLine = lastScanLine();
    inputs.pathDone = homePathDone();
    if (!latestFinds().isEmpty()) inputs.firstFind = firstFindLine(latestFinds().constFirst());
    inputs.indexReadProblem = indexReadProblem();
    inputs.engineUpgrade = engineUpgrade();
    if (const auto pending = copies.pendingCounts())
        inputs.copies = HomeCards::CopiesPending{pending->first, pending->second};
    return inputs;
}

}  // namespace sonark
