#pragma once

// The project's one fake HTTPS server: HTTP/1.1 over TLS on 127.0.0.1, in
// threads of its own, with keep-alive. At start it makes a certificate
// authority and a leaf for the Dropbox hosts, the usage host and 127.0.0.1 (P-256) in a 0700
// temporary folder. Requests go to a router (method and path to a handler);
// a fault script per path, consumed in order, overrides the route (or only
// shapes how the route's answer goes out); files on disk can be served in
// byte ranges, multi-part too; every request is logged with the connection
// it came on and the body bytes its answer sent.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sonark::test {

struct FakeRequest {
    std::string method;
    std::string path;                            // as asked, query included
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    int connection = 0;  // 1 for the first connection accepted, and so on
    // Body bytes of the answer written to the connection, known once
    // `finished` (the answer was sent whole or broken off).
    std::size_t bytesSent = 0;
    bool finished = false;

    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct FakeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
    std::string body;
};

// What the server does with the next request of a path instead of routing it.
struct FakeFault {
    FakeResponse response;
    std::chrono::milliseconds delay{0};     // before the head is sent
    std::optional<std::size_t> stallAfter;  // this many body bytes, then silence until the client closes
    std::optional<std::size_t> cutAfter;    // this many body bytes, then the connection closes
    bool drop = false;                      // the connection closes without an answer
    // The route answers, as without a fault; the fault only shapes how the
    // answer goes out (delay, stall, cut, drip).
    bool routed = false;
    std::optional<std::size_t> dripPerSecond = std::nullopt;  // the body goes out this many bytes a second
    // The head carries no Content-Length: the body ends where the server
    // closes the connection.
    bool noLength = false;
};

// How serveFile answers a "Range: bytes=…" request (no Range: 200 and the
// whole file; ranges all past the end: 416).
struct FakeRangeServing {
    enum class Mode {
        ranges,     // one range: a single 206; several: multipart/byteranges
        coalesced,  // a single 206 of one range from the first asked to the last
        firstOnly,  // a single 206 of the first range asked
        whole,      // 200 and the whole file
    };
    Mode mode = Mode::ranges;
    bool bareLineFeeds = false;  // multipart line ends "\n" instead of "\r\n"
    std::size_t maxRanges = 0;   // more ranges than this are answered tooManyStatus; 0: no limit
    int tooManyStatus = 413;
    std::optional<std::string> total = std::nullopt;  // written as the Content-Range total instead of the file's length ("*")
};

class FakeHttpsServer {
public:
    // The names the leaf certificate carries.
    static std::vector<std::string> dropboxNames();

    explicit FakeHttpsServer(std::vector<std::string> leafNames = dropboxNames());
    ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer&) = delete;
    FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

    int port() const;
    // The PEM file of the authority that signed the leaf.
    std::string caFile() const;
    // Makes another authority's PEM file in the server's folder: trusting it
    // instead must fail.
    std::string otherCaFile() const;

    using Handler = std::function<FakeResponse(const FakeRequest&)>;
    // Path without the query; a request with no route is answered 404.
    void route(const std::string& method, const std::string& path, Handler handler);
    void script(const std::string& path, FakeFault fault);
    // GET `path` (a temporary link's path, say) answers byte ranges of the
    // file on disk at `file`, read at each request.
    void serveFile(const std::string& path, const std::string& file, FakeRangeServing serving = {});
    // The boundary of the multi-part answers serveFile gives.
    static constexpr const char* rangeBoundary = "sonark-fake-3d6b6a416f9b5";

    std::vector<FakeRequest> log() const;
    // Connections the client closed, by id.
    std::set<int> closedByClient() const;
    // Answers that began a stall so far.
    std::size_t stalls() const;
    // Connections accepted so far.
    int connections() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sonark::test
