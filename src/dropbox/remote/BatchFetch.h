#pragma once

// The fetch of a planned read's sound ranges: one request per batch of range
// indexes, several batches in flight up to a limit the caller may change
// while it runs, every body checked against its range and handed on as soon
// as its batch lands.

#include "core/RemoteAudioRange.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/ThreadPool.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <vector>

namespace sonark::RemoteAudio {

// Range indexes, one list per request.
using Batches = std::vector<std::vector<std::size_t>>;
// Bodies already in hand, by range index.
using HeldBodies = std::map<std::size_t, QByteArray>;

struct BatchBodies {
    std::vector<std::size_t> indexes;
    std::vector<QByteArray> bodies;  // one per index, in the batch's order
};

// One batch: its ranges in the batch's order through `source`, one range
// with read(), several with one readRanges(). The source's failures pass
// through.
BatchBodies fetchBatch(const std::vector<std::size_t>& indexes, const std::vector<Range>& ranges,
                       ByteSource& source, std::stop_token stop);

struct BatchFetch {
    std::vector<Range> ranges;
    Batches batches;
    std::shared_ptr<ByteSource> source;
    // Requests allowed in flight, asked on the caller's thread before every
    // start; below 1 one request still runs.
    std::function<int()> limit;
    HeldBodies held;
    // Whether the bodies go into the result.
    bool retain = true;
    // Every body fetched, by range index; may throw, which ends the fetch.
    std::function<void(std::size_t index, const QByteArray& body)> onBody;
    // The bytes one batch brought.
    std::function<void(std::int64_t bytes)> onBatch;
};

// Fetches every batch whose indexes are not all held (held indexes are never
// asked again) and answers one buffer per range, in range order: the body
// when `retain` is set and it was fetched or held, else empty. The requests
// run on `pool` (default: the range executor), taking the calling thread's
// fetch clock along; their results are handled one at a time on the calling
// thread, so onBody and onBatch never overlap. A batch whose bodies do not
// match its ranges is RemoteAudio::Failure truncated. On any failure, or a
// stop of `stop`, the requests still running are stopped and awaited, then
// the failure is thrown; bodies already handed to onBody stay handed on.
std::vector<QByteArray> fetchBatches(const BatchFetch& fetch, std::stop_token stop, ThreadPool* pool = nullptr);

}  // namespace sonark::RemoteAudio
