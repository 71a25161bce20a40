/*
 * Passes listing and opening on to the shared PhotosSource, adding an access check before a
 * listing and the translation from a job's video name to a local identifier.
 */
#include "footage/PhotosFootage.h"

namespace sonark {

PhotosFootage::PhotosFootage(SourceRow row, std::shared_ptr<PhotosSource> photos)
    : row_(std::move(row)), photos_(std::move(photos)) {}

FootageListing PhotosFootage::list(std::stop_token stop) {
    if (!granted(photos_->library()->authorization()))
        throw PhotosSource::Failure(PhotosSource::Failure::Case::noAccess);
    FootageListing listing;
    // The callback refers to this call's stop token, so it must not be kept after the listing
    // returns.
    listing.found = photos_->listVideos([&stop] { return stop.stop_requested(); });
    return listing;
}

OpenedVideo PhotosFootage::open(const ScanJob& job, bool allowNetwork, std::stop_token stop, const FetchContext*) {
    const QString localID = job.kind == SourceRow::Kind::photos ? photosLocalID(job.videoID) : QString();
    PhotosVideo video = photos_->request(localID, allowNetwork, PhotosRendition::medium, {}, nullptr, stop);
    return OpenedVideo{std::move(video.asset), std::nullopt};
}

}  // namespace sonark
