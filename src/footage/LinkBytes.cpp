/*
 * Turns byte ranges of one remote file into HTTP requests and returns the bytes in the order
 * asked. Control runs from readRanges(), which checks the bounds, to readGroup(), which chooses
 * between one joint request and one per range, and on to fetchRanges(), which sends, checks and
 * retries a single request. When a joint request fails for good, MultiRangeFallback decides
 * whether readGroup() calls itself with smaller work or passes the failure on. The counters, the
 * multi-range switch and the delay rule are shared by concurrent reads, so statsLock_ is taken
 * briefly around each use of them.
 */
#include "footage/LinkBytes.h"

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "footage/MultiRangeFallback.h"
#include "footage/RequestTimes.h"
#include "foundation/Journal.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/CurrentStop.h"
#include "platform/ranges/Multipart.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace sonark {

namespace {

using LinkNet = NetworkFailure::Code;
using LinkCase = RemoteAudio::FailureCase;

// The network failures a retry may mend: a time-out, a connection lost or
// refused, a name that did not resolve (how curl says the machine is offline).
bool linkNetWorthRetry(LinkNet code) {
    return code == LinkNet::timedOut || code == LinkNet::connectionLost || code == LinkNet::cannotConnect ||
           code == LinkNet::notResolved;
}

qint64 wholeMs(double seconds) { return std::llround(std::max(0.0, seconds) * 1000); }

// What one failed attempt left for the retry rule.
struct LinkAttempt {
    std::exception_ptr error;
    int status = 0;  // of the answer; 0 when none came
    int net = 0;     // the network failure's code; 0 for an answer
    bool worthRetry = false;
    std::optional<double> retryAfter;
};

}  // namespace

double LinkBytes::defaultRetryDelay(int retry) { return 0.25 * std::pow(2.0, std::max(retry, 1) - 1); }

LinkBytes::LinkBytes(QUrl url, qint64 length, std::shared_ptr<RangeFetcher> fetcher, bool multiRange, Needs needs)
    : url_(std::move(url)),
      length_(length),
      fetcher_(std::move(fetcher)),
      needs_(std::move(needs)),
      retryDelay_(&LinkBytes::defaultRetryDelay),
      multi_(multiRange) {}

void LinkBytes::setRetryDelay(RetryDelay delay) {
    std::lock_guard guard(statsLock_);
    // An empty function is replaced by the default, so fetchRanges() can call the rule without
    // testing it.
    retryDelay_ = delay ? std::move(delay) : RetryDelay(&LinkBytes::defaultRetryDelay);
}

SettingsStore& LinkBytes::settings() const { return needs_.settings ? *needs_.settings : SettingsStore::shared(); }

void LinkBytes::noteEvent(const QString& name, const QVariantMap& fields) const {
    if (needs_.noteEvent)
        needs_.noteEvent(name, fields);
    else
        journal(name, fields);
}

// --- the byte source -----------------------------------------------------------

QByteArray LinkBytes::read(ByteRange range, std::stop_token stop) {
    return readRanges({range}, std::move(stop)).front();
}

std::vector<QByteArray> LinkBytes::readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    std::vector<Range> asked;
    asked.reserve(ranges.size());
    for (const ByteRange& range : ranges) {
        // A length below 1 is unknown: only the range's own form is checked.
        const bool outside = length_ >= 1 && (range.offset > length_ || range.length > length_ - range.offset);
        // The bound is tested by subtraction, so a huge length cannot overflow offset plus length.
        // In a file of 1,000 bytes, offset 900 with length 100 passes and length 101 fails; offset
        // 1,000 with length 0 passes as an empty range. One bad range fails the whole list before
        // any request is sent.
        if (range.offset < 0 || range.length < 0 || outside) throw Dropbox::Failure(Dropbox::Failure::Kind::badResponse);
        asked.push_back({range.offset, range.offset + range.length});
    }
    return readGroup(asked, stopOrCurrent(std::move(stop)));
}

std::vector<QByteArray> LinkBytes::readGroup(const std::vector<Range>& ranges, const std::stop_token& stop) {
    if (ranges.empty()) return {};
    // A range header cannot name an empty range: a list holding one goes one
    // by one, and the empty range needs no request.
    const bool anyEmpty = std::any_of(ranges.begin(), ranges.end(), [](const Range& r) { return r.length() == 0; });
    if (ranges.size() >= 2 && !anyEmpty && multiRange()) {
        // Kept outside the try block, so the smaller requests below run after the handler has
        // ended and their own failures are not caught here.
        MultiRangeFallback::Step step;
        try {
            return fetchRanges(ranges, stop);
        } catch (const std::exception& error) {
            step = MultiRangeFallback::after(
                error, int(ranges.size()),
                [this] {
                    {
                        std::lock_guard guard(statsLock_);
                        multi_ = false;
                    }
                    if (needs_.multiRangeRefused) needs_.multiRangeRefused();
                },
                settings());
            if (step == MultiRangeFallback::Step::rethrow) throw;
        }
        // The callback above has set multi_ to false by now, so this call takes the one-by-one
        // loop instead of repeating the joint request.
        if (step == MultiRangeFallback::Step::oneByOne) return readGroup(ranges, stop);
        // Nine ranges become four and five. Each half may be split again, and the recursion ends
        // at the latest with single ranges, which go to the loop below. Reading the first half
        // first keeps the results in the order asked.
        const auto middle = ranges.begin() + std::ptrdiff_t(ranges.size() / 2);
        std::vector<QByteArray> out = readGroup({ranges.begin(), middle}, stop);
        std::vector<QByteArray> rest = readGroup({middle, ranges.end()}, stop);
        for (QByteArray& data : rest) out.push_back(std::move(data));
        return out;
    }
    std::vector<QByteArray> out;
    out.reserve(ranges.size());
    // An empty range still adds an empty entry, so result i belongs to range i.
    for (const Range& range : ranges)
        out.push_back(range.length() == 0 ? QByteArray() : std::move(fetchRanges({range}, stop).front()));
    return out;
}

// --- one request ---------------------------------------------------------------------

HttpRequest LinkBytes::requestFor(const std::string& rangeHeader) const {
    std::optional<HttpRequest> routed;
    // Only an address with a fragment is offered to the callback; when it returns nothing, the
    // plain request is used.
    if (needs_.request && url_.hasFragment()) routed = needs_.request(url_, requestTimeout);
    HttpRequest request = routed ? std::move(*routed) : Dropbox::plainRangeRequest(url_, requestTimeout);
    request.headers.emplace_back("Range", rangeHeader);
    return request;
}

void LinkBytes::answered(const RangeReply& reply, double seconds) {
    std::lock_guard guard(statsLock_);
    ++requests_;
    // Past the limit the times are dropped while requests_ goes on counting, so the percentiles
    // then describe the earliest answers only.
    if (ms_.size() < mostSamples) ms_.push_back(int(wholeMs(seconds)));
    if (reply.protocolName) protocol_ = reply.protocolName;
}

std::vector<QByteArray> LinkBytes::take(RangeReply& reply, const std::vector<Range>& ranges) const {
    // A refusal comes first, because the data of such an answer is not the file's bytes.
    if (reply.refused) throw *reply.refused;
    if (ranges.size() >= 2) {
        // Without a boundary the answer is not in parts and cannot be matched to several ranges.
        // This failure kind makes MultiRangeFallback switch to single ranges.
        if (!reply.boundary) throw RemoteAudio::Failure::of(LinkCase::multiRangeUnsupported);
        return Multipart::slices(ranges, Multipart::parse(reply.data, *reply.boundary), length_, partsSlack);
    }
    // Another file behind the same address now.
    if (reply.total && length_ >= 1 && *reply.total != length_) throw RemoteAudio::Failure::of(LinkCase::sizeChanged);
    if (reply.data.size() != ranges.front().length()) throw RemoteAudio::Failure::of(LinkCase::truncated);
    return {std::move(reply.data)};
}

// The loop ends only by returning the bytes or by throwing. Failures other than the two kinds
// caught below leave at once, without a retry.
std::vector<QByteArray> LinkBytes::fetchRanges(const std::vector<Range>& ranges, const std::stop_token& stop) {
    const std::string header = rangeHeaderValue(ranges);
    // Copied under the lock and called without it, so a custom rule may take its time or read the
    // statistics, and one read keeps the same rule throughout.
    const RetryDelay delayOf = [this] {
        std::lock_guard guard(statsLock_);
        return retryDelay_;
    }();
    const std::shared_ptr<Clock> clock = Clock::shared();
    for (int attempt = 0;; ) {
        const HttpRequest request = requestFor(header);
        const double start = clock->awake();
        if (needs_.waitForSlot ? !needs_.waitForSlot(stop) : stop.stop_requested()) throw CancellationError();
        LinkAttempt failed;
        try {
            RangeReply reply = fetcher_->fetch(request, ranges, stop);
            // Counted before the answer is checked, so refused and truncated answers are in the
            // statistics too.
            answered(reply, clock->awake() - start);
            failed.status = reply.status;
            failed.retryAfter = reply.retryAfter;
            try {
                return take(reply, ranges);
            } catch (const RemoteAudio::Failure& failure) {
                failed.error = std::current_exception();
                // Of the failures found in the answer itself only a truncated one is retried; a
                // changed size, for example, would be the same next time. The status rules below
                // can still override this.
                failed.worthRetry = failure.kind() == LinkCase::truncated;
            }
        } catch (const NetworkFailure& failure) {
            // The caller's stop ends the read; it is not the attempt's failure.
            if (stop.stop_requested()) throw CancellationError();
            failed.error = std::current_exception();
            failed.net = int(failure.networkCode());
            failed.worthRetry = linkNetWorthRetry(failure.networkCode());
            if (failure.networkCode() == LinkNet::timedOut) {
                std::lock_guard guard(statsLock_);
                ++timeouts_;
            }
        }
        // A network failure leaves the status at 0, so it is noted here as well; a 206 whose
        // content failed the checks is not.
        if (failed.status != 206)
            noteEvent(QStringLiteral("dropbox.range"),
                      {{QStringLiteral("status"), failed.status},
                       {QStringLiteral("attempt"), attempt},
                       {QStringLiteral("net"), failed.net},
                       {QStringLiteral("ms"), wholeMs(clock->awake() - start)},
                       {QStringLiteral("ranges"), int(ranges.size())}});
        // No network path here refuses this traffic as metered or
        // data-saving, so no attempt ends the read as offline.
        // Whatever an overloaded server's answer failed with, it may pass.
        const bool refusedForLoad = failed.status == 429;
        if (refusedForLoad || failed.status >= 500) failed.worthRetry = true;
        // The limit follows the latest answer, not the first. After three retries for status 500,
        // a 429 at attempt 3 may still go on, as 3 is below 5. Attempts count from 0, so 3 retries
        // mean at most 4 requests.
        const int retries = refusedForLoad ? retriesAfter429 : retriesOtherwise;
        if (!failed.worthRetry || attempt >= retries) std::rethrow_exception(failed.error);
        {
            std::lock_guard guard(statsLock_);
            ++retries_;
        }
        const int next = attempt + 1;
        const double base = delayOf(next);
        double delay = base;
        if (refusedForLoad) {
            if (needs_.noteRefusal) needs_.noteRefusal();
            const double stretched = factor429 * base;
            // At the third retry the default base is 1 s, stretched to 8 s. A Retry-After of 20
            // makes it 20 s, one of 60 is cut to 30 s, and one of 2 leaves 8 s. At the fifth, 8 ×
            // 4 = 32 s is cut to 30 s.
            delay = std::min(failed.retryAfter ? std::max(*failed.retryAfter, stretched) : stretched, longest429);
            delay = std::max(delay, 0.0);
        } else if (failed.status == 503 && failed.retryAfter) {
            // The server's wish is capped first and then raised to the base, so a Retry-After of
            // 60 gives 10 s and one of 0 still pauses for the base delay.
            delay = std::max(std::min(*failed.retryAfter, longest503), base);
        }
        if (!clock->sleep(delay, stop)) throw CancellationError();
        attempt = next;
    }
}

// --- readings ----------------------------------------------------------------------------

LinkBytes::Stats LinkBytes::stats() const {
    std::vector<int> times;
    Stats counts;
    {
        std::lock_guard guard(statsLock_);
        counts.requests = requests_;
        counts.retries = retries_;
        counts.timeouts = timeouts_;
        times = ms_;
    }
    // Worked out from a copy after the lock is released, so readers are not held up by it.
    const RequestTimes spread = RequestTimes::of(std::move(times));
    Stats out = counts;
    out.median = spread.median;
    out.p90 = spread.p90;
    out.slowest = spread.slowest;
    return out;
}

bool LinkBytes::multiRange() const {
    std::lock_guard guard(statsLock_);
    return multi_;
}

std::optional<QString> LinkBytes::protocolName() const {
    std::lock_guard guard(statsLock_);
    return protocol_;
}

}  // namespace sonark
