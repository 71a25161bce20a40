/*
 * Overrides the limits, sink and redirect rule in its own copy of the request, then leaves the
 * sending to the transport.
 */
#include "platform/http/HttpPeek.h"

#include <utility>

namespace sonark {

HttpReply HttpPeek::run(HttpTransport& transport, HttpRequest request, std::size_t keep,
                        std::function<bool(const std::string& url)> follow, std::stop_token stop) {
    request.stopAtHead = keep == 0;
    request.bodyCap = keep;
    request.sink = nullptr;
    request.follow = std::move(follow);
    return transport.send(request, std::move(stop));
}

}  // namespace sonark
