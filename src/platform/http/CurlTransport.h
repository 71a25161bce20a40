#pragma once

#include "platform/http/HttpTransport.h"

#include <map>
#include <memory>
#include <string>

namespace sonark {

class CurlEngine;

// HTTPS over libcurl. Every transfer: https only, no redirect followed by
// curl (the request's follow rule decides each hop), no cookies, no netrc,
// never verbose, TLS verification always on, HTTP/2 when the server offers
// it. Bodies and URLs are never logged, and curl's error text (which quotes
// URLs) is never kept.
class CurlTransport final : public HttpTransport {
public:
    // Only tests pass anything but the defaults: the program never redirects
    // a host or adds a certificate authority.
    struct Options {
        // Host name → "address:port" that connections to it go to instead.
        std::map<std::string, std::string> connectTo;
        // A PEM file of the authorities to trust instead of the system's.
        std::string caFile;
        // Whether the proxies of the environment are used.
        bool useProxies = true;
        // Refuse, before any socket opens, a host that connectTo does not
        // map (other than 127.0.0.1 itself), and any peer but 127.0.0.1.
        bool loopbackOnly = false;
    };

    // Without an engine, the transport makes one of its own.
    CurlTransport();
    explicit CurlTransport(Options options, std::shared_ptr<CurlEngine> engine = nullptr);
    ~CurlTransport() override;

    HttpReply send(const HttpRequest& request, std::stop_token stop = {}) override;

    // The program's default transport: one for the whole process, made on
    // first use with the default options, so every call shares its engine and
    // its kept-alive connections. Never destroyed (callers on other threads
    // may still use it while the process ends).
    static CurlTransport& shared();

    const std::shared_ptr<CurlEngine>& engine() const { return engine_; }

    // At most this many redirects are followed in a row; the next one is the
    // final answer.
    static constexpr int maxFollowedHops = 10;

private:
    Options options_;
    std::shared_ptr<CurlEngine> engine_;
};

}  // namespace sonark
