/*
 * Fetches byte ranges in parallel batches and brings every result back to the calling thread.
 * fetchBatches drops the indexes already held, then runs a loop that starts pool jobs up to the
 * limit, waits on a shared inbox and handles one landed batch per turn. Each job runs fetchBatch
 * and posts either bodies or an exception. The first failure stops the other requests, and the
 * loop still collects one result per started job before it throws.
 */
#include "dropbox/remote/BatchFetch.h"

#include "core/RemoteAudioFailure.h"
#include "foundation/concurrency/CurrentStop.h"
#include "foundation/concurrency/FetchClock.h"
#include "foundation/concurrency/Threads.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace sonark::RemoteAudio {

namespace {

// What the requests of one fetch hand back to the caller's thread.
struct BatchInbox {
    // Guards `results`; the jobs write there and the calling thread reads.
    std::mutex lock;
    std::condition_variable landed;
    // One finished request. Either `bodies` or `error` is set, and the loop looks at `error`
    // before it opens `bodies`.
    struct Landed {
        std::size_t batch = 0;
        std::optional<BatchBodies> bodies;
        std::exception_ptr error;
    };
    std::deque<Landed> results;
};

ByteRange byteRangeOf(const Range& range) { return {range.lower, range.length()}; }

}  // namespace

// Throws std::out_of_range for an index beyond `ranges`. The number and sizes of the bodies are
// not compared here; `handle` in fetchBatches does that on the calling thread.
BatchBodies fetchBatch(const std::vector<std::size_t>& indexes, const std::vector<Range>& ranges,
                       ByteSource& source, std::stop_token stop) {
    BatchBodies out{indexes, {}};
    if (indexes.size() == 1) {
        out.bodies.push_back(source.read(byteRangeOf(ranges.at(indexes.front())), std::move(stop)));
        return out;
    }
    std::vector<ByteRange> asked;
    asked.reserve(indexes.size());
    for (std::size_t index : indexes) asked.push_back(byteRangeOf(ranges.at(index)));
    out.bodies = source.readRanges(asked, std::move(stop));
    return out;
}

std::vector<QByteArray> fetchBatches(const BatchFetch& fetch, std::stop_token stop, ThreadPool* pool) {
    std::vector<QByteArray> result(fetch.ranges.size());
    if (fetch.retain)
        for (const auto& [index, body] : fetch.held)
            if (index < result.size()) result[index] = body;

    // Batches with the held indexes taken out. With batches {0,1} and {2} and 0 and 2 held, only
    // {1} is left, so onBody and onBatch hear nothing of held bodies.
    Batches pending;
    pending.reserve(fetch.batches.size());
    for (const auto& batch : fetch.batches) {
        std::vector<std::size_t> asked;
        for (std::size_t index : batch)
            if (!fetch.held.contains(index)) asked.push_back(index);
        if (!asked.empty()) pending.push_back(std::move(asked));
    }
    if (pending.empty()) return result;

    ThreadPool& threads = pool ? *pool : RangeThreads::shared();
    // Shared with every job, so the lock and the condition live until the last job has let go of
    // them, even if this function has returned by then.
    const auto inbox = std::make_shared<BatchInbox>();
    // Stops the running requests: the caller's stop, or a failure seen here.
    std::stop_source requests;
    stop = stopOrCurrent(std::move(stop));
    // Declared after `requests`, so it is destroyed first and cannot fire into a dead stop source.
    // If `stop` is already set, it fires right here and the jobs start with a stopped token.
    std::stop_callback relay(stop, [&requests] { requests.request_stop(); });
    const std::shared_ptr<FetchClock> clock = FetchClock::current();

    // The job copies its indexes, ranges and source, so it needs nothing from this stack frame.
    const auto start = [&](std::size_t batch) {
        threads.enqueue([inbox, batch, indexes = pending[batch], ranges = fetch.ranges, source = fetch.source,
                         clock, token = requests.get_token()] {
            BatchInbox::Landed landed{batch, std::nullopt, nullptr};
            // Every outcome must end as one entry in the inbox. A job that posted nothing would
            // leave the loop below waiting forever.
            try {
                FetchClock::Binding boundClock(clock);
                CurrentStopBinding boundStop(token);
                landed.bodies = fetchBatch(indexes, ranges, *source, token);
            } catch (...) {
                landed.error = std::current_exception();
            }
            std::lock_guard guard(inbox->lock);
            inbox->results.push_back(std::move(landed));
            inbox->landed.notify_one();
        });
    };

    // Checks sizes body by body, so bodies ahead of a bad one in the same batch have already
    // reached onBody when this throws. onBatch runs only if the whole batch passed.
    const auto handle = [&](const BatchBodies& landed) {
        if (landed.bodies.size() != landed.indexes.size()) throw Failure::of(Failure::Case::truncated);
        std::int64_t bytes = 0;
        for (std::size_t k = 0; k < landed.indexes.size(); ++k) {
            const std::size_t index = landed.indexes[k];
            const QByteArray& body = landed.bodies[k];
            if (body.size() != fetch.ranges[index].length()) throw Failure::of(Failure::Case::truncated);
            if (fetch.retain) result[index] = body;
            if (fetch.onBody) fetch.onBody(index, body);
            bytes += body.size();
        }
        if (fetch.onBatch) fetch.onBatch(bytes);
    };

    std::size_t next = 0;
    int inFlight = 0;
    std::exception_ptr failure;
    for (;;) {
        // Refills up to the limit, asked anew each time. With three batches and a limit of 2, two
        // start, and the third starts once one has landed. With a limit of 0, the `inFlight > 0`
        // test still lets one run.
        while (!failure && next < pending.size()) {
            const int allowed = fetch.limit ? fetch.limit() : 1;
            if (inFlight > 0 && inFlight >= allowed) break;
            start(next++);
            ++inFlight;
        }
        // Nothing runs and nothing more may start: either all is handled or a failure has been
        // drained.
        if (inFlight == 0) break;
        BatchInbox::Landed landed;
        {
            std::unique_lock guard(inbox->lock);
            inbox->landed.wait(guard, [&] { return !inbox->results.empty(); });
            landed = std::move(inbox->results.front());
            inbox->results.pop_front();
        }
        --inFlight;
        if (failure) continue;  // draining after a failure: the rest is dropped
        try {
            if (landed.error) std::rethrow_exception(landed.error);
            // Runs without the inbox lock, so other jobs can post while the callbacks work.
            handle(*landed.bodies);
        } catch (...) {
            // Only the first failure is kept; the errors that the stop itself causes are drained
            // above and do not replace it.
            failure = std::current_exception();
            requests.request_stop();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace sonark::RemoteAudio
