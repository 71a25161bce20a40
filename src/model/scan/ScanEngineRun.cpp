/*
 * Lets the scan job drive one ScanEngine through a port. The factory binds what stays the same
 * from scan to scan, and the index and options come with each call. Job lists and stops go
 * straight to the engine, while progress, totals and the ids in hand are read from its tracker.
 * Only pausing has to change both.
 */
#include "model/scan/ScanRun.h"

namespace sonark {

ScanEngineFactory ScanEngineRun::factory(ScanEngine::RecordingOf recordingOf, std::shared_ptr<RemoteTraffic> traffic,
                                         std::shared_ptr<const FootageServices> footage) {
    // The shared pointers are captured by value, so the returned function stays usable after this
    // call, and each use builds a new engine.
    return [recordingOf, traffic, footage](std::shared_ptr<Index> index,
                                           ScanEngine::Options options) -> std::shared_ptr<ScanRunPort> {
        ScanEngine::Seams seams;
        seams.recordingOfVideo = recordingOf;
        seams.traffic = traffic;
        seams.footage = footage;
        return std::make_shared<ScanEngineRun>(
            std::make_shared<ScanEngine>(std::move(index), std::move(options), std::move(seams)));
    };
}

ScanSummary ScanEngineRun::run(const std::vector<ScanJob>& jobs, const CatalogSnapshot& catalog) {
    return engine_->run(jobs, catalog);
}

ScanProgress ScanEngineRun::snapshot() { return engine_->tracker()->snapshot(); }

QSet<QString> ScanEngineRun::queuedVideoIDs() const { return engine_->queuedIDs(); }

void ScanEngineRun::pause(bool paused) {
    // The lanes stop taking jobs and the tracker's active time stands still
    // together, so rates and estimates do not count the pause.
    if (paused) {
        engine_->pause();
        engine_->tracker()->pause();
    } else {
        // Time runs again before the lanes do, so no job starts under a stopped clock.
        engine_->tracker()->resume();
        engine_->resume();
    }
}

void ScanEngineRun::stop() { engine_->stop(); }

bool ScanEngineRun::add(const std::vector<ScanJob>& jobs) { return engine_->add(jobs); }

std::vector<ScanJob> ScanEngineRun::remove(const QSet<QString>& videoIDs) { return engine_->remove(videoIDs); }

QStringList ScanEngineRun::inFlightIDs() const { return engine_->tracker()->inHandIDs(); }

qint64 ScanEngineRun::total() const { return engine_->tracker()->stored().total; }

qint64 ScanEngineRun::done() const { return engine_->tracker()->stored().done; }

}  // namespace sonark
