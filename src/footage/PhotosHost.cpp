/*
 * Decides when the Photos library is added, watched and scanned, and when the user is asked about
 * iCloud downloads. The functions hold no state: they read and change everything through the host,
 * whose settings keep the answers. An offer sets the open question, and the answer clears it and
 * may queue the clips.
 */
#include "footage/PhotosHost.h"

#include "core/ReasonTexts.h"
#include "footage/ICloudTally.h"
#include "foundation/SettingsStore.h"

#include <algorithm>

namespace sonark::PhotosModel {

namespace {

bool hasPhotosSource(const PhotosHost& host) {
    const QList<SourceRow> sources = host.sources();
    return std::any_of(sources.begin(), sources.end(),
                       [](const SourceRow& source) { return source.kind == SourceRow::Kind::photos; });
}

}  // namespace

void checkPhotosAccess(PhotosHost& host) {
    const PhotosAuthorization status = host.photosLibrary().authorization();
    // Only a change of status acts, so repeated checks do not add the library or start a scan
    // again.
    if (status == host.photosStatus()) return;
    host.setPhotosStatus(status);
    if (!granted(status)) return;
    const bool added = hasPhotosSource(host);
    if (host.settings().boolValue(wantedKey) && !added) {
        host.addPhotosLibrary();
        return;
    }
    if (added) {
        host.watchPhotos();
        host.enqueueSettingsScan();
    }
}

void openPhotosSettings(PhotosHost& host) {
    host.journal(QStringLiteral("photos.openSettings"),
                 {{QStringLiteral("access"), toText(photosAccess(host.photosStatus()))}});
    host.photosLibrary().openPrivacySettings();
}

void offerICloudDownloads(PhotosHost& host, bool force) {
    if (host.photosICloudAsk()) return;
    if (host.settings().boolValue(allowICloudKey)) return;
    // Forcing skips only this earlier answer; an open question or a permission already given still
    // ends the call.
    if (!force && host.settings().boolValue(iCloudAskedKey)) return;

    std::vector<double> durations;
    for (const VideoRow& video : host.skippedVideos())
        if (video.reason == ReasonText::iCloudOnly) durations.push_back(video.duration);
    if (durations.empty()) return;

    const qint64 clips = qint64(durations.size());
    // The total is never below the clips counted: 12 clips against a reported total of 5, or none,
    // give 12.
    const qint64 total = std::max(clips, host.photosVideoTotal().value_or(clips));
    const std::optional<qint64> free = host.homeFreeBytes();
    const double rate = host.iCloudTally().rate();
    host.setPhotosICloudAsk(PhotosWords::makeICloudAsk(durations, total, free, rate));
}

void answerICloudAsk(PhotosHost& host, bool yes) {
    // Copied before it is cleared, because the journal entry below needs its counts.
    const std::optional<PhotosWords::ICloudAsk> ask = host.photosICloudAsk();
    host.setPhotosICloudAsk(std::nullopt);
    // Stored for a no as well, so an unforced offer does not ask again.
    host.settings().set(iCloudAskedKey, true);
    host.journal(QStringLiteral("photos.iCloudAsk"),
                 {{QStringLiteral("answer"), yes ? QStringLiteral("read") : QStringLiteral("local")},
                  {QStringLiteral("videos"), ask ? ask->clips : qint64(0)},
                  {QStringLiteral("total"), ask ? ask->total : qint64(0)}});
    if (!yes) return;
    host.settings().set(allowICloudKey, true);
    host.queueICloudClips();
}

}  // namespace sonark::PhotosModel
