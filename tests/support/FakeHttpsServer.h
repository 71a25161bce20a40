#pragma once

// The project's one fake HTTPS server: HTTP/1.1 over TLS on 127.0.0.1, in
// threads of its own, with keep-alive. At start it makes a certificate
// authority and a leaf for the Dropbox hosts and 127.0.0.1 (P-256) in a 0700
// temporary folder. Requests go to a router (method and path to a handler);
// a fault script per path, consumed in order, overrides the route; every
// request is logged with the connection it came on.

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
