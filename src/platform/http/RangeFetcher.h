#pragma once

#include "core/RemoteAudioFailure.h"
#include "core/RemoteAudioRange.h"
#include "platform/http/CurlTransport.h"
#include "platform/http/HttpTransport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <vector>

namespace sonark {

class ScanSession;
class SettingsStore;

// What one byte-range request gave: everything its caller needs to decide
// whether to take the bytes, wait and ask again, fall back or give up.
struct RangeReply {
    int status = 0;   // 0 when the answer was not HTTP
    QByteArray data;  // the body; empty whenever refused
    std::optional<RemoteAudio::Range> contentRange;
    std::optional<std::int64_t> total;  // the file length the Content-Range names
    std::optional<QString> boundary;    // of a multi-part Content-Type
    std::optional<QString> protocolName;  // "http/1.1", "h2"
    std::optional<RemoteAudio::Failure> refused;  // why the answer cannot serve the ranges
    std::optional<double> retryAfter;  // seconds, when Retry-After is a plain number
};

// The "Range" value asking for `ranges` in order: "bytes=0-99,200-299".
std::string rangeHeaderValue(const std::vector<RemoteAudio::Range>& ranges);

// Sends one request for one or several byte ranges of a remote file and
// hands back the reply, judged at its head: an answer that cannot serve the
// ranges is stopped there (or as soon as its body passes what was asked) and
// comes back refused, not thrown. It never retries, waits or counts: those
// belong to its callers.
class RangeFetcher {
public:
    virtual ~RangeFetcher() = default;
    // `request` is complete, its Range header set; `ranges` (at least one)
    // are what it asks for, in order. Throws NetworkFailure when the transfer
    // failed without a refusal: cancelled once `stop` is requested, timedOut
    // once nothing arrived for the request's silence limit.
    virtual RangeReply fetch(const HttpRequest& request, const std::vector<RemoteAudio::Range>& ranges,
                             std::stop_token stop = {}) = 0;

    // A fetcher over a scan session of its own, at most `perHost`
    // connections to one host.
    static std::shared_ptr<RangeFetcher> overSession(long perHost, CurlTransport::Options options = {});
};

// Fetchers handed out in turn, so that many concurrent readers spread over
// several sessions, each with its own connections.
class RangeFetchers {
public:
    virtual ~RangeFetchers() = default;
    virtual std::shared_ptr<RangeFetcher> pooled() = 0;

    // The process's pool, made on first use with the shared settings.
    static std::shared_ptr<RangeFetchers> shared();
};

// The pool of session fetchers. Its size is "tune.sessions" clamped to 1...4,
// read at every pooled(); the first fetcher is always the first member, and
// fetchers made for a larger size stay when it is lowered (they are no longer
// handed out). Each is made with "tune.parallel" connections per host when
// that is 13 or more, else 12.
class RangeFetcherPool final : public RangeFetchers {
public:
    static constexpr long basePerHost = 12;
    static constexpr qint64 mostSessions = 4;

    // `settings` outlives the pool (none: the shared settings); tests pass the
    // fake server's transport options.
    explicit RangeFetcherPool(const SettingsStore* settings = nullptr, CurlTransport::Options options = {});

    std::shared_ptr<RangeFetcher> pooled() override;
    // The fetcher made first.
    std::shared_ptr<RangeFetcher> first();

    // Connections per host for a "tune.parallel" of `parallel`.
    static long perHostFor(qint64 parallel);
    // What the pool made so far, in order, with their connections per host.
    struct Member {
        std::shared_ptr<RangeFetcher> fetcher;
        long perHost = 0;
    };
    std::vector<Member> members() const;

private:
    const SettingsStore& settings() const;
    Member make() const;

    const SettingsStore* settings_;
    const CurlTransport::Options options_;
    mutable std::mutex lock_;  // guards members_ and turn_; never held across a fetch
    std::vector<Member> members_;
    std::size_t turn_ = 0;
};

}  // namespace sonark
