// The scan engine's Photos clips on this computer: the look-ahead of the
// routers, the Photos opener of a local lane, and the hand-over of clips that
// turn out to be only in iCloud to the cloud lanes.

#include "core/FileNames.h"
#include "scan/ScanEngine.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/WithTimeout.h"
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/ScanReads.h"
#include "recognition/WindowFileAsset.h"

#include <QFile>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace sonark {

namespace photoslane {

// The look of one clip, without network: never fails.
PhotosSource::Look lookPhotos(const PhotosSource& photos, const QString& localID, std::stop_token stop) {
    PhotosSource::Look look;
    try {
        look.video = photos.request(localID, false, PhotosRendition::medium, {}, nullptr, std::move(stop));
        look.kind = PhotosSource::Look::Kind::here;
    } catch (const PhotosSource::Failure& e) {
        if (e.kind() == PhotosSource::Failure::Case::iCloudOnly) {
            look.kind = PhotosSource::Look::Kind::inCloud;
        } else {
            look.kind = PhotosSource::Look::Kind::failed;
            look.error = std::current_exception();
        }
    } catch (...) {
        look.kind = PhotosSource::Look::Kind::failed;
        look.error = std::current_exception();
    }
    return look;
}

std::shared_ptr<WindowReader::Asset> fileAsset(const QString& file) {
    return std::make_shared<WindowReader::FileAsset>(fileSystemName(file).toStdString());
}

}  // namespace photoslane

void ScanEngine::lookAheadRouted(const std::vector<ScanJob>& jobs) {
    if (!options_.allowNetwork) return;
    std::vector<ScanJob> clips;
    for (const ScanJob& job : jobs)
        if (job.kind == SourceRow::Kind::photos && !job.inCloud) clips.push_back(job);
    try {
        lookAhead(clips);
    } catch (...) {
        // Looking ahead only saves the lanes time: they look themselves.
    }
}

std::optional<PhotosSource::Look> ScanEngine::lookClip(const QString& localID, double limit) const {
    try {
        // No executor and no cancel hub: a stop ends the look-ahead between
        // batches, and a look that passes its limit is asked again by its lane.
        return withTimeout(limit, TimeoutOptions{}, [photos = photos_, localID](std::stop_token stop) {
            return photoslane::lookPhotos(*photos, localID, std::move(stop));
        });
    } catch (...) {
        return std::nullopt;
    }
}

void ScanEngine::lookAhead(const std::vector<ScanJob>& jobs) {
    if (jobs.empty()) return;
    const double limit = timeLimit(jobs.front(), false, options_);
    for (std::size_t at = 0; at < jobs.size(); at += lookBatch) {
        if (cancelToken_->isCancelled()) return;
        const std::size_t end = std::min(jobs.size(), at + lookBatch);

        // The batch's looks run side by side; the results are taken in the
        // order the looks finish.
        std::mutex resultsLock;
        std::vector<std::pair<QString, std::optional<PhotosSource::Look>>> results;
        std::vector<std::thread> looks;
        for (std::size_t i = at; i < end; ++i) {
            const ScanJob& job = jobs[i];
            auto look = [this, &resultsLock, &results, &job, limit] {
                std::optional<PhotosSource::Look> found = lookClip(photosLocalID(job.videoID), limit);
                std::lock_guard guard(resultsLock);
                results.emplace_back(job.videoID, std::move(found));
            };
            try {
                looks.emplace_back(look);
            } catch (const std::system_error&) {
                look();  // no thread to be had: this one looks on the router's
            }
        }
        for (std::thread& t : looks) t.join();

        QSet<QString> toMove;
        for (const auto& [id, look] : results) {
            if (!look) continue;  // asked again by its lane
            switch (look->kind) {
            case PhotosSource::Look::Kind::here: {
                std::lock_guard guard(outLock_);
                // Only a path is held: no file is open until a lane reads it.
                if (looked_.size() < lookedMost && !look->video.file.isEmpty()) looked_.insert(id, look->video.file);
                break;
            }
            case PhotosSource::Look::Kind::inCloud: toMove.insert(id); break;
            case PhotosSource::Look::Kind::failed: break;
            }
        }
        if (!toMove.isEmpty()) {
            // Clips a lane took already stay with it; it finds them in iCloud itself.
            std::vector<ScanJob> moved = queue_.removeQueued(toMove);
            if (!moved.empty()) {
                for (ScanJob& job : moved) job.inCloud = true;
                moveToCloud(moved);
                cloudQueue_.add(moved);
            }
        }
    }
}

std::optional<QString> ScanEngine::takeLooked(const QString& videoID) {
    std::lock_guard guard(outLock_);
    const auto it = looked_.find(videoID);
    if (it == looked_.end()) return std::nullopt;
    QString file = it.value();
    looked_.erase(it);
    return file;
}

std::optional<ScanEngine::Opened> ScanEngine::openPhotos(JobRun& run, const ScanJob& job) {
    if (const std::optional<QString> file = takeLooked(job.videoID))
        return Opened{photoslane::fileAsset(*file), std::nullopt};

    const double limit = timeLimit(job, false, options_);
    TimeoutOptions timeout;
    timeout.on = Threads::read;
    timeout.cancel = cancelToken_;
    PhotosSource::Look look;
    try {
        const QString localID = photosLocalID(job.videoID);
        look = withTimeout(limit, timeout, [photos = photos_, localID](std::stop_token stop) {
            return photoslane::lookPhotos(*photos, localID, std::move(stop));
        });
    } catch (const TimeoutError&) {
        throw OpenStalled(limit);
    }
    switch (look.kind) {
    case PhotosSource::Look::Kind::here: return Opened{std::move(look.video.asset), std::nullopt};
    case PhotosSource::Look::Kind::failed: std::rethrow_exception(look.error);
    case PhotosSource::Look::Kind::inCloud: break;
    }
    if (!options_.allowNetwork) throw PhotosSource::Failure(PhotosSource::Failure::Case::iCloudOnly);
    giveBack(run);
    finish(run, ProgressTracker::HandedOver{});
    ScanJob moved = job;
    moved.inCloud = true;
    moveToCloud({moved});
    cloudQueue_.add({moved});
    return std::nullopt;
}

void ScanEngine::moveToCloud(const std::vector<ScanJob>& jobs) {
    if (jobs.empty()) return;
    tracker_->moveToCloud(jobs);
    QStringList ids;
    for (const ScanJob& job : jobs) ids << job.videoID;
    index_->queue().setInCloud(ids, true);
    qint64 before = 0;
    qint64 total = 0;
    {
        std::lock_guard guard(outLock_);
        before = toCloudCount_;
        toCloudCount_ += qint64(jobs.size());
        total = toCloudCount_;
    }
    // The first hand-over of a run, then one line per 500.
    if (before == 0 || before / 500 != total / 500)
        journal(QStringLiteral("scan.toCloud"), {{"clips", qint64(jobs.size())}, {"total", total}});
}

}  // namespace sonark
