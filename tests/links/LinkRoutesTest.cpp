// The shared-link file routes: registration and the addresses it gives, the
// requests built for them (token of the moment, the escaped argument header),
// the link sources of addresses, pruning by last use on a fake clock, which
// failures send a link to the file route, the whole way to the loopback fake
// server, and many threads at once.
#include "links/LinkRoutes.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/TokenBox.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "links/RoutesLinkSide.h"
#include "platform/http/RangeFetcher.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace sonark;
using links::LinkRoutes;
using Via = LinkRoutes::Via;

namespace {

// Most tests here only build requests for this address and send nothing; the loopback test
// registers an endpoint on its fake server instead.
const QUrl endpoint = LinkRoutes::endpoint();

// A Via takes a function and not a string, because the token is asked for each time a request is
// built.
std::function<QString()> fixedToken(const QString& token) {
    return [token] { return token; };
}

// All routes made here share one link, so path, source and password are what can tell them apart.
// The fields of Via are filled by position, with the token before the source, unlike the
// parameters.
Via viaOf(const QString& path, const QString& sourceID = QStringLiteral("l-1a2b3c4d"),
          std::optional<QString> password = std::nullopt, std::function<QString()> token = fixedToken("tok")) {
    return Via{endpoint, QStringLiteral("https://www.dropbox.com/scl/fo/abc/def?rlkey=k1"), path, std::move(password),
               std::move(token), sourceID};
}

// Takes the first header whose name matches exactly, case included. A missing header and an empty
// one both give an empty string, so a test that must tell them apart also checks the number of
// headers.
std::string headerOf(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers)
        if (key == name) return value;
    return {};
}

QUrl withFragment(const QString& fragment) {
    QUrl url = endpoint;
    url.setFragment(fragment);
    return url;
}

}  // namespace

// Registering the same video for the same source again gives back the same address but takes over
// the new token function. Addresses already handed out therefore stay good.
TEST(LinkRoutes, GivesOneAddressPerVideoAndSource) {
    LinkRoutes routes;
    const QUrl first = routes.registerVia(viaOf(QStringLiteral("/a/clip.mov"), QStringLiteral("l-1"), std::nullopt,
                                                fixedToken(QStringLiteral("one"))));
    const QUrl again = routes.registerVia(viaOf(QStringLiteral("/a/clip.mov"), QStringLiteral("l-1"), std::nullopt,
                                                fixedToken(QStringLiteral("two"))));
    EXPECT_EQ(first, again);
    EXPECT_TRUE(first.fragment().startsWith(u"sonark-b-"));
    // The prefix "sonark-b-" has 9 characters and the identifier after it, a UUID with its
    // hyphens, has 36: 45 in all.
    EXPECT_EQ(first.fragment().size(), 45);
    // The route's identity is in the fragment alone, and a fragment is not sent over HTTP, so the
    // rest must be the endpoint itself.
    EXPECT_EQ(first.adjusted(QUrl::RemoveFragment), endpoint);
    // The second registration's token source is the one used.
    EXPECT_EQ(headerOf(*routes.request(first, 12), "Authorization"), "Bearer two");

    const QUrl otherSource = routes.registerVia(viaOf(QStringLiteral("/a/clip.mov"), QStringLiteral("l-2")));
    EXPECT_NE(otherSource, first);
    // An empty password is no password: the same identity.
    const QUrl none = routes.registerVia(viaOf(QStringLiteral("/b.mov"), QStringLiteral("l-1")));
    // This password is present but empty, unlike the absent one on the line above.
    const QUrl empty = routes.registerVia(viaOf(QStringLiteral("/b.mov"), QStringLiteral("l-1"), QString()));
    EXPECT_EQ(none, empty);
    // Five registrations leave three routes: the clip under l-1, the clip under l-2 and b.mov
    // under l-1.
    EXPECT_EQ(routes.sizes().vias, 3u);
    EXPECT_EQ(routes.sourceID(otherSource), u"l-2");
}

// The argument travels in a header, so anything outside ASCII must be written as a JSON escape,
// and the keys come out sorted so that the text is the same each time.
TEST(LinkRoutes, BuildsTheEndpointPostWithTheEscapedArgument) {
    struct Case {
        const char* name;
        QString path;
        std::optional<QString> password;
        std::string argument;
    };
    // The key url sorts after link_password and path, so this piece stands last in every row.
    const std::string link = R"("url":"https://www.dropbox.com/scl/fo/abc/def?rlkey=k1")";
    const Case cases[] = {
        {"no password, empty path", QString(), std::nullopt, "{" + link + "}"},
        {"an empty password", QString(), QString(), "{" + link + "}"},
        {"path and password, keys sorted, slashes kept", QStringLiteral("/Reels/a.mov"), QStringLiteral("pw"),
         R"({"link_password":"pw","path":"/Reels/a.mov",)" + link + "}"},
        {"é escaped", QStringLiteral("/caf\u00e9.mov"), std::nullopt, R"({"path":"/caf\u00e9.mov",)" + link + "}"},
        {"outside the basic plane: two surrogates", QStringLiteral("/\U0001F600.mov"), std::nullopt,
         R"({"path":"/\ud83d\ude00.mov",)" + link + "}"},
        {"a line feed in a password stays valid JSON", QString(), QStringLiteral("a\nb"),
         R"({"link_password":"a\nb",)" + link + "}"},
    };
    LinkRoutes routes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl address = routes.registerVia(viaOf(c.path, QStringLiteral("l-1"), c.password));
        const std::optional<HttpRequest> request = routes.request(address, 7);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->url, endpoint.toString(QUrl::FullyEncoded).toStdString());
        // The 7 passed to request ends up as the limit on silence.
        EXPECT_EQ(request->silenceLimit, 7);
        EXPECT_TRUE(request->body.empty());
        // Just these two headers: the Range header is left for the caller to add, as the loopback
        // test does.
        ASSERT_EQ(request->headers.size(), 2u);
        EXPECT_EQ(headerOf(*request, "Authorization"), "Bearer tok");
        EXPECT_EQ(headerOf(*request, "Dropbox-API-Arg"), c.argument);
    }
    // The url is given first and the path comes out first: the order follows the keys, not the
    // call.
    EXPECT_EQ(LinkRoutes::argumentHeader({{QStringLiteral("url"), QStringLiteral("x")},
                                          {QStringLiteral("path"), QStringLiteral("/\u00e9")}}),
              R"({"path":"/\u00e9","url":"x"})");
}

// The whole fragment must match a registered one. The cases are no fragment, a foreign one, the
// prefix not at the start, the right form but never registered, and another host's address.
TEST(LinkRoutes, OnlyARegisteredFragmentGetsARequest) {
    LinkRoutes routes;
    // One route is registered so that the lookups below run against a table that is not empty.
    routes.registerVia(viaOf(QStringLiteral("/a.mov")));
    const QUrl cases[] = {
        endpoint,
        withFragment(QStringLiteral("other")),
        withFragment(QStringLiteral("x-sonark-b-1")),
        withFragment(QStringLiteral("sonark-b-00000000-0000-0000-0000-000000000000")),
        QUrl(QStringLiteral("https://dl.dropboxusercontent.com/s/abc/a.mov")),
    };
    for (const QUrl& url : cases) {
        EXPECT_FALSE(routes.request(url, 12)) << url.toString().toStdString();
        EXPECT_FALSE(routes.via(url));
    }
}

TEST(LinkRoutes, ARequestCarriesTheTokenOfTheMoment) {
    LinkRoutes routes;
    const auto box = std::make_shared<dropbox::TokenBox>();
    const QUrl address = routes.registerVia(
        viaOf(QStringLiteral("/a.mov"), QStringLiteral("l-1"), std::nullopt, dropbox::TokenBox::source(box)));
    // The box has no token yet, and the request is still built, with nothing after "Bearer ".
    EXPECT_EQ(headerOf(*routes.request(address, 12), "Authorization"), "Bearer ");
    box->set(QStringLiteral("first"));
    EXPECT_EQ(headerOf(*routes.request(address, 12), "Authorization"), "Bearer first");
    // The address was registered once, before any token was there, and a refresh still reaches it
    // without a new registration.
    box->set(QStringLiteral("refreshed"));
    EXPECT_EQ(headerOf(*routes.request(address, 12), "Authorization"), "Bearer refreshed");
}

// Looks up the source by registered route first and by noted address second, so both kinds of
// address lead back to a source.
TEST(LinkRoutes, FindsTheSourceOfRoutesAndDirectAddresses) {
    LinkRoutes routes;
    const QUrl route = routes.registerVia(viaOf(QStringLiteral("/a.mov"), QStringLiteral("l-route")));
    const QUrl direct(QStringLiteral("https://uc123.dl.dropboxusercontent.com/cd/0/get/abc/file"));
    const QUrl stale = withFragment(QStringLiteral("sonark-b-00000000-0000-0000-0000-000000000000"));
    routes.note(direct, QStringLiteral("l-direct"));
    routes.note(stale, QStringLiteral("l-noted"));
    EXPECT_EQ(routes.sourceID(route), u"l-route");
    EXPECT_EQ(routes.sourceID(direct), u"l-direct");
    // A "sonark-b-" address no Via is registered under falls back to the
    // direct addresses.
    EXPECT_EQ(routes.sourceID(stale), u"l-noted");
    EXPECT_FALSE(routes.sourceID(QUrl(QStringLiteral("https://dl.test/other"))));

    const QString link = QStringLiteral("https://www.dropbox.com/scl/fo/abc/def?rlkey=k1");
    routes.addFileRouteLink(link);
    EXPECT_TRUE(routes.readsByFileRoute(link));
    // One call does two things: it takes the link off the file route, and it notes the address
    // under the new source, replacing l-direct.
    routes.directWorked(direct, QStringLiteral("l-again"), link);
    EXPECT_FALSE(routes.readsByFileRoute(link));
    EXPECT_EQ(routes.sourceID(direct), u"l-again");
}

// Pruning starts only when a registration takes the table past 6,000, and it removes only routes
// that have gone unused for too long. The bound is no hard limit: 6,001 young routes all stay,
// while 10 old and 5,991 young make 6,001 and leave 5,991.
TEST(LinkRoutes, PrunesViasByLastUseAndDirectAddressesByAge) {
    struct Case {
        const char* name;
        int old;           // registered first, then the clock moves on
        bool lookOneUp;    // one old Via is looked up a minute before the rest come
        int young;         // registered after
        std::size_t left;  // Vias (and fragments) kept
    };
    const Case cases[] = {
        {"6,001 all young: none go", 0, false, 6001, 6001},
        {"10 unused for 6 h go", 10, false, 5991, 5991},
        {"one old but looked up stays", 10, true, 5991, 5992},
        {"at 6,000 nothing is pruned", 10, false, 5990, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clock = std::make_shared<FakeClock>();
        LinkRoutes routes(clock);
        std::vector<QUrl> old;
        for (int i = 0; i < c.old; ++i) old.push_back(routes.registerVia(viaOf(QStringLiteral("/old/%1").arg(i))));
        // Stops 59 seconds short of the idle time. The minute added further down takes the
        // untouched routes one second past it, while a route looked up in between has been idle
        // for just 60 seconds.
        clock->advance(LinkRoutes::viaIdle - 60 + 1);
        if (c.lookOneUp) {
            // Building a request counts as a use and starts the route's idle time again.
            EXPECT_TRUE(routes.request(old.front(), 12));
        }
        clock->advance(60);
        for (int i = 0; i < c.young; ++i) routes.registerVia(viaOf(QStringLiteral("/young/%1").arg(i)));
        EXPECT_EQ(routes.sizes().vias, c.left);
        // Routes and fragments are two tables for the same entries; pruning has to shorten both,
        // or an address would lead to a route that is gone.
        EXPECT_EQ(routes.sizes().fragments, c.left);
        // Only for rows where something was pruned. The first row has no old routes, and in the
        // last one all 6,000 are kept.
        if (c.old && c.left < std::size_t(c.old + c.young)) {
            // The first old route is the one that was looked up, so it answers only in that row;
            // the last old one was never touched and is gone in both.
            EXPECT_EQ(routes.request(old.front(), 12).has_value(), c.lookOneUp);
            EXPECT_FALSE(routes.request(old.back(), 12));
            // A pruned video registered again gets a new address.
            EXPECT_NE(routes.registerVia(viaOf(QStringLiteral("/old/%1").arg(c.old - 1))), old.back());
        }
    }

    const auto clock = std::make_shared<FakeClock>();
    LinkRoutes routes(clock);
    for (int i = 0; i < 10; ++i) routes.note(QUrl(QStringLiteral("https://dl.test/old/%1").arg(i)), QStringLiteral("l-1"));
    // Exactly the age limit, so an address of just this age already counts as old.
    clock->advance(LinkRoutes::plainAge);
    for (int i = 0; i < 3990; ++i) routes.note(QUrl(QStringLiteral("https://dl.test/new/%1").arg(i)), QStringLiteral("l-1"));
    EXPECT_EQ(routes.sizes().plain, 4000u);  // not past the bound yet, old ones kept
    // The 4,001st address goes past the bound of 4,000: the 10 old ones are dropped and 3,991
    // remain.
    routes.note(QUrl(QStringLiteral("https://dl.test/new/last")), QStringLiteral("l-1"));
    EXPECT_EQ(routes.sizes().plain, 3991u);
    EXPECT_FALSE(routes.sourceID(QUrl(QStringLiteral("https://dl.test/old/0"))));
}

// The kind of the exception counts as well as its number: a 403 from reading the audio sends the
// link to the file route, while a 403 that is a DropboxFailure does not.
TEST(LinkRoutes, SendsOnlyRefusedDirectReadsToTheFileRoute) {
    using Case = RemoteAudio::FailureCase;
    struct Row {
        const char* name;
        // A function that throws, so each row can raise its own exception type through one table.
        std::function<void()> raise;
        bool wants;
    };
    const Row rows[] = {
        {"403", [] { throw RemoteAudio::Failure::http(403); }, true},
        {"404", [] { throw RemoteAudio::Failure::http(404); }, true},
        {"ranges ignored", [] { throw RemoteAudio::Failure::of(Case::rangeIgnored); }, true},
        {"several ranges refused", [] { throw RemoteAudio::Failure::of(Case::multiRangeUnsupported); }, true},
        {"a bad answer", [] { throw DropboxFailure(DropboxFailure::Kind::badResponse); }, true},
        {"an unsupported link", [] { throw DropboxFailure(DropboxFailure::Kind::linkUnsupported); }, true},
        {"429", [] { throw RemoteAudio::Failure::http(429); }, false},
        {"503", [] { throw RemoteAudio::Failure::http(503); }, false},
        {"a Dropbox 403", [] { throw DropboxFailure::http(403); }, false},
        {"a time-out", [] { throw NetworkFailure(NetworkFailure::Code::timedOut); }, false},
        {"a stop", [] { throw NetworkFailure(NetworkFailure::Code::cancelled); }, false},
        {"truncated", [] { throw RemoteAudio::Failure::of(Case::truncated); }, false},
    };
    for (const Row& row : rows) {
        try {
            // Caught by reference to the base class, which keeps the real type of the exception
            // for wantsFileRoute to look at.
            row.raise();
        } catch (const std::exception& error) {
            EXPECT_EQ(LinkRoutes::wantsFileRoute(error), row.wants) << row.name;
        }
    }
}

TEST(LinkRoutes, ReachTheFileEndpointOfTheLoopbackFake) {
    test::FakeHttpsServer server;
    test::JournalRecorder journal;
    const std::string endpointPath = LinkRoutes::endpointPath.toStdString();
    const std::string file(5000, 'v');
    // The fake answers with the same 100 bytes whatever range is asked for, so the range that was
    // really sent is checked in the log further down.
    server.route("POST", endpointPath, [&](const test::FakeRequest&) {
        return test::FakeResponse{206, {{"Content-Range", "bytes 100-199/5000"}}, file.substr(100, 100)};
    });
    const std::string directPath = "/cd/0/get/Zx8direct/file";
    server.route("GET", directPath, [&](const test::FakeRequest&) {
        return test::FakeResponse{206, {{"Content-Range", "bytes 0-9/5000"}}, file.substr(0, 10)};
    });

    const auto routes = std::make_shared<LinkRoutes>();
    // The link side is set for the whole process. It has to be in place before byteRequest can
    // find the route, and it is taken out again below so that later tests do not meet it.
    dropbox::LinkSide::install(std::make_shared<links::RoutesLinkSide>(routes, nullptr));
    const QUrl endpointHere(QString::fromStdString(test::TestHttp::url(endpointPath, "content.dropboxapi.test")));
    const QString secretLink = QStringLiteral("https://www.dropbox.com/scl/fo/Qsecret/x?rlkey=k9");
    const QUrl address = routes->registerVia(Via{endpointHere, secretLink, QStringLiteral("/Reels/caf\u00e9.mov"),
                                                 QStringLiteral("pw7"), fixedToken("tok-secret"),
                                                 QStringLiteral("l-1")});
    const auto fetcher = RangeFetcher::overSession(12, test::TestHttp::options(server));

    // The client's byte request builder takes the route's POST.
    HttpRequest post = dropbox::DropboxClient::byteRequest(address, 12);
    // The pair is a start and an end that is not included, while the header names the last byte:
    // 100 and 200 become "bytes=100-199", which is 100 bytes.
    post.headers.emplace_back("Range", rangeHeaderValue({{100, 200}}));
    const RangeReply reply = fetcher->fetch(post, {{100, 200}});
    EXPECT_FALSE(reply.refused);
    EXPECT_EQ(reply.data, QByteArray::fromStdString(file.substr(100, 100)));
    // A copy of the log from before the direct read, so it must hold exactly the one POST.
    std::vector<test::FakeRequest> posts = server.log();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].header("authorization"), "Bearer tok-secret");
    EXPECT_EQ(posts[0].header("dropbox-api-arg"),
              R"({"link_password":"pw7","path":"/Reels/caf\u00e9.mov","url":")" + secretLink.toStdString() + R"("})");
    EXPECT_EQ(posts[0].header("range"), "bytes=100-199");
    EXPECT_TRUE(posts[0].body.empty());

    // A direct address is a plain GET, without the token.
    const QUrl direct(QString::fromStdString(test::TestHttp::url(directPath, "content.dropboxapi.test")));
    routes->note(direct, QStringLiteral("l-1"));
    // The address is noted but not registered as a route, so the same builder gives an ordinary
    // request, with no token for the other host.
    HttpRequest get = dropbox::DropboxClient::byteRequest(direct, 12);
    get.headers.emplace_back("Range", rangeHeaderValue({{0, 10}}));
    EXPECT_FALSE(fetcher->fetch(get, {{0, 10}}).refused);
    // Done before the last checks, which need only the server's log and the journal.
    dropbox::LinkSide::install(nullptr);

    for (const test::FakeRequest& request : server.log()) {
        if (request.method != "GET") continue;
        EXPECT_EQ(request.header("authorization"), "") << request.path;
    }
    for (const auto& [event, fields] : journal.all()) {
        QString line = event;
        // Joins the event name and all field names and values into one line, so a secret is found
        // wherever it was written.
        for (auto it = fields.begin(); it != fields.end(); ++it) line += u' ' + it.key() + u'=' + it.value().toString();
        for (const QString& secret : {address.fragment(), QStringLiteral("tok-secret"), QStringLiteral("Qsecret"),
                                     QStringLiteral("pw7"), QStringLiteral("Zx8direct")})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

// Shows that the tables stay in step while threads register, look up, note and prune together. How
// many routes are left depends on timing, so the checks at the end are bounds and not exact
// counts.
TEST(LinkRoutesThreads, RegisterBuildAndPruneAtOnce) {
    const auto clock = std::make_shared<FakeClock>();
    LinkRoutes routes(clock);
    constexpr int threads = 16;
    // Distinct videos are fewer than the calls: each thread has 392 of its own and shares 8, so 16
    // * 392 + 8 = 6,280, still past the 6,000 at which pruning starts.
    constexpr int each = 400;  // 6,400 in all: pruning runs while the others read
    std::atomic<int> built = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each thread has its own box, but a shared video uses the token function registered
            // last, so one thread may read a box while another sets it.
            const auto box = std::make_shared<dropbox::TokenBox>();
            for (int i = 0; i < each; ++i) {
                // Every thread also registers the videos the others do.
                const QUrl address = routes.registerVia(viaOf(QStringLiteral("/v/%1").arg(i % 50 ? t * each + i : i),
                                                              QStringLiteral("l-1"), std::nullopt,
                                                              dropbox::TokenBox::source(box)));
                box->set(QStringLiteral("token-%1").arg(i));
                // No failure when there is no request: other threads can move the clock on and
                // prune the route between the two calls.
                if (routes.request(address, 12)) ++built;
                routes.sourceID(address);
                routes.note(QUrl(QStringLiteral("https://dl.test/%1/%2").arg(t).arg(i)), QStringLiteral("l-1"));
                // Every thread does this four times, so the shared clock soon runs past the idle
                // time and pruning finds routes to remove.
                if (i % 100 == 0) clock->advance(LinkRoutes::viaIdle / 3);
                if (i % 10 == 0) routes.addFileRouteLink(QStringLiteral("link-%1").arg(i));
            }
        });
    // All threads must have ended before the sizes are read, or the two tables could be caught at
    // different moments.
    for (auto& worker : workers) worker.join();
    EXPECT_GT(built, 0);
    EXPECT_LE(routes.sizes().vias, std::size_t(threads * each));
    EXPECT_EQ(routes.sizes().vias, routes.sizes().fragments);
}
