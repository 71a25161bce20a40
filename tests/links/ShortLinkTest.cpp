/*
 * Follows short links on a local HTTPS server that answers with redirects, and checks both where
 * SharedLink::resolve ends and how many requests it made. Each test sets up its routes first, then
 * resolves, then looks at the outcome. The fixture is built anew for each test, so the server's
 * log counts the requests of one test.
 */
#include "links/SharedLink.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "support/FakeHttpsServer.h"
#include "support/QtPrint.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sonark::links {
namespace {

using test::FakeHttpsServer;
using test::FakeRequest;
using test::FakeResponse;

// The loopback fake's Dropbox: short links ("/l/<code>") answer redirects.
class ShortLinks : public ::testing::Test {
protected:
    ShortLinks() {
        hosts.api = "api.dropboxapi.test";
        hosts.content = "content.dropboxapi.test";
        hosts.web = "www.dropbox.test";
        hosts.webDomain = "dropbox.test";
        hosts.contentDomain = "dropboxusercontent.test";
        server.route("GET", "/error", [](const FakeRequest&) { return FakeResponse{200, {}, "no such link"}; });
    }

    // GET /l/<code> redirects to `location`.
    void redirect(const std::string& code, const std::string& location) {
        // location is captured by value because the handler runs after this call has returned.
        server.route("GET", "/l/" + code, [location](const FakeRequest&) {
            return FakeResponse{302, {{"Location", location}}, {}};
        });
    }
    // A chain of `hops` redirects from /l/<prefix>0 that ends at `target`.
    void chain(const std::string& prefix, int hops, const std::string& target) {
        // With prefix a and two hops, a0 points to /l/a1 and a1 to the target. hops must be at
        // least 1, or the last line would register the code a-1.
        for (int i = 0; i < hops - 1; ++i)
            redirect(prefix + std::to_string(i), web("/l/" + prefix + std::to_string(i + 1)));
        redirect(prefix + std::to_string(hops - 1), target);
    }
    static std::string web(const std::string& path) { return "https://www.dropbox.test" + path; }

    QUrl resolve(const std::string& code, std::stop_token stop = {}) {
        return SharedLink::resolve(*transport, QUrl(QString::fromStdString(web("/l/" + code))), stop, hosts);
    }
    std::size_t requests() const { return server.log().size(); }

    void expectUnsupported(const std::string& code) {
        try {
            resolve(code);
            ADD_FAILURE() << "resolved";
        } catch (const DropboxFailure& failure) {
            EXPECT_EQ(failure.kind(), DropboxFailure::Kind::linkUnsupported);
        }
    }

    dropbox::DropboxHosts hosts;
    FakeHttpsServer server;
    // Built from server, so it must stay declared below it; it is then also destroyed first.
    std::unique_ptr<CurlTransport> transport = test::TestHttp::transport(server);
};

TEST_F(ShortLinks, TwoRedirectsToAFolderGiveItsCanonicalForm) {
    chain("a", 2, web("/scl/fo/abc/def/?rlkey=k&dl=0"));
    EXPECT_EQ(resolve("a0").toString(), "https://www.dropbox.test/scl/fo/abc/def?rlkey=k");
    EXPECT_EQ(requests(), 2u);  // the folder link itself is never asked for
}

TEST_F(ShortLinks, ATenthRedirectIsReadAndAnEleventhNeverAsked) {
    chain("t", 10, web("/s/id/a.mp4"));
    EXPECT_EQ(resolve("t0").toString(), "https://www.dropbox.test/s/id/a.mp4");
    EXPECT_EQ(requests(), 10u);
    // e9 is the tenth request and answers with /l/e10, which is not asked for, so the log grows
    // from 10 to 20 and not to 21.
    chain("e", 11, web("/s/id/a.mp4"));
    expectUnsupported("e0");
    EXPECT_EQ(requests(), 20u);
}

TEST_F(ShortLinks, ChainsThatEndElsewhereAreUnsupported) {
    chain("o", 2, web("/error"));
    expectUnsupported("o0");
    // o0, o1 and then /error itself are asked for: a path of no known form is followed, but its
    // 200 answer leads to no link.
    EXPECT_EQ(requests(), 3u);
    // Off Dropbox's hosts, or plain http, nothing is followed.
    redirect("off", "https://127.0.0.1:" + std::to_string(server.port()) + "/l/a0");
    expectUnsupported("off");
    redirect("plain", "http://www.dropbox.test/l/o1");
    expectUnsupported("plain");
    // Each of the two codes added one request. The first target names the fake server's own port,
    // so following it would show up in this count.
    EXPECT_EQ(requests(), 5u);
}

TEST_F(ShortLinks, AStopEndsItWithTheCancellation) {
    server.script("/l/slow", test::FakeFault{FakeResponse{302, {{"Location", web("/sh/a/b")}}, {}}, std::chrono::seconds(5)});
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        resolve("slow", stop.get_token());
        ADD_FAILURE() << "resolved";
    } catch (const NetworkFailure& failure) {
        EXPECT_EQ(failure.networkCode(), NetworkFailure::Code::cancelled);
    }
    // The stop comes after 200 ms and the answer is held for 5 s, so ending within 4 s shows that
    // the wait itself was broken off.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

}  // namespace
}  // namespace sonark::links
