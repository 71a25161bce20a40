#pragma once

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "core/RemoteAudioRange.h"
#include "platform/http/CurlTransport.h"
#include "platform/http/HttpTransport.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace sonark {

// The byte-range transfers of remote sound reading (and of the shared links'
// and the player's range reads): each request gives one Reply that tells
// everything that happened, and fetch() never throws. An answer is judged as
// soon as its head is in and one that cannot serve the request is stopped
// before any body; a body that grows past what was asked is stopped too; a
// silent transfer is stopped by its idle test. No redirect is followed: the
// addresses read serve their bytes themselves, so a 3xx is the answer.
//
// Each session has its own connections (at most maxPerHost to one host),
// kept alive between transfers; sessions come from a Pool and go back to it.
// fetch() may be called from several threads at once.
class ScanSession {
public:
    struct Reply {
        int status = 0;  // 0 when no HTTP answer came
        QByteArray data;  // the body received; empty whenever refused
        std::optional<RemoteAudio::Range> contentRange;
        std::optional<std::int64_t> total;  // the file length the Content-Range names
        std::optional<QString> boundary;    // of a multi-part Content-Type
        std::optional<QString> protocolName;  // "http/1.1", "h2"
        std::optional<RemoteAudio::Failure> refused;  // why the answer was not taken
        std::optional<double> retryAfter;  // seconds, when Retry-After is a plain number
        std::optional<NetworkFailure::Code> error;  // the transport failure the transfer ended with
        bool idled = false;  // the idle test stopped it (error cancelled, data so far kept)
        std::optional<int> port;  // local port of the connection
        std::optional<QString> address;  // remote address of the connection
    };

    class Pool;

    static constexpr long maxPerHost = 6;
    // Body room reserved at the head at most, however large the cap.
    static constexpr std::int64_t reserveLimit = std::int64_t(8) << 20;
    // curl's own limits, backstops behind the idle test.
    static constexpr double requestLimit = 3600;
    static constexpr double resourceLimit = 7200;

    explicit ScanSession(CurlTransport::Options options = {}, long perHost = maxPerHost);
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // Sends `request` (its Range header already set) for `ranges` and blocks
    // until the transfer ends. `onBytes` gets 0 when an accepted head is in
    // and then the size of each piece of body; `idle` is asked every
    // HttpRequest::idleCheckStep seconds of the kit's clock and true stops the
    // transfer. Both are called on the session's thread, never under a lock.
    // `stop` ends the transfer at once (error cancelled).
    Reply fetch(HttpRequest request, const std::vector<RemoteAudio::Range>& ranges,
                std::function<void(std::int64_t)> onBytes = {}, std::function<bool()> idle = {},
                std::stop_token stop = {});

    // The process-wide pool's take() and giveBack().
    static std::shared_ptr<ScanSession> take();
    static void giveBack(std::shared_ptr<ScanSession> session);

private:
    CurlTransport transport_;
};

// Sessions kept for reuse: take() hands out the one given back last (its
// connections are the warmest), or a new one; the pool never shrinks.
class ScanSession::Pool {
public:
    // Sessions made by this pool use `options` (tests pass the fake server's).
    explicit Pool(CurlTransport::Options options = {});

    std::shared_ptr<ScanSession> take();
    void giveBack(std::shared_ptr<ScanSession> session);
    // Sessions waiting in the pool now.
    std::size_t idle() const;
    // Sessions made from now on use `options`; the idle ones are let go. For
    // a test build whose remote hosts are a loopback server: called once,
    // before any transfer.
    void reach(CurlTransport::Options options);
    // The options sessions are made with now.
    CurlTransport::Options options() const;

    // The process-wide pool, with the default options; never destroyed.
    static Pool& shared();

private:
    mutable std::mutex lock_;  // guards options_ and idle_
    CurlTransport::Options options_;
    std::vector<std::shared_ptr<ScanSession>> idle_;
};

// The Retry-After value in seconds when it is a plain decimal number (spaces
// and tabs around allowed); none for a date, a negative number or anything
// else (a wait below zero would poison the callers' min and max).
std::optional<double> retryAfterSeconds(std::string_view value);

}  // namespace sonark
