/*
 * Each attempt picks a reader under the lock, reads without it, and on failure decides between
 * throwing, asking again at once, renewing the link and pausing. The attempt number runs across
 * all kinds of failure, so a time-out uses up a try that a later refusal would have had.
 * Concurrent reads share the reader list and the time of the last success, which is how one read's
 * landing lets another's time-out be retried.
 */
#include "dropbox/play/PlaySourcesRead.h"

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "dropbox/remote/ReadWording.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/CurrentStop.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace sonark::dropbox {

namespace {

// A time-out is asked again only this soon after a read landed.
constexpr double playRecentLanding = 7.5;

// Negative links wrap round from the end: with 3 readers, link -1 gives 2 and link 4 gives 1. The
// count must not be 0, as it is the divisor.
std::size_t playIndexOf(int link, std::size_t count) {
    const long long n = static_cast<long long>(count);
    return std::size_t(((static_cast<long long>(link) % n) + n) % n);
}

// Returns an owning copy, so the reader survives the read even if another thread replaces it in
// the list meanwhile.
std::shared_ptr<ByteSource> playPick(PlaySources& sources, int link) {
    std::lock_guard guard(sources.lock);
    if (sources.readers.empty()) throw std::invalid_argument("playback sources without a reader");
    return sources.readers[playIndexOf(link, sources.readers.size())];
}

const NetworkFailure* playNetworkOf(const std::exception& error) { return dynamic_cast<const NetworkFailure*>(&error); }

// A cancellation can arrive as either of two types, and both must end the retries.
bool playIsCancellation(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error)) return true;
    const NetworkFailure* network = playNetworkOf(error);
    return network && network->networkCode() == NetworkFailure::Code::cancelled;
}

}  // namespace

// Tenths counted whole, so that the pauses are the decimals they read as.
double PlayReads::pauseAfter(int attempt) { return std::min((attempt + 1) * 3 / 10.0, 1.5); }

QByteArray PlayReads::read(PlaySources& sources, ByteRange range, int link, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    const std::shared_ptr<Clock> clock = Clock::shared();
    for (int attempt = 0;; ++attempt) {
        // The failure is carried out of the block so that the playback mark covers only the pick
        // and the read, not the renewer or the pause.
        std::exception_ptr failed;
        {
            const PlaybackTrafficBinding playback(true);
            const std::shared_ptr<ByteSource> reader = playPick(sources, link);
            try {
                QByteArray data = reader->read(range, stop);
                std::lock_guard guard(sources.lock);
                sources.lastLanded = clock->awake();
                return data;
            } catch (const std::exception&) {
                failed = std::current_exception();
            }
        }
        try {
            std::rethrow_exception(failed);
        } catch (const std::exception& error) {
            // Tested before any retry rule: once a stop is requested, whatever the read failed
            // with is thrown as it is.
            if (stop.stop_requested() || playIsCancellation(error)) throw;
            const NetworkFailure* network = playNetworkOf(error);
            if (network && network->networkCode() == NetworkFailure::Code::timedOut) {
                // Attempts 0 and 1 may be repeated, the third is final, whatever the earlier ones
                // failed with.
                if (attempt > 1) throw;
                std::optional<double> landed;
                {
                    std::lock_guard guard(sources.lock);
                    landed = sources.lastLanded;
                }
                // With the last landing at 100.0, a time-out at 107.0 is asked again and one at
                // 108.0 is thrown, as is any before the first landing.
                if (!landed || clock->awake() - *landed > playRecentLanding) throw;
                continue;
            }
            const bool worth = isWorthRetry(error);
            // Attempts count from 0, so this allows six reads in all for a failure worth retrying
            // and three for the others.
            if (attempt >= (worth ? 5 : 2)) throw;
            if (isStaleLink(error)) {
                if (!sources.renewer) continue;
                std::shared_ptr<ByteSource> fresh;
                try {
                    // Called without the lock, so other reads can go on picking readers while the
                    // link is renewed.
                    fresh = sources.renewer();
                } catch (const std::exception&) {
                    // The old reader is tried again after a pause.
                }
                if (fresh) {
                    std::lock_guard guard(sources.lock);
                    // The index is worked out from the current size, as the next pick does,
                    // because the list may have grown since this attempt began.
                    if (!sources.readers.empty())
                        sources.readers[playIndexOf(link, sources.readers.size())] = std::move(fresh);
                    continue;
                }
            }
            // Network failures get a pause even when not judged worth a retry; any other failure
            // not worth one ends here.
            if (!worth && !network) throw;
            // A pause cut short by the stop goes straight on to the next read.
            clock->sleep(pauseAfter(attempt), stop);
        }
    }
}

void PlayReads::add(PlaySources& sources, std::shared_ptr<ByteSource> reader) {
    // A null reader is dropped, so that a later pick cannot return one.
    if (!reader) return;
    std::lock_guard guard(sources.lock);
    sources.readers.push_back(std::move(reader));
}

std::size_t PlayReads::count(PlaySources& sources) {
    std::lock_guard guard(sources.lock);
    return sources.readers.size();
}

std::shared_ptr<PlaySources> PlayReads::make(std::shared_ptr<ByteSource> first,
                                             std::function<std::shared_ptr<ByteSource>()> renewer,
                                             std::function<void()> more) {
    if (!first) throw std::invalid_argument("playback sources without a reader");
    auto sources = std::make_shared<PlaySources>();
    // The length has to be taken before the next line moves the reader away.
    sources->length = first->length();
    sources->readers.push_back(std::move(first));
    sources->renewer = std::move(renewer);
    sources->more = std::move(more);
    return sources;
}

}  // namespace sonark::dropbox
