#pragma once

// The scan engine as the scan job drives it: the runner's port (pause, stop,
// offers, the videos in hand) plus the blocking run, its live snapshot and the
// videos it queued. The program's is the real ScanEngine; tests script one.

#include "model/jobs/Jobs.h"
#include "recognition/CatalogSnapshot.h"
#include "scan/ScanEngine.h"
#include "scan/ScanProgress.h"

#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace sonark {

class Index;

class ScanRunPort : public ScanEnginePort {
public:
    // Reads the jobs to the end (blocking: never on the main thread); never throws.
    virtual ScanSummary run(const std::vector<ScanJob>& jobs, const CatalogSnapshot& catalog) = 0;
    // The live progress (any thread).
    virtual ScanProgress snapshot() = 0;
    // Every video the run queued, those offered later included.
    virtual QSet<QString> queuedVideoIDs() const = 0;
    // A pause or resume is shown at once, not at the next poll.
    std::optional<ScanProgress> progressNow() override { return snapshot(); }
};

// Makes the engine of one scan over the index with the job's options.
using ScanEngineFactory = std::function<std::shared_ptr<ScanRunPort>(std::shared_ptr<Index>, ScanEngine::Options)>;

// The port over the real engine, its controls included.
class ScanEngineRun final : public ScanRunPort {
public:
    explicit ScanEngineRun(std::shared_ptr<ScanEngine> engine) : engine_(std::move(engine)) {}

    // The program's factory: a ScanEngine with its default seams, the exact
    // copies' recording of each stored video when one is given, and the
    // shared remote traffic its progress reads (none: no remote traffic),
    // and the services each job's footage source is made with (none: the
    // footage layer's defaults).
    static ScanEngineFactory factory(ScanEngine::RecordingOf recordingOf = {},
                                     std::shared_ptr<RemoteTraffic> traffic = {},
                                     std::shared_ptr<const FootageServices> footage = {});

    ScanSummary run(const std::vector<ScanJob>& jobs, const CatalogSnapshot& catalog) override;
    ScanProgress snapshot() override;
    QSet<QString> queuedVideoIDs() const override;
    void pause(bool paused) override;
    void stop() override;
    bool add(const std::vector<ScanJob>& jobs) override;
    std::vector<ScanJob> remove(const QSet<QString>& videoIDs) override;
    QStringList inFlightIDs() const override;
    qint64 total() const override;
    qint64 done() const override;

private:
    std::shared_ptr<ScanEngine> engine_;
};

}  // namespace sonark
