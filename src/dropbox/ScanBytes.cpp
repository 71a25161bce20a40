/*
 * Answers byte-range reads with HTTP range requests. A read passes through fetch, which checks the
 * ranges, to dispatch, which sends the list as one multi-range request or range by range. Both
 * request loops follow the same cycle: send runs a transfer and keeps the shared counters, judge
 * turns a failure into an error and a retry decision, and pause waits before the next attempt.
 * Unfinished bytes of single ranges go into a map under the lock, where a later read of the same
 * range picks them up.
 */
#include "dropbox/ScanBytes.h"

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "footage/MultiRangeFallback.h"
#include "footage/RequestTimes.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"
#include "platform/ranges/Multipart.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace sonark::dropbox {

namespace {

using Range = RemoteAudio::Range;
using Reply = ScanSession::Reply;
using Case = RemoteAudio::FailureCase;
using Net = NetworkFailure::Code;

// Ranges here end before `upper`, while the HTTP header names the last byte, hence the minus one:
// {0,100} and {200,300} become "bytes=0-99,200-299". An empty range would come out with its end
// before its start, so callers must not pass one.
std::string scanRangeHeader(const std::vector<Range>& ranges) {
    std::string header = "bytes=";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i) header += ',';
        header += std::to_string(ranges[i].lower) + '-' + std::to_string(ranges[i].upper - 1);
    }
    return header;
}

// The transport failures a retry may mend: a time-out, a connection lost or
// refused, a name that did not resolve (how curl says the machine is offline).
bool scanNetWorthRetry(Net code) {
    return code == Net::timedOut || code == Net::connectionLost || code == Net::cannotConnect ||
           code == Net::notResolved;
}

// Kept bytes are filed under both exact bounds, so a read cut differently finds nothing, even
// where it overlaps.
std::pair<std::int64_t, std::int64_t> scanKey(Range range) { return {range.lower, range.upper}; }

// A network path the system refuses to use for this traffic (a metered or
// data-saving connection) would end the read at once as offline. The
// transport reports no such path, so there is never one; the step stays so
// that a path monitor can answer here.
std::optional<RemoteAudio::Failure> scanOfflineReason(const Reply&) { return std::nullopt; }

}  // namespace

// One request's outcome and its times, in ms: until the answer began to flow
// (less the time this reader was already receiving other answers), and in all.
struct ScanBytes::Sent {
    Reply reply;
    double firstMs = 0;
    double totalMs = 0;
};

struct ScanBytes::Failed {
    // Held as a pointer so that failures of different types pass through one path and are rethrown
    // with their own type.
    std::exception_ptr error;
    bool cancelled = false;
    bool worthRetry = false;
    bool offline = false;  // ends the read at once, nothing kept
};

// A retry below 1 counts as 1. Retries 1, 2 and 3 wait 0.25, 0.5 and 1 s.
double ScanBytes::defaultRetryDelay(int retry) { return 0.25 * std::pow(2.0, std::max(retry, 1) - 1); }

ScanBytes::ScanBytes(QUrl url, qint64 length, bool multi) : ScanBytes(std::move(url), length, multi, Parts{}) {}

// parts_ is declared before session_, so it is already filled when the session is taken from its
// pool. lastSilent_ starts at minus infinity so that the first silence is reported whatever the
// clock reads.
ScanBytes::ScanBytes(QUrl url, qint64 length, bool multi, Parts parts)
    : url_(std::move(url)),
      length_(length),
      parts_(std::move(parts)),
      session_(parts_.sessions ? parts_.sessions->take() : ScanSession::take()),
      retryDelay_(&ScanBytes::defaultRetryDelay),
      multi_(multi),
      lastSilent_(-std::numeric_limits<double>::infinity()) {
    lastByte_ = clock()->awake();
}

// The session returns to the pool it was taken from. It is moved away here, so every read must
// have ended first.
ScanBytes::~ScanBytes() {
    if (parts_.sessions)
        parts_.sessions->giveBack(std::move(session_));
    else
        ScanSession::giveBack(std::move(session_));
}

std::shared_ptr<Clock> ScanBytes::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }

void ScanBytes::setRetryDelay(RetryDelay delay) {
    std::lock_guard lock(lock_);
    // An empty function restores the default; pause calls whatever is stored without testing it.
    retryDelay_ = delay ? std::move(delay) : RetryDelay(&ScanBytes::defaultRetryDelay);
}

// Hands out a copy, so the function itself runs with the lock released.
ScanBytes::RetryDelay ScanBytes::retryDelay() const {
    std::lock_guard lock(lock_);
    return retryDelay_;
}

// --- the byte source -----------------------------------------------------------

QByteArray ScanBytes::read(ByteRange range, std::stop_token stop) {
    // Offset and length become a half-open range: offset 100 with length 50 is {100,150}. One
    // range asked gives one array back, so front() exists.
    Fetched fetched = fetch({{range.offset, range.offset + range.length}}, {}, std::move(stop));
    return std::move(fetched.data.front());
}

std::vector<QByteArray> ScanBytes::readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    std::vector<Range> asked;
    asked.reserve(ranges.size());
    for (const ByteRange& range : ranges) asked.push_back({range.offset, range.offset + range.length});
    return fetch(asked, {}, std::move(stop)).data;
}

ScanBytes::Fetched ScanBytes::fetch(const std::vector<Range>& ranges, const Hooks& hooks, std::stop_token stop) {
    // The whole list is checked before anything is sent. Empty ranges pass, and without a known
    // length the upper bound is not tested.
    for (const Range& range : ranges)
        if (range.lower < 0 || range.upper < range.lower || (length_ > 0 && range.upper > length_))
            throw RemoteAudio::Failure::corrupt(QStringLiteral("range outside the file"));
    return dispatch(ranges, hooks, stopOrCurrent(std::move(stop)));
}

// --- dispatch --------------------------------------------------------------------

ScanBytes::Fetched ScanBytes::dispatch(const std::vector<Range>& ranges, const Hooks& hooks, std::stop_token stop) {
    if (ranges.empty()) return {};
    bool multi;
    {
        // A snapshot: another thread may clear multi_ right after it, in which case this read
        // still tries the joint request and handles a refusal itself.
        std::lock_guard lock(lock_);
        multi = multi_;
    }
    // An empty range cannot be written into a multi-range header: such a list
    // goes one by one (an empty range needs no request).
    const bool anyEmpty = std::any_of(ranges.begin(), ranges.end(), [](const Range& r) { return r.length() == 0; });
    if (ranges.size() > 1 && multi && !anyEmpty) {
        // Set in the handler but acted on after it, so the exception is finished with before more
        // requests go out. Only the rethrow has to happen inside.
        MultiRangeFallback::Step step;
        try {
            return fetchMany(ranges, hooks, stop);
        } catch (const std::exception& error) {
            step = MultiRangeFallback::after(
                error, int(ranges.size()),
                [this] {
                    std::lock_guard lock(lock_);
                    // Nothing in this class sets the flag back to true, so later reads of this
                    // reader go one by one as well.
                    multi_ = false;
                },
                parts_.settings ? *parts_.settings : SettingsStore::shared());
            if (step == MultiRangeFallback::Step::rethrow) throw;
        }
        // The same list reaches the loop below only once multi_ is false; while it is true,
        // dispatch sends the joint request again.
        if (step == MultiRangeFallback::Step::oneByOne) return dispatch(ranges, hooks, stop);
        // Halves the list in order: 5 ranges become 2 and 3. Each half goes through the same
        // choice again, and a half of one range goes to fetchOne, so the splitting ends.
        const auto middle = ranges.begin() + std::ptrdiff_t(ranges.size() / 2);
        Fetched first = dispatch({ranges.begin(), middle}, hooks, stop);
        Fetched rest = dispatch({middle, ranges.end()}, hooks, stop);
        for (QByteArray& data : rest.data) first.data.push_back(std::move(data));
        first.waitMs = std::max(first.waitMs, rest.waitMs);
        return first;
    }
    Fetched out;
    out.data.reserve(ranges.size());
    // If a later range throws, the finished ones are dropped with `out`; only bytes of the failing
    // range can be held for another read.
    for (const Range& range : ranges) {
        Fetched one = fetchOne(range, hooks, stop);
        out.data.push_back(std::move(one.data.front()));
        out.waitMs = std::max(out.waitMs, one.waitMs);
    }
    return out;
}

// --- one range -------------------------------------------------------------------

ScanBytes::Fetched ScanBytes::fetchOne(Range range, const Hooks& hooks, std::stop_token stop) {
    QByteArray have;
    {
        std::lock_guard lock(lock_);
        // The bytes are taken out of the map, not copied. A second thread reading the same range
        // meanwhile starts from its first byte.
        if (const auto it = kept_.find(scanKey(range)); it != kept_.end()) {
            have = std::move(it->second);
            kept_.erase(it);
        }
    }
    // `attempt` counts the requests that brought too little, `tries` counts every retry; each has
    // its own limit below.
    int attempt = 0;
    int tries = 0;
    double waited = 0;
    for (;;) {
        // With 1500 bytes in hand, range {1000,5000} goes on at 2500 and asks "bytes=2500-4999".
        // An empty range, or one already complete in `have`, returns without a request.
        const std::int64_t from = range.lower + have.size();
        if (from >= range.upper) return {{std::move(have)}, waited};
        const Range rest{from, range.upper};
        HttpRequest request = DropboxClient::byteRequest(url_, requestSeconds);
        request.headers.emplace_back("Range", scanRangeHeader({rest}));
        const Sent sent = send(std::move(request), {rest}, hooks, stop);
        const Reply& reply = sent.reply;
        bool progressed = false;
        // Only a 206 body may be appended, since a plain 200 would start at the file's first byte
        // and not at `from`.
        if (reply.status == 206 && !reply.refused) {
            // Another file behind the same address: nothing of it is kept.
            if (reply.total && length_ > 0 && *reply.total != length_)
                throw RemoteAudio::Failure::of(Case::sizeChanged);
            // Appended even when the transfer broke off, since the next attempt resumes after
            // these bytes.
            have.append(reply.data);
            progressed = true;
            // A full range whose transfer still reported an error goes on to judge; if that allows
            // a retry, the next turn finds nothing missing and returns. Surplus bytes are cut off.
            if (!reply.error && !reply.idled && have.size() >= range.length()) {
                have.truncate(qsizetype(range.length()));
                return {{std::move(have)}, waited + sent.firstMs};
            }
        }
        const Failed failed = judge(sent, attempt, 1, hooks, stop);
        if (failed.cancelled) {
            keep(range, std::move(have));
            std::rethrow_exception(failed.error);
        }
        // An attempt that brought 64 KiB is not counted against the four.
        const int next = progressed && reply.data.size() >= progressBytes ? attempt : attempt + 1;
        // `tries` is 39 during the fortieth request, the first value over 38, so that request is
        // the last.
        if (!failed.worthRetry || next >= maxAttempts || tries > maxTries - 2) {
            if (!failed.offline) keep(range, std::move(have));
            std::rethrow_exception(failed.error);
        }
        {
            std::lock_guard lock(lock_);
            ++retries_;
        }
        double paused;
        try {
            // `next` is still 0 when the first attempt made progress, and the delays count from 1.
            // A stop during the pause throws, so the bytes are put back first.
            paused = pause(std::max(next, 1), reply, stop);
        } catch (...) {
            keep(range, std::move(have));
            throw;
        }
        attempt = next;
        ++tries;
        waited += sent.firstMs + paused * 1000;
    }
}

void ScanBytes::keep(Range range, QByteArray have) {
    if (have.isEmpty()) return;
    std::lock_guard lock(lock_);
    // Replaces whatever another read left for the same range, even if that was longer.
    kept_[scanKey(range)] = std::move(have);
}

// --- several ranges ----------------------------------------------------------------

ScanBytes::Fetched ScanBytes::fetchMany(const std::vector<Range>& ranges, const Hooks& hooks, std::stop_token stop) {
    const std::string header = scanRangeHeader(ranges);
    double waited = 0;
    for (int attempt = 0;; ++attempt) {
        HttpRequest request = DropboxClient::byteRequest(url_, requestSeconds);
        request.headers.emplace_back("Range", header);
        const Sent sent = send(std::move(request), ranges, hooks, stop);
        const Reply& reply = sent.reply;
        std::optional<RemoteAudio::Failure> own;
        if (!reply.refused && !reply.error && !reply.idled) {
            try {
                // Without a boundary the body is not multi-part. judge does not retry this kind on
                // its own account, so it normally reaches the handler in dispatch.
                if (!reply.boundary) throw RemoteAudio::Failure::of(Case::multiRangeUnsupported);
                const std::vector<Multipart::Part> parts = Multipart::parse(reply.data, *reply.boundary);
                return {Multipart::slices(ranges, parts, length_, partsAllowance), waited + sent.firstMs};
            } catch (const RemoteAudio::Failure& failure) {
                // Held back rather than thrown, so that judge can write it to the journal and
                // allow another attempt when the body was merely truncated.
                own = failure;
            }
        }
        const Failed failed = judge(sent, attempt, int(ranges.size()), hooks, stop, own);
        if (failed.cancelled || !failed.worthRetry || attempt + 1 >= maxAttempts) std::rethrow_exception(failed.error);
        {
            std::lock_guard lock(lock_);
            ++retries_;
        }
        waited += sent.firstMs + pause(attempt + 1, reply, stop) * 1000;
    }
}

// --- one request -------------------------------------------------------------------

ScanBytes::Sent ScanBytes::send(HttpRequest request, const std::vector<Range>& ranges, const Hooks& hooks,
                                const std::stop_token& stop) {
    const std::shared_ptr<Clock> clock = this->clock();
    const double start = clock->awake();
    // Seconds from the start until the answer began to flow; set once, by the
    // first call of the byte hook, under lock_.
    std::optional<double> wait;
    double busyAtStart;
    {
        std::lock_guard lock(lock_);
        // With nothing else in flight the last byte belongs to an earlier spell, so silence is
        // measured from this request.
        if (flying_ == 0) lastByte_ = start;
        ++flying_;
        ++asked_;
        // Time spent receiving so far: the closed spells plus the part of an open one that has
        // passed. The difference from the same sum at the first byte is what other answers took
        // up.
        busyAtStart = busy_ + (receiving_ >= 1 ? std::max(0.0, start - busySince_) : 0.0);
    }
    const auto noteBytes = [&](std::int64_t count) {
        const double now = clock->awake();
        {
            std::lock_guard lock(lock_);
            if (!wait) {
                const double busyNow = busy_ + (receiving_ >= 1 ? std::max(0.0, now - busySince_) : 0.0);
                // If the answer begins 3 s after the start and other answers were flowing for 2 s
                // of that, the wait is 1 s.
                wait = std::max(0.0, (now - start) - (busyNow - busyAtStart));
                // A spell opens with its first receiver, so overlapping answers count their common
                // time once.
                if (receiving_ == 0) busySince_ = now;
                ++receiving_;
            }
            lastByte_ = now;
            received_ += count;
        }
        // Called after the lock is released, so a hook may use the readings, which take the same
        // non-recursive lock.
        if (hooks.onBytes) hooks.onBytes(count);
    };
    const auto isIdle = [&] {
        const double now = clock->awake();
        double last;
        {
            std::lock_guard lock(lock_);
            last = lastByte_;
        }
        // lastByte_ is shared by all requests, so bytes of any one of them keep the others alive.
        // A request begun at 100 s, with another's byte at 105 s, is idle only after 117 s.
        return now - std::max(start, last) > silentSeconds;
    };
    // Both lambdas refer to locals of this call, so the session must not use them after fetch
    // returns.
    Reply reply = session_->fetch(std::move(request), ranges, noteBytes, isIdle, stop);
    const double now = clock->awake();
    const double elapsed = now - start;
    std::optional<double> began;
    {
        std::lock_guard lock(lock_);
        --flying_;
        // A set `wait` means this request raised receiving_, so only then is it lowered. The last
        // receiver closes the spell and adds it to busy_.
        if (wait) {
            --receiving_;
            if (receiving_ == 0) busy_ += std::max(0.0, now - busySince_);
        }
        if (reply.port) {
            ports_.insert(*reply.port);
            // Lock order: the reader's, then the pool's.
            (parts_.pool ? *parts_.pool : DropboxPool::shared()).noteConnection(*reply.port, url_.host(), reply.address);
        }
        if (reply.protocolName) protocol_ = reply.protocolName;
        // Counts answers that have a status and no transport error, whereas asked_ was raised at
        // the start. Once keptTimes entries are held, later answers raise the count only.
        if (!reply.error && reply.status != 0) {
            ++requests_;
            if (ms_.size() < keptTimes) ms_.push_back(int(std::floor(elapsed * 1000)));
        }
        if (reply.idled) ++timeouts_;
        began = wait;
    }
    // A request that never got an answer reports its whole duration as the time to first byte.
    return {std::move(reply), 1000 * (began ? *began : elapsed), 1000 * elapsed};
}

ScanBytes::Failed ScanBytes::judge(const Sent& sent, int attempt, int ranges, const Hooks& hooks,
                                   const std::stop_token& stop, const std::optional<RemoteAudio::Failure>& own) {
    const Reply& reply = sent.reply;
    // A transfer the idle test stopped is a time-out, never the caller's stop.
    if (!reply.idled && (stop.stop_requested() || reply.error == Net::cancelled))
        return {std::make_exception_ptr(CancellationError()), true, false};
    // The first matching case decides: a refused answer, then a transport failure or idle stop,
    // then a body that could not be cut. What is left is an answer that ended without delivering
    // its range.
    Failed failed;
    int net = 0;
    if (reply.refused) {
        failed.error = std::make_exception_ptr(*reply.refused);
        failed.worthRetry = reply.refused->kind() == Case::truncated;
    } else if (reply.idled || reply.error) {
        const Net code = reply.idled ? Net::timedOut : *reply.error;
        net = int(code);
        failed.error = std::make_exception_ptr(NetworkFailure(code));
        failed.worthRetry = scanNetWorthRetry(code);
    } else if (own) {
        failed.error = std::make_exception_ptr(*own);
        failed.worthRetry = own->kind() == Case::truncated;
    } else {
        failed.error = std::make_exception_ptr(RemoteAudio::Failure::of(Case::truncated));
        failed.worthRetry = true;
    }
    // Overrides the choice above: a 429 or a 5xx is retried whatever kind of failure it was read
    // as.
    if (reply.status == 429 || reply.status > 499) failed.worthRetry = true;
    // The status is written only for a refused answer and is 0 otherwise. `got` is this attempt's
    // bytes, not the range's total.
    journal(QStringLiteral("dropbox.range"), {{QStringLiteral("status"), reply.refused ? reply.status : 0},
                                              {QStringLiteral("attempt"), attempt},
                                              {QStringLiteral("net"), net},
                                              {QStringLiteral("ms"), qint64(std::floor(sent.totalMs))},
                                              {QStringLiteral("ranges"), ranges},
                                              {QStringLiteral("got"), qint64(reply.data.size())}});
    if (reply.status == 429 && hooks.onRefused) hooks.onRefused(reply.retryAfter);
    // Only a request that never got a status counts as silent; an answer that stalls midway is a
    // time-out without this hook.
    if (reply.status == 0 && reply.idled) {
        const double now = clock()->awake();
        bool report = false;
        {
            std::lock_guard lock(lock_);
            // Test and update share one lock, so when several requests fall silent together only
            // one of them reports.
            if (now - lastSilent_ > silentSeconds) {
                lastSilent_ = now;
                report = true;
            }
        }
        if (report && hooks.onSilent) hooks.onSilent();
    }
    if (std::optional<RemoteAudio::Failure> offline = scanOfflineReason(reply)) {
        failed.error = std::make_exception_ptr(*offline);
        failed.worthRetry = false;
        failed.offline = true;
    }
    return failed;
}

double ScanBytes::pause(int retry, const Reply& reply, const std::stop_token& stop) {
    double seconds = retryDelay()(retry);
    // The cap applies to the server's value, not to the delay function's. A Retry-After of 30
    // waits 10 s; one of 0.1 at the second retry leaves the default 0.5 s.
    if (reply.retryAfter && (reply.status == 429 || reply.status == 503))
        seconds = std::max(seconds, std::min(*reply.retryAfter, longestPause));
    if (!clock()->sleep(seconds, stop)) throw CancellationError();
    return seconds;
}

// --- readings ------------------------------------------------------------------------

ScanBytes::Stats ScanBytes::Stats::of(std::vector<int> times) {
    // Fills the three times only; the counts stay 0 until stats() sets them.
    const RequestTimes spread = RequestTimes::of(std::move(times));
    Stats out;
    out.p50 = spread.median;
    out.p90 = spread.p90;
    out.slowest = spread.slowest;
    return out;
}

ScanBytes::Stats ScanBytes::stats() const {
    std::vector<int> times;
    Stats counts;
    {
        // Counts and times are copied under one lock so that they belong to the same moment; the
        // evaluation runs after its release.
        std::lock_guard lock(lock_);
        counts.requests = requests_;
        counts.retries = retries_;
        counts.timeouts = timeouts_;
        times = ms_;
    }
    Stats out = Stats::of(std::move(times));
    out.requests = counts.requests;
    out.retries = counts.retries;
    out.timeouts = counts.timeouts;
    return out;
}

qint64 ScanBytes::received() const {
    std::lock_guard lock(lock_);
    // Includes bytes of attempts that were thrown away, so a range fetched twice counts twice.
    return received_;
}

qint64 ScanBytes::asked() const {
    std::lock_guard lock(lock_);
    return asked_;
}

bool ScanBytes::multi() const {
    std::lock_guard lock(lock_);
    return multi_;
}

std::optional<QString> ScanBytes::protocolName() const {
    std::lock_guard lock(lock_);
    return protocol_;
}

int ScanBytes::connections() const {
    std::lock_guard lock(lock_);
    return int(ports_.size());
}

qint64 ScanBytes::keptBytes(Range range) const {
    std::lock_guard lock(lock_);
    // Gives 0 while a read of that range is under way, since fetchOne takes the entry out first.
    const auto it = kept_.find(scanKey(range));
    return it == kept_.end() ? 0 : it->second.size();
}

}  // namespace sonark::dropbox
