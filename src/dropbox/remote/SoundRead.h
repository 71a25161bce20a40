#pragma once

// The remote sound read: one video in Dropbox (or behind a shared link) made
// into a small local sound-only movie, reading nothing of it but its index
// and its sound chunks.
//
// The read waits while a clip plays from Dropbox, takes one of six planning
// turns (a read on the whole-file lane takes none), plans (Planned::make),
// decides whether the plan may run now, waits for a whole-read turn or a
// grant of the link pool, fetches the ranges through a windowed byte source
// under a stall watch, retries passing failures after 5, 15 and 30 s, and
// writes the movie. Whatever it holds (the turns, the pool's grant, the stage
// note, the movie's use) it gives back once on every path.
//
// Ends that are not a movie: RemoteAudio::Failure deferred (read later,
// another way), WholeSpan::Next (the video belongs on the whole-file lane),
// WholeSpan::Waiting (a whole read may not run now), Placeholder (lasting;
// its reason is the user text), TimeoutError (the watch stopped a stalled or
// crawling fetch), CancellationError (the caller stopped); anything else is a
// passing failure the caller may try again.
//
// Threads: the read runs on the caller's thread and blocks it; the requests
// run on the range pool. It takes no lock of its own.

#include "core/FetchContext.h"
#include "dropbox/Planned.h"
#include "dropbox/remote/DropboxAudio.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Traffic.h"
#include "foundation/concurrency/Turns.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {
class ReadStages;
}

namespace sonark::dropbox::DropboxAudio {

// Reads planning at once, the whole-lane ones apart.
inline constexpr int planTurnCount = 6;
// The playback hold is looked at this often while a read waits for it.
inline constexpr double holdStep = 0.25;
// The waits before the second, third and fourth attempt of a fetch.
inline constexpr std::array<double, 3> retryWaits{5, 15, 30};
// A whole read is judged slow only after this many counted seconds.
inline constexpr double slowAfter = 15;

// The process's planning turns, made on first use.
const std::shared_ptr<Turns>& planTurns();

// What a read consults; empty members take the program's own.
struct ReadParts {
    Planned::Parts planned;            // clock, window, pool, settings, sessions, link traffic, ticker, whole reads
    Traffic* hold = nullptr;           // default: the shared playback hold
    std::shared_ptr<Turns> planTurns;  // default: planTurns()
    ReadStages* stages = nullptr;      // default: the shared table
};

// Reads the sound of `path` (a Dropbox path, or a shared-link video id "l:"
// + source + ":" + key) of `size` bytes as listed, at `version` (size + "|" +
// whole seconds of the modification time; none without one). `context`: the
// caller's, when it is a scan lane or the sound backfill. `stop` (else the
// thread's current stop) ends the read with CancellationError.
Read read(const QString& path, qint64 size, const std::optional<QString>& version, Dropbox& dropbox,
          const FetchContext* context, std::stop_token stop = {}, ReadParts parts = {});

// Whether a whole read that received `bytes` of `total` in `flown` counted
// seconds would take longer than one and a half times the `rangeRequests`
// of a read by ranges at `perLink` requests a second (5 when 0 or less).
bool wholeIsSlow(qint64 bytes, double flown, qint64 total, qint64 rangeRequests, double perLink);

// The port of the footage sources over this read.
std::shared_ptr<::sonark::DropboxAudio> port(ReadParts parts = {});

}  // namespace sonark::dropbox::DropboxAudio
