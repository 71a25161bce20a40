#pragma once

#include "core/RemoteAudioRange.h"
#include "footage/DropboxPorts.h"
#include "platform/http/RangeFetcher.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class SettingsStore;

// A ranged byte source over one remote video: a link video's route (read by
// POSTs to the shared-link file endpoint) or a plain address (read by GETs),
// through a fetcher of the shared pool. Every request first waits for
// Dropbox's request slot; what comes back is checked to be the bytes asked
// for; passing failures are asked again after growing pauses, lasting ones
// end the read. Several ranges go into one request while multi-range is on;
// a server that refuses that turns it off (MultiRangeFallback), and a range
// list it finds too long is split in halves.
//
// Retries: truncated answers, answers 429 or 500 and above, and the passing
// network failures (time-out, connection lost, cannot connect, name not
// resolved). After a 429 up to 5 retries, each pause 8 × the base delay
// (Retry-After stretches it) and at most 30 s; otherwise up to 3, each the
// base delay, where a 503's Retry-After counts up to 10 s. Pauses are the
// kit clock's; a stop during one ends the read with CancellationError.
//
// It counts the requests that got an answer; the owner charges them against
// the link once the read is over. Any thread may read; the statistics lock is
// a leaf lock, never held across a wait or a fetch.
class LinkBytes final : public ByteSource {
public:
    // What the byte source reaches above itself; every member may be left
    // empty.
    struct Needs {
        // The request for a link video's route (its caller adds "Range"),
        // built afresh for every attempt so it carries the token of the
        // moment. None, or left empty: a plain GET of the address.
        std::function<std::optional<HttpRequest>(const QUrl& url, double timeout)> request;
        // Returns once the next request may go out (Dropbox's rate limiting);
        // false when `stop` ended the wait. Empty: at once.
        std::function<bool(std::stop_token stop)> waitForSlot;
        // An answer 429 is retried: the refusal is noted for the pacing and
        // counted "rateLimited".
        std::function<void()> noteRefusal;
        // The journal events of the reads ("dropbox.range"). Empty: the
        // journal.
        std::function<void(const QString& name, const QVariantMap& fields)> noteEvent;
        // A server refused several ranges in one request: the process-wide
        // verdict becomes no.
        std::function<void()> multiRangeRefused;
        // Holds "tune.rangesPerRequest". None: the shared settings.
        std::shared_ptr<SettingsStore> settings;
    };

    // The requests that got an answer (refused ones too), the retries made,
    // the attempts that timed out, and the median, 90th percentile and
    // slowest of the answered requests' times in milliseconds (RequestTimes).
    struct Stats {
        qint64 requests = 0;
        qint64 retries = 0;
        qint64 timeouts = 0;
        int median = 0;
        int p90 = 0;
        int slowest = 0;
        bool operator==(const Stats&) const = default;
    };

    // The base pause before retry n (1 for the first), in seconds.
    using RetryDelay = std::function<double(int retry)>;

    // Each request may stay silent this long.
    static constexpr double requestTimeout = 12;
    // Answered requests whose times are kept.
    static constexpr std::size_t mostSamples = 5'000;
    static constexpr int retriesAfter429 = 5;
    static constexpr int retriesOtherwise = 3;
    static constexpr double factor429 = 8;
    static constexpr double longest429 = 30;
    static constexpr double longest503 = 10;
    // Extra bytes a multi-part answer may carry beyond the ranges.
    static constexpr std::int64_t partsSlack = 32'768;

    // 2^(n − 1) × 0.25 s: 0.25, 0.5, 1, 2, 4 s for n = 1...5.
    static double defaultRetryDelay(int retry);

    // `length` below 1: unknown (answers are then not checked against it).
    LinkBytes(QUrl url, qint64 length, std::shared_ptr<RangeFetcher> fetcher, bool multiRange, Needs needs = {});

    // The pause before each retry; set it before the first read.
    void setRetryDelay(RetryDelay delay);

    qint64 length() const override { return length_; }
    // Throws Dropbox::Failure badResponse for a range outside the file; the
    // RemoteAudio::Failure of an answer that cannot serve the ranges; the
    // NetworkFailure it gave up on; CancellationError once `stop` (else the
    // thread's current stop) is requested during a wait.
    QByteArray read(ByteRange range, std::stop_token stop) override;
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override;

    // Readings, each under the statistics lock.
    Stats stats() const;
    bool multiRange() const;
    std::optional<QString> protocolName() const;
    const QUrl& url() const { return url_; }

private:
    using Range = RemoteAudio::Range;

    std::vector<QByteArray> readGroup(const std::vector<Range>& ranges, const std::stop_token& stop);
    // One request for the ranges, with its checks and retries.
    std::vector<QByteArray> fetchRanges(const std::vector<Range>& ranges, const std::stop_token& stop);
    // The bytes of an answer, or its RemoteAudio::Failure thrown.
    std::vector<QByteArray> take(RangeReply& reply, const std::vector<Range>& ranges) const;
    HttpRequest requestFor(const std::string& rangeHeader) const;
    void answered(const RangeReply& reply, double seconds);
    void noteEvent(const QString& name, const QVariantMap& fields) const;
    SettingsStore& settings() const;

    const QUrl url_;
    const qint64 length_;
    const std::shared_ptr<RangeFetcher> fetcher_;
    const Needs needs_;

    // Guards every field below; a leaf lock.
    mutable std::mutex statsLock_;
    RetryDelay retryDelay_;
    bool multi_;
    std::vector<int> ms_;
    qint64 requests_ = 0;
    qint64 retries_ = 0;
    qint64 timeouts_ = 0;
    std::optional<QString> protocol_;
};

}  // namespace sonark
