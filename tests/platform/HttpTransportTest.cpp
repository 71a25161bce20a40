// The HTTPS transport against the loopback fake server: what reaches the
// server, which certificates are refused, how each failure below HTTP is
// reported, redirects and connection reuse.
#include "core/NetworkFailure.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "platform/http/CurlEngine.h"
#include "platform/http/CurlFailure.h"
#include "platform/http/CurlTransport.h"
#include "support/Eventually.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

using namespace sonark;
using test::FakeFault;
using test::FakeHttpsServer;
using test::FakeRequest;
using test::FakeResponse;
using test::TestHttp;
using Code = NetworkFailure::Code;

namespace {

// The code of the failure `send` threw, or nothing when it answered.
std::optional<Code> transportFailureOf(const std::function<void()>& send) {
    try {
        send();
    } catch (const NetworkFailure& failure) {
        return failure.networkCode();
    }
    return std::nullopt;
}

FakeResponse okText(std::string body) { return {200, {{"Content-Type", "text/plain"}}, std::move(body)}; }

// A loopback port nothing listens on (bound, then closed again).
int closedLoopbackPort() {
    // The zeroed port asks the kernel for a free one, and getsockname reads back which it gave.
    // Nothing listens there after the close, so a connect is refused at once.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(socket);
    return ntohs(address.sin_port);
}

}  // namespace

TEST(HttpsTransport, PostReachesTheFakeWithTheTestAuthority) {
    FakeHttpsServer server;
    server.route("POST", "/2/users/get_current_account", [](const FakeRequest&) {
        return FakeResponse{200, {{"Content-Type", "application/json"}}, R"({"name":"A"})"};
    });
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.method = "POST";
    request.url = TestHttp::url("/2/users/get_current_account");
    request.headers = {{"Authorization", "Bearer t0ken"}, {"Content-Type", "application/json"}};
    request.body = "null";
    const HttpReply reply = transport->send(request);

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"name":"A"})");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.url, request.url);
    EXPECT_TRUE(reply.hops.empty());
    EXPECT_FALSE(reply.bodyCut);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/2/users/get_current_account");
    // The connection goes to the loopback server, but the Host header still carries the name from
    // the URL.
    EXPECT_EQ(log[0].header("host"), "api.dropboxapi.test");
    EXPECT_EQ(log[0].header("authorization"), "Bearer t0ken");
    EXPECT_EQ(log[0].header("content-type"), "application/json");
    // curl can add an Expect header to a POST and then hold the body back until the server agrees;
    // none may be sent.
    EXPECT_EQ(log[0].header("expect"), "");
    EXPECT_EQ(log[0].body, "null");
}

TEST(HttpsTransport, TwoRequestsShareOneConnection) {
    FakeHttpsServer server;
    server.route("GET", "/a", [](const FakeRequest&) { return okText("one"); });
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.url = TestHttp::url("/a", "content.dropboxapi.test");
    const HttpReply first = transport->send(request);
    const HttpReply second = transport->send(request);

    EXPECT_EQ(second.body, "one");
    const auto log = server.log();
    ASSERT_EQ(log.size(), 2u);
    // Reuse is seen from both ends: the server counts one connection for the two requests, and the
    // client reports the same local port twice.
    EXPECT_EQ(log[0].connection, log[1].connection);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(second.protocolName, "http/1.1");
    EXPECT_EQ(second.peerAddress, "127.0.0.1");
    EXPECT_EQ(second.localPort, first.localPort);
    EXPECT_GT(second.localPort, 0);
    EXPECT_NE(second.localPort, server.port());
}

TEST(HttpsTransport, RefusesACertificateItCannotTrust) {
    struct Case {
        const char* name;
        std::vector<std::string> leafNames;
        bool otherAuthority;
    };
    // Each row breaks one thing only. The first certificate comes from the trusted authority but
    // lacks the host's name; the second has the name, but the client is given another authority's
    // file.
    const Case cases[] = {
        {"a leaf without the host's name", {"other.test"}, false},
        {"a leaf of another authority", FakeHttpsServer::dropboxNames(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpsServer server(c.leafNames);
        auto options = TestHttp::options(server);
        if (c.otherAuthority) options.caFile = server.otherCaFile();
        CurlTransport transport(options);
        HttpRequest request;
        request.url = TestHttp::url("/x");
        try {
            transport.send(request);
            ADD_FAILURE() << "answered";
        } catch (const NetworkFailure& failure) {
            EXPECT_EQ(failure.networkCode(), Code::certificateRefused);
            EXPECT_FALSE(failure.isPassing());
        }
        // The handshake fails before any HTTP is sent, so the server must have seen no request.
        EXPECT_TRUE(server.log().empty());
    }
}

TEST(HttpsTransport, ReportsEachFailureBelowHttp) {
    FakeHttpsServer server;
    server.route("GET", "/body", [](const FakeRequest&) { return okText(std::string(10000, 'b')); });
    struct Case {
        const char* name;
        // Each row changes the options or the request, or scripts the shared server, starting from
        // a setup that would succeed.
        std::function<void(CurlTransport::Options&, HttpRequest&)> set;
        Code expected;
        bool reachesServer;
    };
    const int closedPort = closedLoopbackPort();
    const Case cases[] = {
        {"a closed port",
         [&](auto& o, auto&) { o.connectTo["api.dropboxapi.test"] = "127.0.0.1:" + std::to_string(closedPort); },
         Code::cannotConnect, false},
        {"the connection dropped mid-body",
         [&](auto&, auto&) { server.script("/body", {okText(std::string(10000, 'b')), {}, {}, 3000}); },
         Code::connectionLost, true},
        {"the connection dropped before an answer", [&](auto&, auto&) { server.script("/body", {{}, {}, {}, {}, true}); },
         Code::connectionLost, true},
        {"an http URL", [](auto&, auto& r) { r.url = "http://api.dropboxapi.test/body"; }, Code::refusedScheme, false},
        {"a host the test did not map", [](auto&, auto& r) { r.url = "https://www.example.com/body"; }, Code::cannotConnect,
         false},
        {"a peer other than 127.0.0.1",
         [&](auto& o, auto&) { o.connectTo["api.dropboxapi.test"] = "127.0.0.2:" + std::to_string(server.port()); },
         Code::cannotConnect, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = TestHttp::options(server);
        HttpRequest request;
        request.url = TestHttp::url("/body");
        c.set(options, request);
        CurlTransport transport(options);
        // The server and its log are shared by all rows, so each row compares with the counts from
        // just before its send.
        const auto before = server.log().size();
        const int connectionsBefore = server.connections();
        EXPECT_EQ(transportFailureOf([&] { transport.send(request); }), c.expected);
        EXPECT_EQ(server.log().size() > before, c.reachesServer);
        // For these rows an unchanged log is not enough: no connection may have been opened to the
        // server either.
        if (!c.reachesServer) {
            EXPECT_EQ(server.connections(), connectionsBefore);
        }
    }
}

TEST(HttpsTransport, SilenceOnTheKitClockTimesOut) {
    FakeHttpsServer server;
    server.script("/slow", {okText(std::string(1000, 's')), {}, 10, {}});
    auto clock = std::make_shared<FakeClock>();
    // Stands in before the transport is made and, declared earlier, is removed only after the
    // transport has gone.
    Clock::Override use(clock);
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.url = TestHttp::url("/slow");
    request.silenceLimit = 30;
    std::optional<Code> failure;
    // The main thread polls answered while the caller runs, so it is atomic; failure is read only
    // after join and can stay plain.
    std::atomic<bool> answered = false;
    std::thread caller([&] {
        failure = transportFailureOf([&] { transport->send(request); });
        answered = true;
    });
    ASSERT_TRUE(test::eventually([&] { return server.stalls() == 1; }));
    // The head may reach the client after any one step, so time runs on in
    // steps until the client gives up; real time is not what counts.
    EXPECT_TRUE(test::eventually([&] {
        // Each poll moves the fake clock on by one second, so the 30-second silence limit takes at
        // least 30 polls.
        clock->advance(1);
        return answered.load();
    }));
    caller.join();
    EXPECT_GE(clock->awake() - 1000.0, 30.0);
    EXPECT_EQ(failure, Code::timedOut);
    // The rest of the reply could still arrive on this connection, so it has to be closed and not
    // kept for another request.
    EXPECT_TRUE(test::eventually([&] { return server.closedByClient().count(1) == 1; }));
}

TEST(HttpsTransport, AStopDuringAStallCancelsAndClosesTheConnection) {
    FakeHttpsServer server;
    server.script("/stall", {okText(std::string(1000, 's')), {}, 10, {}});
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.url = TestHttp::url("/stall");
    std::stop_source stop;
    std::optional<Code> failure;
    std::thread caller([&] { failure = transportFailureOf([&] { transport->send(request, stop.get_token()); }); });
    // The stall puts the caller in the middle of a reply, with 990 bytes that do not come, so the
    // stop has to break off a running transfer.
    ASSERT_TRUE(test::eventually([&] { return server.stalls() == 1; }));
    stop.request_stop();
    caller.join();
    EXPECT_EQ(failure, Code::cancelled);
    EXPECT_TRUE(test::eventually([&] { return server.closedByClient().count(1) == 1; }));
}

TEST(HttpsTransport, AFollowedHopToAnotherHostCarriesNoCredentials) {
    FakeHttpsServer server;
    // This redirect has a body of its own, "moved", which must not end up in the final reply.
    server.route("POST", "/start", [](const FakeRequest&) {
        return FakeResponse{302, {{"Location", "https://content.dropboxapi.test/next"}}, "moved"};
    });
    server.route("GET", "/next", [](const FakeRequest&) {
        // A relative Location is resolved against the host that sent it, so /last is asked of
        // content.dropboxapi.test and not of the first host.
        return FakeResponse{301, {{"Location", "/last"}}, {}};
    });
    server.route("GET", "/last", [](const FakeRequest&) { return okText("here"); });
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.method = "POST";
    request.url = TestHttp::url("/start");
    request.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}, {"X-Kept", "1"}};
    request.body = "{}";
    request.follow = [](const std::string&) { return true; };
    const HttpReply reply = transport->send(request);

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "here");
    EXPECT_EQ(reply.url, "https://content.dropboxapi.test/last");
    const std::vector<HttpHop> hops = {{302, "https://content.dropboxapi.test/next"},
                                       {301, "https://content.dropboxapi.test/last"}};
    EXPECT_EQ(reply.hops, hops);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].header("authorization"), "Bearer secret");
    // Both later requests are checked because the second hop stays on the new host: the
    // credentials must not come back once dropped.
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].method, "GET") << "a POST answered 302 goes on as a GET";
        EXPECT_EQ(log[i].header("authorization"), "");
        EXPECT_EQ(log[i].header("x-kept"), "1");
        EXPECT_EQ(log[i].body, "");
    }
}

TEST(HttpsTransport, NeverFollowsToHttpNorBeyondTenHops) {
    FakeHttpsServer server;
    server.route("GET", "/plain", [](const FakeRequest&) {
        return FakeResponse{302, {{"Location", "http://api.dropboxapi.test/x"}}, {}};
    });
    server.route("GET", "/loop", [](const FakeRequest&) { return FakeResponse{307, {{"Location", "/loop"}}, {}}; });
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    // The rule says yes to everything, so the two stops below come from the transport itself.
    request.follow = [](const std::string&) { return true; };

    request.url = TestHttp::url("/plain");
    const HttpReply plain = transport->send(request);
    // A redirect to plain http does not throw: the 302 becomes the reply, its target is listed as
    // a hop and url stays at the last address really asked.
    EXPECT_EQ(plain.status, 302);
    ASSERT_EQ(plain.hops.size(), 1u);
    EXPECT_EQ(plain.hops[0].location, "http://api.dropboxapi.test/x");
    EXPECT_EQ(plain.url, request.url);

    request.url = TestHttp::url("/loop");
    const HttpReply loop = transport->send(request);
    EXPECT_EQ(loop.status, 307);
    // With a limit of ten, the first request and ten followed hops make eleven 307 answers. The
    // eleventh is recorded but not followed.
    EXPECT_EQ(loop.hops.size(), std::size_t(CurlTransport::maxFollowedHops + 1));
    // The leading 1 is the /plain request, so with that limit the log holds 1 + 10 + 1 = 12.
    EXPECT_EQ(server.log().size(), 1u + CurlTransport::maxFollowedHops + 1);
}

TEST(HttpsTransport, BodiesGoToTheSinkOrStopAtTheCap) {
    FakeHttpsServer server;
    const std::string big(100000, 'q');
    server.route("GET", "/big", [&](const FakeRequest&) { return okText(big); });
    const auto transport = TestHttp::transport(server);
    HttpRequest request;
    request.url = TestHttp::url("/big");

    std::string sunk;
    request.sink = [&](std::string_view bytes) { sunk.append(bytes); };
    const HttpReply whole = transport->send(request);
    EXPECT_EQ(sunk, big);
    EXPECT_TRUE(whole.body.empty());
    EXPECT_FALSE(whole.bodyCut);

    // The sink is taken away first, so that the cap is tried on the reply's own body.
    request.sink = nullptr;
    request.bodyCap = 1000;
    const HttpReply capped = transport->send(request);
    EXPECT_EQ(capped.body, big.substr(0, 1000));
    // Reaching the cap is no failure: send returns the first 1,000 bytes and marks the body as
    // cut.
    EXPECT_TRUE(capped.bodyCut);
}

TEST(CurlFailureTable, MapsCurlResultsToNetworkCodes) {
    struct Case {
        CURLcode curl;
        // The socket's errno tells apart results that curl reports alike: CURLE_COULDNT_CONNECT
        // gives cannotConnect with ECONNREFUSED and timedOut with ETIMEDOUT.
        int osErrno;
        Code expected;
    };
    const Case cases[] = {
        {CURLE_UNSUPPORTED_PROTOCOL, 0, Code::refusedScheme},
        {CURLE_COULDNT_RESOLVE_HOST, 0, Code::notResolved},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, Code::cannotConnect},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, Code::timedOut},
        {CURLE_OPERATION_TIMEDOUT, 0, Code::timedOut},
        {CURLE_SSL_CONNECT_ERROR, 0, Code::tlsFailed},
        {CURLE_PEER_FAILED_VERIFICATION, 0, Code::certificateRefused},
        {CURLE_SSL_CACERT_BADFILE, 0, Code::certificateRefused},
        {CURLE_ABORTED_BY_CALLBACK, 0, Code::cancelled},
        {CURLE_RECV_ERROR, ECONNRESET, Code::connectionLost},
        {CURLE_PARTIAL_FILE, 0, Code::connectionLost},
        {CURLE_GOT_NOTHING, 0, Code::connectionLost},
        {CURLE_HTTP2_STREAM, 0, Code::connectionLost},
    };
    for (const Case& c : cases) EXPECT_EQ(networkCodeForCurl(c.curl, c.osErrno), c.expected) << c.curl;
    // The two loops split the codes: a refused scheme, a refused certificate and a cancellation
    // are final, the five others count as passing.
    for (const Code code : {Code::refusedScheme, Code::certificateRefused, Code::cancelled})
        EXPECT_FALSE(NetworkFailure(code).isPassing()) << int(code);
    for (const Code code : {Code::notResolved, Code::cannotConnect, Code::timedOut, Code::tlsFailed, Code::connectionLost})
        EXPECT_TRUE(NetworkFailure(code).isPassing()) << int(code);
}

TEST(HttpsTransport, TheProcessWideTransportIsOneAndOpensOnlyHttps) {
    EXPECT_EQ(&CurlTransport::shared(), &CurlTransport::shared());
    HttpRequest request;
    request.url = "http://127.0.0.1:1/never";  // refused before any socket opens
    EXPECT_EQ(transportFailureOf([&] { CurlTransport::shared().send(request); }), Code::refusedScheme);
    request.url = "not a URL";
    EXPECT_EQ(transportFailureOf([&] { CurlTransport::shared().send(request); }), Code::refusedScheme);
}

namespace {

std::set<std::string> threadIds() {
    std::set<std::string> ids;
    // Linux lists each thread of the process as a folder named by its thread id.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// The signals a thread of this process blocks, from its status in /proc.
unsigned long long blockedSignalsOf(const std::string& id) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    // The text after the seven characters of "SigBlk:" is a hexadecimal mask, and stoull skips the
    // blank before it.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
    // Also the answer for a thread that has already ended; the bit checks below then fail instead
    // of passing by mistake.
    return 0;
}

}  // namespace

// A tool made its transport before blocking Ctrl-C for its reader thread; the
// engine's thread, started with Ctrl-C open, took the signal and the process
// died of it instead of stopping its work.
TEST(HttpsTransport, TheEngineThreadLeavesStopSignalsToTheirReader) {
    std::set<std::string> engines;
    // Signal masks belong to a thread, so the changes are made in one of its own and the test's
    // main thread keeps its mask.
    std::thread maker([&] {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        // A new thread inherits its creator's mask. Both signals are opened here so that a block
        // found on the engine's thread cannot be inherited.
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        // Taken before the engine exists, so that a later list minus this one leaves just the
        // threads started since.
        const std::set<std::string> withMaker = threadIds();
        CurlEngine engine;
        // A transfer run to its end (a refused connection) shows the thread
        // past its start, where it holds its own mask.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:1/");
        EXPECT_NE(engine.run(easy, {}), CURLE_OK);
        curl_easy_cleanup(easy);
        for (const std::string& id : threadIds())
            if (!withMaker.contains(id)) engines.insert(id);
        for (const std::string& id : engines) {
            const unsigned long long blocked = blockedSignalsOf(id);
            // Signal n sits at bit n - 1: SIGINT, 2, gives mask 0x2 and SIGTERM, 15, gives 0x4000.
            EXPECT_TRUE(blocked & (1ull << (SIGINT - 1))) << id;
            EXPECT_TRUE(blocked & (1ull << (SIGTERM - 1))) << id;
        }
        // The maker's own mask is handed back as it was.
        sigset_t now;
        // With a null set the call changes nothing and only reads the current mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        EXPECT_FALSE(sigismember(&now, SIGINT));
    });
    maker.join();
    // Read after join. An empty set would have let the loop above pass without checking anything.
    EXPECT_EQ(engines.size(), 1u);
}
