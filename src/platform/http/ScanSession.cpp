/*
 * Carries out one byte-range request and reports its outcome, network failures included, in a
 * reply value. fetch() hangs hooks on its own copy of the request and blocks in the transport's
 * send(); meanwhile the hooks judge the head against the wanted ranges, collect the body up to a
 * cap and may end the transfer early. What send() returns or throws is then added to the same
 * reply. A pool guarded by one mutex keeps idle sessions, so that their connections can serve
 * later callers.
 */
#include "platform/http/ScanSession.h"

#include "platform/http/CurlEngine.h"
#include "platform/ranges/ContentRange.h"
#include "platform/ranges/Multipart.h"
#include "platform/ranges/RangeVerdict.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sonark {

std::optional<double> retryAfterSeconds(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    double seconds = 0;
    // from_chars also accepts "inf" and "nan", hence the isfinite test, and it stops at the first
    // character it cannot use, hence the end test: "120" gives 120, while "1e3" stops after the 1
    // in fixed format and gives none.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds,
                                              std::chars_format::fixed);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

ScanSession::ScanSession(CurlTransport::Options options, long perHost)
    : transport_(std::move(options), std::make_shared<CurlEngine>(perHost)) {}

ScanSession::Reply ScanSession::fetch(HttpRequest request, const std::vector<RemoteAudio::Range>& ranges,
                                      std::function<void(std::int64_t)> onBytes, std::function<bool()> idle,
                                      std::stop_token stop) {
    using Case = RemoteAudio::FailureCase;
    const std::int64_t cap = rangeCap(ranges);
    // Everything below runs on the engine's thread while this one waits in
    // send(), and the engine is done with it when send() returns: the reply
    // needs no lock.
    Reply reply;
    // Hooks and limits already set in the request are overwritten; it was passed by value, so the
    // caller's object keeps its own.
    request.follow = nullptr;
    request.stopAtHead = false;
    request.sink = nullptr;
    request.silenceLimit = requestLimit;
    request.totalLimit = resourceLimit;
    request.judgeHead = [&](int status, const std::map<std::string, std::string>& fields) {
        reply.status = status;
        const auto field = [&](const char* name) -> const std::string* {
            const auto it = fields.find(name);
            return it == fields.end() ? nullptr : &it->second;
        };
        // Read before the verdict, so that a refused answer such as a 503 still tells how long to
        // wait.
        if (const std::string* value = field("retry-after")) reply.retryAfter = retryAfterSeconds(*value);
        const RangeAnswer answer = RangeAnswer::fromHead(status, fields);
        if (const auto read = parseContentRange(answer.contentRange)) {
            reply.contentRange = read->range;
            reply.total = read->total;
        }
        reply.boundary = Multipart::boundary(answer.contentType);
        reply.refused = judgeRanges(answer, ranges, cap);
        // For a cap of 50 MiB this reserves 8 MiB and the buffer grows as bytes really arrive; a
        // refused answer reserves nothing.
        if (!reply.refused) reply.data.reserve(qsizetype(std::min(cap, reserveLimit)));
        if (onBytes) onBytes(0);
        return !reply.refused;
    };
    request.stoppableSink = [&](std::string_view bytes) {
        reply.data.append(bytes.data(), qsizetype(bytes.size()));
        // Exactly `cap` bytes still pass; with a single range of 100 bytes, the 101st refuses the
        // answer. This catches the body whose head announced no length and so passed the verdict.
        if (reply.data.size() > cap) {
            reply.refused = RemoteAudio::Failure::of(Case::rangeIgnored);
            reply.data = QByteArray();
            return false;
        }
        if (onBytes) onBytes(std::int64_t(bytes.size()));
        return true;
    };
    request.idle = [&] {
        if (!idle || !idle()) return false;
        // Tells this stop apart from one through the stop token, which ends with the same
        // cancelled code.
        reply.idled = true;
        return true;
    };
    try {
        const HttpReply answer = transport_.send(request, stop);
        if (!answer.protocolName.empty()) reply.protocolName = QString::fromStdString(answer.protocolName);
        if (answer.localPort > 0) reply.port = answer.localPort;
        if (!answer.peerAddress.empty()) reply.address = QString::fromStdString(answer.peerAddress);
    } catch (const NetworkFailure& failure) {
        // Status, head fields and the bytes received so far stay in the reply; protocol, port and
        // address stay unset, as send() returned nothing to read them from.
        reply.error = failure.networkCode();
    }
    // Stopping a refused answer is no transport failure.
    if (reply.refused) {
        reply.data = QByteArray();
        reply.error.reset();
    }
    return reply;
}

std::shared_ptr<ScanSession> ScanSession::take() { return Pool::shared().take(); }
void ScanSession::giveBack(std::shared_ptr<ScanSession> session) { Pool::shared().giveBack(std::move(session)); }

ScanSession::Pool::Pool(CurlTransport::Options options) : options_(std::move(options)) {}

std::shared_ptr<ScanSession> ScanSession::Pool::take() {
    // Only the copy of the options is made under the lock; the new session and its engine are
    // built after it is released, so other threads need not wait for that.
    CurlTransport::Options options;
    {
        std::lock_guard guard(lock_);
        if (!idle_.empty()) {
            auto session = std::move(idle_.back());
            idle_.pop_back();
            return session;
        }
        options = options_;
    }
    return std::make_shared<ScanSession>(std::move(options));
}

void ScanSession::Pool::reach(CurlTransport::Options options) {
    // Declared before the guard, so it is destroyed after it: the old sessions are torn down with
    // the lock already released.
    std::vector<std::shared_ptr<ScanSession>> dropped;
    std::lock_guard guard(lock_);
    options_ = std::move(options);
    dropped.swap(idle_);
}

CurlTransport::Options ScanSession::Pool::options() const {
    std::lock_guard guard(lock_);
    return options_;
}

void ScanSession::Pool::giveBack(std::shared_ptr<ScanSession> session) {
    if (!session) return;
    std::lock_guard guard(lock_);
    idle_.push_back(std::move(session));
}

std::size_t ScanSession::Pool::idle() const {
    std::lock_guard guard(lock_);
    return idle_.size();
}

ScanSession::Pool& ScanSession::Pool::shared() {
    // The first call makes the pool, thread-safely; as it is never deleted, its sessions are not
    // torn down by static destructors at exit.
    static Pool* const pool = new Pool();
    return *pool;
}

}  // namespace sonark
