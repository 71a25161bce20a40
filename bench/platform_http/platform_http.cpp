// HTTPS round trips on loopback through the transport the program uses
// (libcurl, one engine thread) to the fake server (OpenSSL, a thread per
// connection): a small POST answered with a small JSON body, on a kept-alive
// connection, 200 at a time, and on a fresh connection each (TCP connect and a
// full TLS handshake with a P-256 leaf).
#include "platform/http/CurlTransport.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>

using namespace sonark;
using test::FakeHttpsServer;
using test::FakeRequest;
using test::FakeResponse;
using test::TestHttp;

namespace {

HttpRequest benchPost(const std::string& path) {
    HttpRequest request;
    request.method = "POST";
    request.url = TestHttp::url(path);
    request.headers = {{"Authorization", "Bearer bench"}, {"Content-Type", "application/json"}};
    request.body = R"({"path":"/Videos","limit":2000})";
    return request;
}

void routeBench(FakeHttpsServer& server) {
    const FakeResponse answer{200, {{"Content-Type", "application/json"}}, R"({"entries":[],"cursor":"c","has_more":false})"};
    server.route("POST", "/kept", [answer](const FakeRequest&) { return answer; });
    server.route("POST", "/fresh", [answer](const FakeRequest&) {
        FakeResponse closing = answer;
        closing.headers.push_back({"Connection", "close"});
        return closing;
    });
}

void sendChecked(HttpTransport& transport, const HttpRequest& request) {
    if (transport.send(request).status != 200) throw std::runtime_error("bench request failed");
}

// state.range(0) POSTs per iteration on one kept-alive connection.
void BM_KeptAlivePosts(benchmark::State& state) {
    FakeHttpsServer server;
    routeBench(server);
    const auto transport = TestHttp::transport(server);
    const HttpRequest request = benchPost("/kept");
    sendChecked(*transport, request);  // the connection is open before timing
    for (auto _ : state)
        for (int64_t i = 0; i < state.range(0); ++i) sendChecked(*transport, request);
    state.counters["connections"] = server.connections();
}
BENCHMARK(BM_KeptAlivePosts)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FreshConnectionPost(benchmark::State& state) {
    FakeHttpsServer server;
    routeBench(server);
    const auto transport = TestHttp::transport(server);
    const HttpRequest request = benchPost("/fresh");
    for (auto _ : state) sendChecked(*transport, request);
    state.counters["connections"] = server.connections();
}
BENCHMARK(BM_FreshConnectionPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
