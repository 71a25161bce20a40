#pragma once

#include "foundation/concurrency/Slots.h"
#include "foundation/concurrency/CancelHub.h"
#include "foundation/concurrency/ReadFailure.h"
#include "recognition/WindowAsset.h"
#include "recognition/WindowOutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// Reading a video's sound into window signatures. The namespace is reopened
// from the concurrency kit, which holds the cancellation hub (CancelHub) and
// the read's failure.
namespace sonark::WindowReader {

// Receives the sound level (root-mean-square) of every decoded block, for the
// live display, on the read's worker thread. It may outlive the read, so it
// owns or shares what it touches.
using Meter = std::function<void(float level)>;

struct ReadOptions {
    // Read at most this many seconds from the start; none reads to the end.
    std::optional<double> maxSeconds;
    // The overall limit in seconds of awake time; none: defaultLimit().
    std::optional<double> deadline;
    // The file's size in bytes; only sizes the default limit.
    std::int64_t size = 0;
    // Firing it stops the read (at the slot wait and during the decode).
    std::shared_ptr<CancelHub> cancel;
    // Wait for a read slot ahead of reads not so marked.
    bool first = false;
    Meter meter;
    // The read slots; none: Slots::shared().
    std::shared_ptr<Slots> readSlots;
};

// Time limits of the two loads before the decode, in seconds: a track list
// that does not come in 30 s fails the read as too slow; a length that does
// not come in 15 s is only lost.
inline constexpr double trackLoadLimit = 30;
inline constexpr double lengthLoadLimit = 15;

// Turns the sound of one asset into window signatures: loads whether it has an
// audio track (at most 30 s) and its length (at most 15 s), waits for a read
// slot, then decodes at most `maxSeconds` to 16 kHz mono on the read executor,
// feeding a WindowCutter, under an overall limit counted from the moment the
// slot is held. Time the machine sleeps does not count, and a limit that a
// sleep interrupted starts again in full.
//
// Throws Failure: noSound (no audio track: before any slot is taken; or no
// sample), tooSlow (30 for the track load, else the overall limit), cancelled
// (the hub fired; during the loads it is noticed once they are over),
// unreadable ("start", "status N": the reader ended oddly without an error of
// its own). A failing reader's own MediaError is thrown unchanged, unless the
// read keeps what it got: a reader that failed, not for a passing reason
// (interrupted, device gone), after at least 90 % of the expected samples.
//
// After a time-out or a cancellation the decode goes on until it next looks at
// its stop flag (before each block), then gives its slot back; the caller does
// not wait for it. Blocks the caller, which must not be the Qt main thread.
Output read(std::shared_ptr<Asset> asset, ReadOptions options = {});

// The overall limit when the caller gives none: 45 s plus the seconds to read
// (the asset's length capped by maxSeconds; with no length, the size at
// 2,000,000 bytes a second), at least 30: never below 75 s.
double defaultLimit(std::optional<double> maxSeconds, std::int64_t size, double assetSeconds);

// The decode itself, run on the read executor (exposed for tests): reads the
// asset with a new reader and cuts its windows, stopping with cancelled() as
// soon as `stop` is requested. `expectedSeconds` sizes the cutter and is the
// measure of the kept-read rule; `assetSeconds` goes into the output.
Output decodeWindows(Asset& asset, std::optional<double> maxSeconds, std::stop_token stop, const Meter& meter,
                     double expectedSeconds, double assetSeconds);

}  // namespace sonark::WindowReader
