#pragma once

// The units of long work the model queues, why a scan was asked for, the
// filter of videos whose retry wait has passed, and the running scan as the
// model reaches it.

#include "catalog/import/ImportPlan.h"
#include "core/Rows.h"
#include "index/ScanJob.h"
#include "scan/ScanProgress.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace sonark {

// Why a scan is asked for; the names are the journal's.
enum class ScanAsk { button, watcher, photos, listing, connect, settings, woven, rules, launch, added, more, retry, backoff };

QString scanAskName(ScanAsk ask);
std::optional<ScanAsk> scanAskFromName(const QString& name);
// Reasons no person gave; a missing reason is not automatic.
bool isAutomatic(std::optional<ScanAsk> ask);
// Reasons that bring sources or videos a running scan did not list at its
// start, so a new scan must follow it.
bool isLateJoiner(std::optional<ScanAsk> ask);

// What an import job imports: the tracks folder and its plan; shared.
struct ImportRequest {
    SourceRow source;
    CatalogImporter::Plan plan;
};

// One unit of long work.
struct Job {
    struct ImportTracks {
        std::shared_ptr<const ImportRequest> request;
        bool operator==(const ImportTracks&) const = default;
    };
    struct Rematch {
        bool everything = false;  // every read video, else only those behind the catalog's epoch
        bool operator==(const Rematch&) const = default;
    };
    struct Scan {
        bool operator==(const Scan&) const = default;
    };
    struct Heal {
        bool operator==(const Heal&) const = default;
    };
    std::variant<ImportTracks, Rematch, Scan, Heal> what;

    static Job importTracks(std::shared_ptr<const ImportRequest> request) { return {ImportTracks{std::move(request)}}; }
    static Job rematch(bool everything) { return {Rematch{everything}}; }
    static Job scan() { return {Scan{}}; }
    static Job heal() { return {Heal{}}; }

    bool isScan() const { return std::holds_alternative<Scan>(what); }
    bool isRematch() const { return std::holds_alternative<Rematch>(what); }
    bool isImport() const { return std::holds_alternative<ImportTracks>(what); }
    bool isHeal() const { return std::holds_alternative<Heal>(what); }

    bool operator==(const Job&) const = default;
};

// The jobs that may be read at `now` (seconds since 1970), in their order: a
// job never taken passes; one taken waits the retry wait of its failures (the
// first wait for 0 or 1, the last for 2 or more) after it was taken.
std::vector<ScanJob> dueForRetry(const std::vector<ScanJob>& jobs, double now);

// What the quit and stop questions say runs.
struct WorkUnderWay {
    enum class Kind { tracks, rematch, heal, scan };
    Kind kind = Kind::scan;
    std::optional<qint64> count;  // tracks to add, or videos left

    bool operator==(const WorkUnderWay&) const = default;
};

// The running scan as the model reaches it. Callable on the main thread;
// stop() from any thread.
class ScanEnginePort {
public:
    virtual ~ScanEnginePort() = default;
    virtual void pause(bool paused) = 0;
    // Ends the run; the lanes give the attempts of the reads in hand back.
    virtual void stop() = 0;
    // Offers more jobs to the run; false when it no longer takes any.
    virtual bool add(const std::vector<ScanJob>& jobs) = 0;
    // Takes the waiting jobs of these videos out of the run (jobs in hand
    // stay) and answers them; a run that queues nothing has none to give.
    virtual std::vector<ScanJob> remove(const QSet<QString>&) { return {}; }
    // The videos being read now (copied under the progress lock).
    virtual QStringList inFlightIDs() const = 0;
    virtual qint64 total() const = 0;
    virtual qint64 done() const = 0;
    // Scan button: the progress now, published at once after a pause or a
    // resume; none where the engine has no tracker.
    virtual std::optional<ScanProgress> progressNow() { return std::nullopt; }
};

}  // namespace sonark
