#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonark {

// One HTTPS request, as every remote call of the program sends it.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;                                          // sent when not empty

    // The transfer fails with timedOut once nothing arrived for this many
    // seconds of awake time (the kit's clock); it counts silence, not the
    // whole transfer.
    double silenceLimit = 60.0;
    // Body bytes kept at most; a body that reaches the cap is stopped there
    // and the reply says so (bodyCut). Guessed: a 2,000-entry listing page is
    // 0.8 MB.
    std::size_t bodyCap = std::size_t(16) << 20;
    // When set, the final answer's body goes here as it arrives, without a
    // cap, instead of into the reply. Called on the transport's thread.
    std::function<void(std::string_view)> sink;
    // Stop once the final answer's head is in: no body is read.
    bool stopAtHead = false;
    // Asked once the final answer's head is in (status, fields with names
    // lower-cased): false stops the transfer there, before any body, and the
    // reply says so (stopped). Called on the transport's thread.
    std::function<bool(int status, const std::map<std::string, std::string>& fields)> judgeHead;
    // Like sink, but answers whether to go on: false ends the transfer at
    // once and the reply says so (stopped). Called on the transport's thread.
    std::function<bool(std::string_view)> stoppableSink;
    // Asked every idleCheckStep seconds of the kit's clock while the transfer
    // runs (the first time that long after it starts): true stops it, and
    // send() throws cancelled. Called on the transport's thread.
    std::function<bool()> idle;
    static constexpr double idleCheckStep = 0.25;
    // The whole transfer may take at most this many seconds (real time); a
    // backstop behind the silence limit. 0: no such limit.
    double totalLimit = 0;
    // Whether to follow a redirect to that URL; empty follows none. Only
    // https targets are asked about, at most 10 in a row. Called on the
    // sending thread.
    std::function<bool(const std::string& url)> follow;
};

// A redirect the server answered, followed or not.
struct HttpHop {
    int status = 0;
    std::string location;  // the URL it leads to

    friend bool operator==(const HttpHop&, const HttpHop&) = default;
};

// What came back for an HttpRequest.
struct HttpReply {
    std::vector<HttpHop> hops;                   // in the order they came
    int status = 0;                              // of the final answer
    std::map<std::string, std::string> headers;  // names lower-cased, one value per name
    std::string body;                            // empty when the request had a sink
    std::string url;                             // of the final answer
    std::string protocolName;                    // "http/1.1", "h2"
    int localPort = 0;
    std::string peerAddress;
    int ms = 0;            // from the start of send() to its end, connects included
    bool bodyCut = false;  // the body reached the cap and the transfer was stopped
    bool stopped = false;  // the head judge or the stoppable sink ended the transfer

    // The header's value, or empty; `name` in lower case.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends HTTPS requests. send() blocks its caller and may be called from any
// thread at once; it throws NetworkFailure when no answer came (cancelled when
// `stop` was requested). HTTP error statuses are answers, not failures.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpReply send(const HttpRequest& request, std::stop_token stop = {}) = 0;
};

}  // namespace sonark
