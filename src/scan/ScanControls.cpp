#include "scan/ScanEngine.h"

#include "foundation/Journal.h"
#include "scan/ReadStages.h"

#include <QVariantMap>

namespace sonark {

ScanEngine::Lane ScanEngine::laneOf(const ScanJob& job, const Options& options) {
    if (isDropbox(job.kind)) return Lane::fetch;
    if (job.kind == SourceRow::Kind::photos && options.allowNetwork && job.inCloud) return Lane::cloud;
    return Lane::local;
}

bool ScanEngine::add(const std::vector<ScanJob>& jobs) {
    {
        std::lock_guard guard(outLock_);
        if (!accepting_) return false;
    }
    // A video any queue of this run knows (read, waiting or moved) is not
    // queued again. Each copy of a queue's ids is dropped before the next is
    // taken, so the queue never has to copy its set on its next change.
    QSet<QString> known;
    for (JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) {
        const QSet<QString> ids = q->ids();
        for (const ScanJob& job : jobs)
            if (ids.contains(job.videoID)) known.insert(job.videoID);
    }
    std::vector<ScanJob> local, remote, cloud;
    for (const ScanJob& job : jobs) {
        if (known.contains(job.videoID)) continue;
        switch (laneOf(job, options_)) {
        case Lane::fetch: remote.push_back(job); break;
        case Lane::cloud: cloud.push_back(job); break;
        case Lane::local:
        case Lane::whole: local.push_back(job); break;
        }
    }
    if (local.empty() && remote.empty() && cloud.empty()) {
        std::lock_guard guard(outLock_);
        return accepting_;
    }
    {
        std::lock_guard guard(outLock_);
        for (const std::vector<ScanJob>* part : {&local, &remote, &cloud})
            for (const ScanJob& job : *part) took_.insert(job.videoID);
    }
    // The fetch and iCloud lanes wait until the new local jobs are routed.
    fetchQueue_.hold(1);
    cloudQueue_.hold(1);
    const auto keptRemote = fetchQueue_.add(remote);
    const auto keptCloud = cloudQueue_.add(cloud);
    const auto keptLocal = queue_.add(local);
    tracker_->add(keptLocal, keptRemote, keptCloud);
    tasks_.post([this, keptLocal](std::stop_token) { routeAdded(keptLocal); });
    std::lock_guard guard(outLock_);
    return accepting_;
}

void ScanEngine::routeAdded(const std::vector<ScanJob>& local) {
    // The start router's routing too: Photos clips looked at ahead,
    // online-only files in this computer's Dropbox folders moved to the fetch
    // lanes; then the holds are let go.
    lookAheadRouted(local);
    try {
        routeJobs(local);
    } catch (...) {
        // Jobs not moved stay local; each lane asks again.
    }
    fetchQueue_.releaseHold();
    cloudQueue_.releaseHold();
}

std::vector<ScanJob> ScanEngine::remove(const QSet<QString>& videoIDs) {
    if (videoIDs.isEmpty()) return {};
    std::vector<ScanJob> removed;
    for (JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) {
        const auto jobs = q->removeVideos(videoIDs);
        removed.insert(removed.end(), jobs.begin(), jobs.end());
    }
    tracker_->withdraw(removed);
    return removed;
}

QSet<QString> ScanEngine::queuedIDs() const {
    QSet<QString> ids;
    for (const JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) ids.unite(q->ids());
    return ids;
}

void ScanEngine::pause() {
    for (JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) q->pause();
}

void ScanEngine::resume() {
    for (JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) q->resume();
}

void ScanEngine::stopQueues() {
    for (JobQueue* q : {&queue_, &fetchQueue_, &wholeQueue_, &cloudQueue_}) q->stop();
}

std::map<QString, qint64> ScanEngine::countByStage() { return ReadStages::shared().countByStage(); }

void ScanEngine::watchLateStop(std::stop_token stop) {
    // The same count follows whether the wait ran out or was cut short.
    clock_->sleep(lateStopSeconds, stop);
    const std::map<QString, qint64> stages = countByStage();
    if (stages.empty()) return;
    QVariantMap fields;
    for (const auto& [stage, reads] : stages) fields.insert(stage, reads);
    const std::shared_ptr<RemoteTraffic>& traffic = tracker_->traffic();
    fields.insert(QStringLiteral("window"), traffic->windowInFlight());
    fields.insert(QStringLiteral("links"), traffic->links());
    journal(QStringLiteral("scan.stopLate"), fields);
}

}  // namespace sonark
