/*
 * Fetches byte ranges over ScanSession and shares out the fetchers that do it. SessionFetcher
 * wraps one session, adds the caller's silence limit and turns idling and errors into
 * NetworkFailure. RangeFetcherPool makes such fetchers on demand from the current settings and
 * hands them out in turn. Its lock guards the member list and the turn, not the fetches
 * themselves.
 */
#include "platform/http/RangeFetcher.h"

#include "core/NetworkFailure.h"
#include "foundation/Tune.h"
#include "foundation/concurrency/Clock.h"
#include "platform/http/ScanSession.h"

#include <algorithm>
#include <atomic>

namespace sonark {

namespace {

class SessionFetcher final : public RangeFetcher {
public:
    SessionFetcher(long perHost, CurlTransport::Options options) : session_(std::move(options), perHost) {}

    RangeReply fetch(const HttpRequest& request, const std::vector<RemoteAudio::Range>& ranges,
                     std::stop_token stop) override {
        // The request's silence limit (the caller's time-out) is kept by the
        // idle test on the kit's clock: the session's own limits are only
        // backstops.
        const std::shared_ptr<Clock> clock = Clock::shared();
        const double limit = request.silenceLimit;
        // Silence counts from before the fetch starts, so a server that never sends a byte runs
        // out of time too. With a limit of 60 and the last byte at 100, the idle test answers true
        // once the clock is past 160.
        std::atomic<double> lastByte = clock->awake();
        ScanSession::Reply got = session_.fetch(
            request, ranges, [&](std::int64_t) { lastByte = clock->awake(); },
            [&] { return clock->awake() - lastByte > limit; }, std::move(stop));
        // An idle stop here means the silence limit ran out, so it is thrown as timedOut, ahead of
        // whatever error the session reports.
        if (got.idled) throw NetworkFailure(NetworkFailure::Code::timedOut);
        // The session already dropped the error of a transfer it stopped
        // for a refusal: what is left failed on its own.
        if (got.error) throw NetworkFailure(*got.error);
        RangeReply reply;
        reply.status = got.status;
        reply.data = std::move(got.data);
        reply.contentRange = got.contentRange;
        reply.total = got.total;
        reply.boundary = std::move(got.boundary);
        reply.protocolName = std::move(got.protocolName);
        reply.refused = std::move(got.refused);
        reply.retryAfter = got.retryAfter;
        return reply;
    }

private:
    ScanSession session_;
};

}  // namespace

// Range::upper is exclusive while the header's last byte is inclusive, hence the - 1: {0, 100} and
// {200, 300} give "bytes=0-99,200-299". Each range must hold at least one byte, and the list must
// not be empty.
std::string rangeHeaderValue(const std::vector<RemoteAudio::Range>& ranges) {
    std::string value = "bytes=";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i) value += ',';
        value += std::to_string(ranges[i].lower) + '-' + std::to_string(ranges[i].upper - 1);
    }
    return value;
}

std::shared_ptr<RangeFetcher> RangeFetcher::overSession(long perHost, CurlTransport::Options options) {
    return std::make_shared<SessionFetcher>(perHost, std::move(options));
}

std::shared_ptr<RangeFetchers> RangeFetchers::shared() {
    static const std::shared_ptr<RangeFetchers> pool = std::make_shared<RangeFetcherPool>();
    return pool;
}

RangeFetcherPool::RangeFetcherPool(const SettingsStore* settings, CurlTransport::Options options)
    : settings_(settings), options_(std::move(options)) {}

// A store given to the constructor is held by pointer only, so it must outlive the pool; null
// means the shared one.
const SettingsStore& RangeFetcherPool::settings() const { return settings_ ? *settings_ : SettingsStore::shared(); }

// The setting can raise the limit above basePerHost but never lower it, and a raised value stops
// at 1'000.
long RangeFetcherPool::perHostFor(qint64 parallel) {
    return parallel > basePerHost ? long(std::min<qint64>(parallel, 1'000)) : basePerHost;
}

// The limit is fixed when the member is made: a later change of the setting reaches only members
// made after it.
RangeFetcherPool::Member RangeFetcherPool::make() const {
    const long perHost = perHostFor(Tune::parallel(settings()));
    return {RangeFetcher::overSession(perHost, options_), perHost};
}

std::shared_ptr<RangeFetcher> RangeFetcherPool::first() {
    std::lock_guard guard(lock_);
    if (members_.empty()) members_.push_back(make());
    return members_.front().fetcher;
}

std::shared_ptr<RangeFetcher> RangeFetcherPool::pooled() {
    const std::size_t n = std::size_t(std::clamp<qint64>(Tune::sessions(settings()), 1, mostSessions));
    std::lock_guard guard(lock_);
    // Making a fetcher opens no connection; it is cheap enough to do under
    // the lock, which keeps the members in order.
    while (members_.size() < n) members_.push_back(make());
    // Steps through the first n members and wraps: with n = 3, turn 2 is followed by 0. If the
    // setting shrinks, the extra members stay in the list but are not handed out here.
    turn_ = (turn_ + 1) % n;
    return members_[turn_].fetcher;
}

std::vector<RangeFetcherPool::Member> RangeFetcherPool::members() const {
    std::lock_guard guard(lock_);
    return members_;
}

}  // namespace sonark
