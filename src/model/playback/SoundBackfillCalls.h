#pragma once

// The model's side of the sound backfill, kept beside the model rather than
// in AppModel itself: one pass of the engine over the candidates, the list of
// refused videos, and why the backfill must wait now. Main thread only; the
// engine and the lists run on the pool.
#include "model/Runtime.h"
#include "playback/SoundBackfillEngine.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace sonark {

class AppModel;
class Index;

namespace SoundBackfillCalls {

// This computer's Dropbox folders; none in the tests mode of the process.
QStringList localDropboxRoots();

// Why the backfill waits now: a job or a scan runs (scan); a clip plays or
// the playback hold is on (playback); the kept sound is over its limit
// (cap); Dropbox is not connected (offline). None: it may go on.
std::optional<SoundBackfill::Hold> soundBackfillHold(AppModel& model);

// The fetch of one candidate; default: SoundBackfill::keep over the kept
// sound and the footage services' Dropbox reads. Tests set their own.
using Fetch = std::function<SoundBackfill::Outcome(const SoundBackfill::Candidate&, bool retried, bool whole,
                                                   std::stop_token stop)>;
void setFetch(AppModel& model, Fetch fetch);

// One pass of the engine over the candidates, unless Dropbox is not
// connected or a full read runs; then the refused list again.
QCoro::Task<void> runSoundBackfill(AppModel& model, std::shared_ptr<Index> index);
// Refreshes the refused list from the index.
QCoro::Task<void> reloadRefusedSounds(AppModel& model);
// The full read of every refused video, one at a time (the model's
// fullReadTask runs it).
QCoro::Task<void> readInFull(AppModel& model, std::vector<SoundBackfill::Candidate> refused,
                             std::shared_ptr<Index> index);

}  // namespace SoundBackfillCalls
}  // namespace sonark
