// The range fetcher against the loopback fake server (TLS, test authority
// made at run time): one transfer judged at its head, refusals returned and
// transport failures thrown, Retry-After and Content-Range read with their
// damaged forms, and the pool of fetchers that "tune.sessions" and
// "tune.parallel" shape.
#include "core/NetworkFailure.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "platform/http/RangeFetcher.h"
#include "support/Eventually.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace sonark;
using RemoteAudio::Range;
using test::FakeFault;
using test::FakeHttpsServer;
using test::FakeRequest;
using test::FakeResponse;
using test::TestHttp;

namespace {

constexpr const char* endpointPath = "/2/sharing/get_shared_link_file";

// Turns a reply into one comparable word: the refusal's code, or "none" when the answer was
// accepted.
std::string verdictOf(const RangeReply& reply) { return reply.refused ? reply.refused->code() : "none"; }

class RangeFetcherTest : public ::testing::Test {
protected:
    RangeFetcherTest() : fetcher(RangeFetcher::overSession(12, TestHttp::options(server))) {}

    // Builds the request with its Range header already written. The tests pass the same ranges to
    // fetch again, because the answer is judged against that list and not against the header text.
    static HttpRequest post(const std::vector<Range>& ranges) {
        HttpRequest request;
        request.method = "POST";
        request.url = TestHttp::url(endpointPath, "content.dropboxapi.test");
        request.headers = {{"Range", rangeHeaderValue(ranges)}};
        return request;
    }
    // The endpoint answers every POST with `response`.
    void answer(FakeResponse response) {
        // The handler keeps its own copy of the response, so a temporary may be passed in. Tests
        // with several cases call this again before each fetch to change what the endpoint says.
        server.route("POST", endpointPath, [response](const FakeRequest&) { return response; });
    }

    // The server must stay declared before the fetcher: members are initialised in this order, and
    // the constructor builds the fetcher's options from the running server. They are destroyed in
    // reverse, so the fixture lets go of the fetcher first.
    FakeHttpsServer server;
    std::shared_ptr<RangeFetcher> fetcher;
};

}  // namespace

TEST(RangeHeader, NamesEachRangeByItsLastByte) {
    // Ranges are half-open while the header names the last byte itself: {200, 300} becomes
    // 200-299, and the single byte {5, 6} becomes 5-5. The order given is kept, even when it is
    // not ascending.
    EXPECT_EQ(rangeHeaderValue({{0, 100}}), "bytes=0-99");
    EXPECT_EQ(rangeHeaderValue({{0, 1}, {200, 300}, {5, 6}}), "bytes=0-0,200-299,5-5");
}

TEST_F(RangeFetcherTest, JudgesEachAnswerAtItsHead) {
    const std::vector<Range> one = {{100, 200}};
    const std::vector<Range> three = {{0, 10}, {20, 30}, {40, 50}};
    const std::string bytes(100, 'b');
    struct Case {
        const char* name;
        std::vector<Range> ranges;
        FakeResponse response;
        std::string verdict;
        bool data = false;  // the body comes back
    };
    // The range {100, 200} wants exactly "100-199" and 100 bytes, so an announced body of 90 is
    // truncated. For several ranges, 416 or a 206 with one plain part reads as "multiRange", while
    // 431 keeps its own status as the code. The refusal says which of these happened, so the codes
    // must stay apart.
    const Case cases[] = {
        {"206 of exactly the range", one, {206, {{"Content-Range", "bytes 100-199/1000"}}, bytes}, "none", true},
        {"206 of another range", one, {206, {{"Content-Range", "bytes 0-99/1000"}}, bytes}, "rangeIgnored"},
        {"206 announcing less", one, {206, {{"Content-Range", "bytes 100-199/1000"}}, std::string(90, 'b')}, "truncated"},
        {"a range past 2^62 reads as none", one,
         {206, {{"Content-Range", "bytes 100-4611686018427387905/*"}}, bytes}, "rangeIgnored"},
        {"three ranges, 416", three, {416, {}, ""}, "multiRange"},
        {"three ranges, 431", three, {431, {}, ""}, "http431"},
        {"three ranges, one part", three, {206, {{"Content-Range", "bytes 0-49/1000"}}, std::string(50, 'b')},
         "multiRange"},
        {"a 503", one, {503, {}, "busy"}, "http503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        const RangeReply reply = fetcher->fetch(post(c.ranges), c.ranges);
        EXPECT_EQ(reply.status, c.response.status);
        EXPECT_EQ(verdictOf(reply), c.verdict);
        // Just the accepted answer hands its bytes over. A refused one leaves the data empty even
        // where the server sent a body, as with the 503 and its "busy".
        EXPECT_EQ(reply.data, c.data ? QByteArray::fromStdString(c.response.body) : QByteArray());
        ASSERT_TRUE(reply.protocolName);
        EXPECT_TRUE(*reply.protocolName == u"http/1.1" || *reply.protocolName == u"h2") << reply.protocolName->toStdString();
    }
    // The log keeps requests in order of arrival, so its front belongs to the first case, which
    // asked for the one range {100, 200}.
    const FakeRequest first = server.log().front();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.header("range"), "bytes=100-199");
}

TEST_F(RangeFetcherTest, StopsAWholeFileAtItsHead) {
    // Far more than the loopback socket buffers take, so a body the client
    // stopped reading cannot have gone out whole.
    const std::size_t size = std::size_t(100) << 20;
    answer({200, {}, std::string(size, 'w')});
    const RangeReply reply = fetcher->fetch(post({{0, 1000}}), {{0, 1000}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(verdictOf(reply), "rangeIgnored");
    EXPECT_TRUE(reply.data.isEmpty());
    // The server notices the broken connection on its own time, after fetch has returned. The
    // count of bytes sent is compared once the entry is marked finished, since before that it
    // could still grow.
    ASSERT_TRUE(test::eventually([&] { return server.log().size() == 1 && server.log().front().finished; }));
    EXPECT_LT(server.log().front().bytesSent, size);
}

TEST_F(RangeFetcherTest, CutsAMultiPartBodyPastTheCap) {
    const std::vector<Range> three = {{0, 100}, {200, 300}, {400, 500}};
    // Three ranges of 100 bytes allow 300 + 3 * 320 + 32,896 = 34,156 bytes, so a body of 200,000
    // is well past the cap.
    answer({206, {{"Content-Type", "multipart/byteranges; boundary=B"}}, std::string(200'000, 'x')});
    FakeFault unannounced;
    unannounced.routed = true;
    // With a length announced, the head alone would be enough to refuse this answer. Leaving it
    // out lets the head pass, so the cap has to be enforced while the body arrives.
    unannounced.noLength = true;
    server.script(endpointPath, unannounced);
    const RangeReply reply = fetcher->fetch(post(three), three);
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(verdictOf(reply), "rangeIgnored");
    EXPECT_TRUE(reply.data.isEmpty());
    // The boundary was read from the head before the body was cut off, and the refused reply still
    // carries it.
    ASSERT_TRUE(reply.boundary);
    EXPECT_EQ(*reply.boundary, u"B");
}

TEST_F(RangeFetcherTest, ReadsRetryAfterOnlyAsAFiniteWaitOfZeroOrMore) {
    struct Case {
        const char* header;
        std::optional<double> seconds;
    };
    // Spaces around the number are dropped and fractions are kept. "nan" and "inf" are spelled
    // like numbers that common parsers accept, so they need their own refusal, as a negative wait
    // does. The date form gives no wait at all. In each case the verdict stays "http429", whatever
    // the header holds.
    const Case cases[] = {{" 3 ", 3.0},
                          {"1.5", 1.5},
                          {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
                          {"nan", std::nullopt},
                          {"inf", std::nullopt},
                          {"-5", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        answer({429, {{"Retry-After", c.header}}, "slow down"});
        const RangeReply reply = fetcher->fetch(post({{0, 10}}), {{0, 10}});
        EXPECT_EQ(verdictOf(reply), "http429");
        EXPECT_EQ(reply.retryAfter, c.seconds);
    }
}

TEST_F(RangeFetcherTest, AStalledBodyEndsInTheThrownFailure) {
    // A stop mid-body is the cancellation; silence past the request's limit
    // on the kit's clock is a time-out.
    struct Case {
        const char* name;
        bool stop;
        NetworkFailure::Code thrown;
    };
    const Case cases[] = {{"stopped", true, NetworkFailure::Code::cancelled},
                          {"silent", false, NetworkFailure::Code::timedOut}};
    // Both cases use one server, whose stall count adds up: the first case waits for 1, the second
    // for 2. Waiting for a fixed 1 would let the second go on before its own transfer had stalled.
    std::size_t stalls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new clock, installed before the transfer starts and removed at the end
        // of the round. Time then moves only when the test advances it, so the silent case needs
        // no real 12 seconds.
        const auto clock = std::make_shared<FakeClock>();
        Clock::Override installed(clock);
        answer({206, {{"Content-Range", "bytes 0-9999/10000"}}, std::string(10'000, 's')});
        FakeFault stall;
        stall.routed = true;
        stall.stallAfter = 100;
        server.script(endpointPath, stall);
        HttpRequest request = post({{0, 10'000}});
        request.silenceLimit = 12;
        std::stop_source stop;
        std::optional<NetworkFailure::Code> thrown;
        // This flag is polled while the reader thread is still running, so it has to be atomic.
        // The plain `thrown` is written by that thread and read only after join, which orders the
        // two.
        std::atomic<bool> ended = false;
        std::thread reader([&] {
            try {
                fetcher->fetch(request, {{0, 10'000}}, stop.get_token());
            } catch (const NetworkFailure& failure) {
                thrown = failure.networkCode();
            }
            ended = true;
        });
        ++stalls;
        ASSERT_TRUE(test::eventually([&] { return server.stalls() == stalls; }));
        if (c.stop) {
            stop.request_stop();
        } else {
            // The server has sent its 100 bytes, but the client may hear them
            // only after a single step of the clock, and silence counts from
            // what it heard last: step until the silence is noticed.
            const bool noticed = test::eventually([&] {
                // Each step of 12.25 is longer than the limit of 12, so one step is enough once
                // the client has heard the last bytes.
                clock->advance(12.25);
                return ended.load();
            });
            // Without this stop, a silence that goes unnoticed would leave the reader blocked and
            // the join below would hang instead of reporting the failure.
            if (!noticed) stop.request_stop();
            EXPECT_TRUE(noticed) << "the silence was never noticed";
        }
        reader.join();
        EXPECT_EQ(thrown, c.thrown);
    }
}

TEST_F(RangeFetcherTest, ARefusedAnswerIsReturnedNotThrown) {
    // The transfer of a refused answer is stopped by the fetcher itself: that
    // stop is no failure, and the reply keeps the answer's head.
    answer({200, {{"Retry-After", "2"}}, std::string(50'000, 'w')});
    // Two ranges answered with a whole file give "multiRange", whereas one range answered that way
    // gives "rangeIgnored".
    const RangeReply reply = fetcher->fetch(post({{0, 10}, {20, 30}}), {{0, 10}, {20, 30}});
    EXPECT_EQ(verdictOf(reply), "multiRange");
    EXPECT_EQ(reply.retryAfter, 2.0);
    EXPECT_TRUE(reply.data.isEmpty());
}

TEST(RangeFetcherPool, HandsOutSessionsInTurn) {
    MemorySettingsStore settings;
    settings.set(QStringLiteral("tune.sessions"), qint64(3));
    RangeFetcherPool pool(&settings);
    std::vector<std::shared_ptr<RangeFetcher>> got;
    for (int i = 0; i < 4; ++i) got.push_back(pool.pooled());
    const auto members = pool.members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members.front().fetcher, pool.first());
    // The turn moves on before a member is chosen, so the first call gives member 1 and not member
    // 0. With three sessions, four calls give 1, 2, 0, 1.
    EXPECT_EQ(got, (std::vector<std::shared_ptr<RangeFetcher>>{members[1].fetcher, members[2].fetcher,
                                                                 members[0].fetcher, members[1].fetcher}));
    // Lowered: the first only, the others kept.
    settings.set(QStringLiteral("tune.sessions"), qint64(1));
    // The pool was built before the setting changed, so pooled() must follow the current value and
    // not one kept from construction.
    EXPECT_EQ(pool.pooled(), members[0].fetcher);
    EXPECT_EQ(pool.pooled(), members[0].fetcher);
    EXPECT_EQ(pool.members().size(), 3u);
}

TEST(RangeFetcherPool, ClampsSessionsAndConnections) {
    struct Case {
        const char* name;
        std::optional<qint64> sessions;
        std::optional<qint64> parallel;
        std::size_t members;  // after six pooled()
        long perHost;
    };
    // Sessions are held between 1 and 4. Connections per host have a floor of 12: a setting of 6
    // still gives 12, while 13 and 20 pass unchanged.
    const Case cases[] = {
        {"defaults", std::nullopt, std::nullopt, 1, 12},
        {"0 sessions is one", 0, std::nullopt, 1, 12},
        {"9 sessions are four", 9, std::nullopt, 4, 12},
        {"parallel 6 is still 12", 2, 6, 2, 12},
        {"parallel 13", 1, 13, 1, 13},
        {"parallel 20", 1, 20, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySettingsStore settings;
        if (c.sessions) settings.set(QStringLiteral("tune.sessions"), *c.sessions);
        if (c.parallel) settings.set(QStringLiteral("tune.parallel"), *c.parallel);
        RangeFetcherPool pool(&settings);
        // Six calls are more than the four sessions allowed, so a pool that could grow past its
        // limit would show it here.
        for (int i = 0; i < 6; ++i) pool.pooled();
        const auto members = pool.members();
        ASSERT_EQ(members.size(), c.members);
        for (const auto& member : members) EXPECT_EQ(member.perHost, c.perHost);
    }
}
