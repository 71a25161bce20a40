#pragma once

#include "core/RemoteAudioFailure.h"
#include "core/RemoteAudioRange.h"
#include "dropbox/DropboxPool.h"
#include "footage/DropboxPorts.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"
#include "platform/http/ScanSession.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

namespace sonark::dropbox {

// The byte source of a scan's reads of one Dropbox video: HTTP range requests
// to one address (a temporary link or a shared link's), several ranges in one
// multi-part request while the server takes them, else one at a time.
//
// One range that breaks off is asked again from its first missing byte; an
// attempt that brought at least 64 KiB is not counted, so a range is asked at
// most 4 times without such progress and 40 times in all, and what arrived
// before it gave up is kept for the next read of the same range. Several
// ranges are asked at most 4 times. Pauses between attempts grow
// (retryDelay), and a 429 or 503 that names a Retry-After waits at least that
// long, up to 10 s. A request that hears nothing for 12 s is stopped and
// counts as a time-out. What cannot be used ends the read with its
// RemoteAudio::Failure, or with the transport's NetworkFailure it gave up on;
// a stop of the caller ends it with CancellationError. A server that refuses
// several ranges in one request, or a list that long, is handled by
// MultiRangeFallback.
//
// Threads: reads may run on several threads at once. One lock guards every
// field below the session; it is never held across a transfer or a pause.
// Lock order: this reader's lock, then the link pool's (noteConnection). The
// hooks are called with the lock released, on the session's thread.
class ScanBytes final : public ByteSource {
public:
    struct Hooks {
        // Every piece of body as it arrives, and 0 when an answer's head is in.
        std::function<void(std::int64_t bytes)> onBytes;
        // An answer with status 429 came; its Retry-After in seconds, if any.
        std::function<void(std::optional<double> retryAfter)> onRefused;
        // A request heard nothing and was stopped; at most once per 12 s.
        std::function<void()> onSilent;
    };

    struct Fetched {
        std::vector<QByteArray> data;  // one per range, in the order asked
        // How long the caller waited before the bytes of the answer that
        // served it began to flow: failed attempts' times to first byte and
        // the pauses after them, then the last one's time to first byte; for
        // ranges read one by one, the longest of theirs.
        double waitMs = 0;
    };

    struct Stats {
        int requests = 0;
        int retries = 0;
        int timeouts = 0;
        int p50 = 0;  // request times in ms
        int p90 = 0;
        int slowest = 0;
        bool operator==(const Stats&) const = default;

        // The three times of request times in ms, in any order: the entries
        // at min(n − 1, ⌊n × 0.5⌋) and min(n − 1, ⌊n × 0.9⌋) of the sorted
        // times, and the last; 0 without times.
        static Stats of(std::vector<int> times);
    };

    // What a reader is made of; empty members take the program's own.
    struct Parts {
        std::shared_ptr<Clock> clock;            // default: the kit's clock of each read
        ScanSession::Pool* sessions = nullptr;   // default: the shared pool
        SettingsStore* settings = nullptr;       // default: the shared settings (ranges per request)
        DropboxPool* pool = nullptr;             // default: the shared link pool (connections)
    };

    using RetryDelay = std::function<double(int retry)>;

    static constexpr double requestSeconds = 3600;
    static constexpr double silentSeconds = 12;
    static constexpr int maxAttempts = 4;       // without 64 KiB of progress, or for several ranges
    static constexpr int maxTries = 40;         // one range, in all
    static constexpr std::int64_t progressBytes = 65'536;
    static constexpr double longestPause = 10;  // a Retry-After stretches a pause this far
    static constexpr std::size_t keptTimes = 5'000;
    // Extra bytes a multi-part answer may carry beyond the ranges.
    static constexpr std::int64_t partsAllowance = 32'768;

    // 0.25 × 2^(n−1) s before retry n.
    static double defaultRetryDelay(int retry);

    // `length` 0 or less: the file's size is not known, and single-range
    // answers are not checked against it. Takes a session from the pool.
    ScanBytes(QUrl url, qint64 length, bool multi);
    ScanBytes(QUrl url, qint64 length, bool multi, Parts parts);
    // Gives the session back.
    ~ScanBytes() override;
    ScanBytes(const ScanBytes&) = delete;
    ScanBytes& operator=(const ScanBytes&) = delete;

    // The pause before each retry; set it before the first read.
    void setRetryDelay(RetryDelay delay);

    qint64 length() const override { return length_; }
    QByteArray read(ByteRange range, std::stop_token stop) override;
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override;

    // The read itself, with the caller's hooks. `stop` (else the thread's
    // current stop) ends it with CancellationError.
    Fetched fetch(const std::vector<RemoteAudio::Range>& ranges, const Hooks& hooks, std::stop_token stop = {});

    // Readings, each under the lock.
    Stats stats() const;
    qint64 received() const;  // body bytes of every answer, as they came
    qint64 asked() const;     // requests sent
    bool multi() const;
    std::optional<QString> protocolName() const;
    int connections() const;  // distinct local ports used
    // Bytes held for a range a read gave up on (tests and reports).
    qint64 keptBytes(RemoteAudio::Range range) const;

    const QUrl& url() const { return url_; }

private:
    struct Sent;
    struct Failed;

    std::shared_ptr<Clock> clock() const;
    RetryDelay retryDelay() const;

    Fetched dispatch(const std::vector<RemoteAudio::Range>& ranges, const Hooks& hooks, std::stop_token stop);
    Fetched fetchOne(RemoteAudio::Range range, const Hooks& hooks, std::stop_token stop);
    Fetched fetchMany(const std::vector<RemoteAudio::Range>& ranges, const Hooks& hooks, std::stop_token stop);
    Sent send(HttpRequest request, const std::vector<RemoteAudio::Range>& ranges, const Hooks& hooks,
              const std::stop_token& stop);
    // What a failed attempt does before it is retried or thrown: the journal
    // line, the 429 and silence hooks. Answers the failure.
    // `own` is the failure found in an answer that came whole (a multi-part
    // body that cannot be cut).
    Failed judge(const Sent& sent, int attempt, int ranges, const Hooks& hooks, const std::stop_token& stop,
                 const std::optional<RemoteAudio::Failure>& own = std::nullopt);
    // Sleeps the pause before retry `retry`; answers it in seconds. Throws
    // CancellationError when stopped.
    double pause(int retry, const ScanSession::Reply& reply, const std::stop_token& stop);
    void keep(RemoteAudio::Range range, QByteArray have);

    const QUrl url_;
    const qint64 length_;
    const Parts parts_;
    std::shared_ptr<ScanSession> session_;

    mutable std::mutex lock_;
    RetryDelay retryDelay_;
    bool multi_;
    int flying_ = 0;
    double lastByte_ = 0;
    int receiving_ = 0;
    double busy_ = 0;
    double busySince_ = 0;
    double lastSilent_;
    std::map<std::pair<std::int64_t, std::int64_t>, QByteArray> kept_;
    std::vector<int> ms_;
    int requests_ = 0;
    int retries_ = 0;
    int timeouts_ = 0;
    qint64 received_ = 0;
    qint64 asked_ = 0;
    std::optional<QString> protocol_;
    std::set<int> ports_;
};

}  // namespace sonark::dropbox
