/*
 * Runs a stream's fetches and its search for further links as pool jobs. The jobs capture copies
 * of what they need, the shared sources included, and not the fetcher itself. Whatever a read
 * gives, bytes or an exception, becomes one outcome that is handed to the stream together with the
 * time it took.
 */
#include "dropbox/stream/StreamFetcher.h"

#include "dropbox/play/PlaySourcesRead.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Clock.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace sonark {

// Built on the first call and shared by the fetchers that were given no pool.
ThreadPool& dropboxPlayThreads() {
    static ThreadPool pool(ThreadPool::Options{QStringLiteral("dropbox-play"), dropboxPlayThreadCap, 0, 60});
    return pool;
}

// The pool is kept by reference, so one passed in must outlive the fetcher.
StreamFetcher::StreamFetcher(std::shared_ptr<PlaySources> sources, ThreadPool* pool)
    : sources_(std::move(sources)), pool_(pool ? *pool : dropboxPlayThreads()) {}

int StreamFetcher::links() {
    return sources_ ? static_cast<int>(dropbox::PlayReads::count(*sources_)) : 0;
}

void StreamFetcher::start(std::weak_ptr<DropboxStream> stream, const DropboxStream::Fetch& fetch,
                          std::stop_token stop) {
    pool_.enqueue([stream = std::move(stream), sources = sources_, fetch, stop = std::move(stop)] {
        const std::shared_ptr<Clock> clock = Clock::shared();
        const double started = clock->awake();
        DropboxStream::Outcome outcome;
        {
            // Each lane keeps connections of its own; the read counts as
            // playback, not scan traffic.
            const TaskLocal<int>::Binding lane(playLane, std::make_shared<const int>(fetch.lane));
            const PlaybackTrafficBinding playback(true);
            try {
                if (!sources)
                    throw std::invalid_argument("a playback stream without sources");
                // `to` is exclusive: from 1000 to 1500 reads 500 bytes.
                outcome = dropbox::PlayReads::read(*sources, ByteRange{fetch.from, fetch.to - fetch.from}, fetch.link,
                                                   stop);
            } catch (...) {
                // Missing sources end up here too, so the stream hears of them as a failed fetch.
                outcome = std::current_exception();
            }
        }
        const double elapsed = clock->awake() - started;
        // Every fetch lands, a stopped one too: its lane is freed there.
        if (const auto self = stream.lock())
            self->landed(fetch, std::move(outcome), elapsed);
    });
}

void StreamFetcher::grow(std::function<void()> after) {
    pool_.enqueue([sources = sources_, after = std::move(after)] {
        try {
            if (sources && sources->more)
                sources->more();
        } catch (...) {
            // No further link this time; a later step may ask again.
        }
        // Runs on the pool thread whether a link was added, the attempt failed or there was
        // nothing to call.
        after();
    });
}

}  // namespace sonark
