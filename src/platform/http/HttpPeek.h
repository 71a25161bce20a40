#pragma once

#include "platform/http/HttpTransport.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

namespace sonark {

// Sends one request and reports what came back without downloading the body:
// every redirect on the way, the final status, URL and headers, at most
// `keep` body bytes, the protocol and the time taken.
struct HttpPeek {
    // keep 0 stops at the final answer's head (empty body, bodyCut false);
    // otherwise the transfer stops once `keep` bytes are in, and bodyCut says
    // so (a body of exactly `keep` bytes included). A stop by the peek itself
    // is no failure. `follow` decides each redirect (https targets only).
    // Throws NetworkFailure when the request fails, cancelled on `stop`.
    static HttpReply run(HttpTransport& transport, HttpRequest request, std::size_t keep,
                         std::function<bool(const std::string& url)> follow, std::stop_token stop = {});
};

}  // namespace sonark
