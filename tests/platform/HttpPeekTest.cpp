// The HTTP peek on the transport and the loopback fake server: how much body
// it keeps, when it says the body was cut, the redirects it records, and
// that its own stop is no failure.
#include "core/NetworkFailure.h"
#include "platform/http/CurlTransport.h"
#include "platform/http/HttpPeek.h"
#include "support/Eventually.h"
#include "support/FakeHttpsServer.h"
#include "support/ScriptedTransport.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace sonark;
using test::FakeFault;
using test::FakeHttpsServer;
using test::FakeRequest;
using test::FakeResponse;
using test::TestHttp;

namespace {

// The bytes run a to z and start over (index 26 is 'a' again), so lost or shifted bytes show in a
// comparison.
std::string peekBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = char('a' + i % 26);
    return body;
}

bool followAll(const std::string&) { return true; }
bool followNone(const std::string&) { return false; }

// The fake's routes for the peek cases.
void routePeekPaths(FakeHttpsServer& server) {
    // size is captured by value because the handler runs long after the loop variable is gone.
    for (const std::size_t size : {100u, 4096u, 10240u})
        server.route("GET", "/body" + std::to_string(size), [size](const FakeRequest&) {
            return FakeResponse{200, {{"Content-Type", "video/mp4"}}, peekBody(size)};
        });
    server.route("GET", "/range", [](const FakeRequest&) {
        return FakeResponse{206, {{"Content-Range", "bytes 0-0/12345"}}, "x"};
    });
    // /r1 leads to /r2 on a second host and from there to /range on a third, so following both
    // crosses hosts twice.
    server.route("GET", "/r1", [](const FakeRequest&) {
        return FakeResponse{302, {{"Location", "https://content.dropboxapi.test/r2"}}, {}};
    });
    server.route("GET", "/r2", [](const FakeRequest&) {
        return FakeResponse{307, {{"Location", "https://www.dropbox.test/range"}}, {}};
    });
}

}  // namespace

TEST(HttpPeek, KeepsAtMostKeepBytesAndSaysWhenItCut) {
    FakeHttpsServer server;
    routePeekPaths(server);
    const auto transport = TestHttp::transport(server);
    struct Case {
        const char* name;
        std::string path;
        std::size_t keep;
        bool (*follow)(const std::string&);
        int status;
        std::size_t bodySize;
        bool cut;
        std::vector<HttpHop> hops;
        std::string finalUrl;
    };
    const std::string r1 = TestHttp::url("/r1");
    // cut turns true once keep bytes are in, even when the body ends right there: 4,096 of 4,096
    // counts as cut, 100 of 4,096 does not. With keep 0 nothing is kept and nothing is reported as
    // cut.
    const Case cases[] = {
        {"keep 0: the head only", "/body10240", 0, followNone, 200, 0, false, {}, TestHttp::url("/body10240")},
        {"4,096 of 10 KB", "/body10240", 4096, followNone, 200, 4096, true, {}, TestHttp::url("/body10240")},
        {"exactly 4,096", "/body4096", 4096, followNone, 200, 4096, true, {}, TestHttp::url("/body4096")},
        {"100 bytes", "/body100", 4096, followNone, 200, 100, false, {}, TestHttp::url("/body100")},
        {"a refused redirect", "/r1", 4096, followNone, 302, 0, false,
         {{302, "https://content.dropboxapi.test/r2"}}, r1},
        {"two followed redirects", "/r1", 4096, followAll, 206, 1, false,
         {{302, "https://content.dropboxapi.test/r2"}, {307, "https://www.dropbox.test/range"}},
         "https://www.dropbox.test/range"},
        {"keep 0 follows to the final head", "/r1", 0, followAll, 206, 0, false,
         {{302, "https://content.dropboxapi.test/r2"}, {307, "https://www.dropbox.test/range"}},
         "https://www.dropbox.test/range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = TestHttp::url(c.path);
        const HttpReply result = HttpPeek::run(*transport, request, c.keep, c.follow);
        EXPECT_EQ(result.status, c.status);
        // Only the /body routes answer 200, with the a to z pattern. A followed redirect ends at
        // /range, whose body is one x, and the refused one has size 0, so its expected body is
        // empty.
        EXPECT_EQ(result.body, c.status == 200 ? peekBody(c.bodySize) : std::string(c.bodySize, 'x'));
        EXPECT_EQ(result.bodyCut, c.cut);
        // A refused redirect is still recorded as a hop, while the url stays the one asked for.
        EXPECT_EQ(result.hops, c.hops);
        EXPECT_EQ(result.url, c.finalUrl);
        EXPECT_EQ(result.protocolName, "http/1.1");
        if (c.status == 200) {
            EXPECT_EQ(result.header("content-type"), "video/mp4");
        }
    }
}

TEST(HttpPeek, FindsHeadersUnderLowerCasedNames) {
    FakeHttpsServer server;
    routePeekPaths(server);
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.url = TestHttp::url("/range");
    request.headers = {{"Range", "bytes=0-0"}};
    const HttpReply result = HttpPeek::run(*transport, request, 0, followNone);
    EXPECT_EQ(result.header("content-range"), "bytes 0-0/12345");
    // The map's keys are lower-cased, so a lookup with the server's own spelling finds nothing.
    EXPECT_EQ(result.headers.count("Content-Range"), 0u);
    EXPECT_EQ(server.log().at(0).header("range"), "bytes=0-0");
}

TEST(HttpPeek, MsCountsFromTheStartConnectIncluded) {
    FakeHttpsServer server;
    // The 150 ms delay gives the measured time a lower bound that does not depend on the machine.
    server.script("/late", {{200, {}, "late"}, std::chrono::milliseconds(150), {}, {}});
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.url = TestHttp::url("/late");
    const auto started = std::chrono::steady_clock::now();
    const HttpReply result = HttpPeek::run(*transport, request, 16, followNone);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // A fresh transport: the time holds the connect and the handshake too.
    EXPECT_GE(result.ms, 150);
    // elapsed is taken around the whole call, so the peek's own figure cannot be larger.
    EXPECT_LE(result.ms, elapsed.count());
    EXPECT_EQ(result.body, "late");
}

TEST(HttpPeek, FailuresAndStopsThrow) {
    FakeHttpsServer server;
    // The server sends 10 of 1,000 bytes and then stalls. keep is 4,096 below, so the peek cannot
    // end the request by having enough.
    server.script("/stall", {{200, {}, peekBody(1000)}, {}, 10, {}});
    auto options = TestHttp::options(server);
    // Only this host is led to a port that does not answer; /stall uses the default host and still
    // reaches the fake.
    options.connectTo["www.dropbox.test"] = "127.0.0.1:1";
    CurlTransport transport(options);
    HttpRequest unreachable;
    unreachable.url = TestHttp::url("/x", "www.dropbox.test");
    EXPECT_THROW(HttpPeek::run(transport, unreachable, 0, followNone), NetworkFailure);

    HttpRequest stalled;
    stalled.url = TestHttp::url("/stall");
    std::stop_source stop;
    // Written by the caller thread and read only after join, so it needs no lock.
    std::optional<NetworkFailure::Code> code;
    std::thread caller([&] {
        try {
            HttpPeek::run(transport, stalled, 4096, followNone, stop.get_token());
        } catch (const NetworkFailure& failure) {
            code = failure.networkCode();
        }
    });
    // The stop is asked for only once the server has stalled, so it meets a running request and
    // not one yet to start.
    ASSERT_TRUE(test::eventually([&] { return server.stalls() == 1; }));
    stop.request_stop();
    caller.join();
    EXPECT_EQ(code, NetworkFailure::Code::cancelled);
}

TEST(ScriptedTransport, AnswersInOrderPerUrlAndKeepsTheBodyRules) {
    test::ScriptedTransport transport;
    HttpReply ok;
    ok.status = 200;
    ok.body = peekBody(10);
    transport.queue("https://a.test/x", ok);
    transport.fail("https://a.test/x", NetworkFailure::Code::timedOut);
    HttpRequest request;
    request.url = "https://a.test/x";
    // The first queued answer goes through the peek: 4 of its 10 bytes are kept, "abcd", and the
    // rest is cut.
    const HttpReply cut = HttpPeek::run(transport, request, 4, followNone);
    EXPECT_EQ(cut.body, "abcd");
    EXPECT_TRUE(cut.bodyCut);
    EXPECT_EQ(cut.url, request.url);
    try {
        // The second entry for this URL is the failure, so reaching the next line would mean the
        // order was lost.
        transport.send(request);
        ADD_FAILURE() << "answered";
    } catch (const NetworkFailure& failure) {
        EXPECT_EQ(failure.networkCode(), NetworkFailure::Code::timedOut);
    }
    EXPECT_THROW(transport.send(request), NetworkFailure);  // nothing left queued
    // The request that found the queue empty is logged as well.
    EXPECT_EQ(transport.log().size(), 3u);
}
