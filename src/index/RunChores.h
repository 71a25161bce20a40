#pragma once

#include "index/ScanJob.h"

#include <vector>

namespace sonark {

class Index;

// The index reads and writes of the model's job runner and start-up: fixed SQL
// on the index's connection, each a named operation.
namespace RunChores {

// Releases every held source (pressing Scan lifts all holds). Fails with
// SQLiteDB::Failure.
void releaseHolds(Index& index);

// Whether some read video is behind the catalog's epoch: matched through an
// epoch below the newest track's, with at least one window. Never fails: a
// failing index answers no.
bool rematchDue(const Index& index);

// The scan jobs at `now` (Index::queue().scanJobs); a failed read gives none.
std::vector<ScanJob> scanJobsOrNone(const Index& index, double now);

// The catalog's epoch and the scan jobs at `now`, as a scan reads them before
// it builds its engine. Never fails: a failure gives 0 and no jobs.
struct EpochAndJobs {
    qint64 epoch = 0;
    std::vector<ScanJob> jobs;
};
EpochAndJobs epochAndJobs(const Index& index, double now);

// Gives one read attempt back to each video (never below 0); a failure of
// one is ignored.
void giveAttemptsBack(Index& index, const QStringList& videoIDs) noexcept;

}  // namespace RunChores

}  // namespace sonark
