// The scan session's judged byte-range transfers against the loopback fake
// server (TLS, test authority made at run time): answers judged at their
// heads, multi-part bodies, the cap, the idle test on the kit's clock,
// cancellation, Retry-After, the pool's reuse of sessions and connections,
// and what is refused before or instead of sending.
#include "core/NetworkFailure.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "platform/http/ScanSession.h"
#include "platform/ranges/Multipart.h"
#include "support/Eventually.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace sonark;
using RemoteAudio::Range;
using Code = NetworkFailure::Code;
using test::FakeFault;
using test::FakeHttpsServer;
using test::FakeRangeServing;
using test::FakeRequest;
using test::FakeResponse;
using test::TestHttp;

namespace {

// A temporary link's path: it must never show in a journal line or a failure text.
constexpr const char* linkPath = "/2/temp/Zx8Qv1linkSecret";

// "none" stands for a reply without a refusal. A transfer error is held apart in reply.error and
// does not show here, so tests that expect a good read check both.
std::string verdict(const ScanSession::Reply& reply) { return reply.refused ? reply.refused->code() : "none"; }

// With maxRanges left at 0 the five-range cases below are still served in full, so 0 sets no
// limit. tooManyStatus matters only once a limit is set and passed.
test::FakeRangeServing serving(FakeRangeServing::Mode mode, bool bareLineFeeds = false, std::size_t maxRanges = 0,
                              int tooManyStatus = 413, std::optional<std::string> total = std::nullopt) {
    FakeRangeServing made;
    made.mode = mode;
    made.bareLineFeeds = bareLineFeeds;
    made.maxRanges = maxRanges;
    made.tooManyStatus = tooManyStatus;
    made.total = std::move(total);
    return made;
}

// A Range excludes its upper bound while HTTP names the last byte wanted, hence the minus one:
// {1000, 21000} becomes "bytes=1000-20999". Ranges must not be empty, since {5, 5} would come out
// as 5-4.
std::string rangeHeader(const std::vector<Range>& ranges) {
    std::string header = "bytes=";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        header += (i ? "," : "");
        header += std::to_string(ranges[i].lower) + "-" + std::to_string(ranges[i].upper - 1);
    }
    return header;
}

class ScanSessionTest : public ::testing::Test {
protected:
    ScanSessionTest() : pool(TestHttp::options(server)) {}

    // A file of `size` bytes, each byte a function of its offset.
    std::string makeFile(std::size_t size) {
        // The name is the same on each call, so a second call in one test overwrites the first
        // file, and `contents` then matches only the newer one.
        const std::string path = folder.file("video.mp4").toStdString();
        contents.resize(size);
        // The multiplier alone would repeat every 256 bytes. The i / 251 term shifts the pattern,
        // so offset 0 holds 0 but offset 256 holds 1, and bytes cut from a neighbouring block do
        // not pass for the right ones.
        for (std::size_t i = 0; i < size; ++i) contents[i] = char((i * 131 + i / 251) & 0xFF);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(contents.data(), 1, size, file);
        std::fclose(file);
        return path;
    }

    // The link serves a file of `size` bytes, and its next answer stops after
    // `after` body bytes, the connection left open and silent.
    void serveStalling(std::size_t size, std::size_t after) {
        // The file has to be served as well as the fault scripted: a routed fault alters the
        // answer the route gives, which is why the stalled replies below still show status 206 and
        // real file bytes.
        server.serveFile(linkPath, makeFile(size));
        FakeFault stall;
        stall.routed = true;
        stall.stallAfter = after;
        server.script(linkPath, stall);
    }

    // Builds only the header side of a read. The same ranges must also go to fetch as its second
    // argument, because it judges the answer against those.
    HttpRequest rangeRequest(const std::vector<Range>& ranges, const std::string& path = linkPath) {
        HttpRequest request;
        request.url = TestHttp::url(path, "content.dropboxapi.test");
        request.headers = {{"Range", rangeHeader(ranges)}};
        return request;
    }

    // Copies out of the contents written by the last makeFile. The range is not checked, so it
    // must lie inside that file.
    QByteArray fileBytes(Range range) const {
        return QByteArray(contents.data() + range.lower, qsizetype(range.length()));
    }

    // The order of these members matters: the pool's options are read from the server, so the
    // server must be constructed first. Destruction runs the other way, and the pool is gone
    // before the server is.
    FakeHttpsServer server;
    test::TempDir folder;
    std::string contents;
    ScanSession::Pool pool;
};

}  // namespace

TEST_F(ScanSessionTest, ReadsOneRangeAndNamesItsConnection) {
    server.serveFile(linkPath, makeFile(50'000));
    const auto session = pool.take();
    std::vector<std::int64_t> pieces;
    const Range range{1000, 21'000};
    const auto reply = session->fetch(rangeRequest({range}), {range}, [&](std::int64_t n) { pieces.push_back(n); });
    EXPECT_EQ(verdict(reply), "none");
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.data, fileBytes(range));
    EXPECT_EQ(reply.contentRange, range);
    EXPECT_EQ(reply.total, 50'000);
    EXPECT_EQ(reply.protocolName, QStringLiteral("http/1.1"));
    EXPECT_EQ(reply.address, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(reply.port);
    EXPECT_GT(*reply.port, 0);
    // The server's own listening port would be the same for every connection and so could not tell
    // one from another.
    EXPECT_NE(*reply.port, server.port());
    ASSERT_FALSE(pieces.empty());
    // The progress callback is first called with zero, before any body bytes are counted. The
    // calls after it must add up to the length of the range, here 20,000.
    EXPECT_EQ(pieces.front(), 0);
    std::int64_t sum = 0;
    for (const std::int64_t n : pieces) sum += n;
    EXPECT_EQ(sum, range.length());
}

TEST_F(ScanSessionTest, JudgesEachWayOfServingSeveralRanges) {
    const std::string file = makeFile(100'000);
    // The ranges differ in length and in the gaps between them, and the last one ends exactly at
    // the end of the file, so an off-by-one at that edge would show.
    const std::vector<Range> five = {{0, 100}, {1000, 1200}, {5000, 5050}, {20'000, 21'000}, {99'000, 100'000}};
    using Mode = FakeRangeServing::Mode;
    struct Case {
        const char* name;
        FakeRangeServing serving;
        std::vector<Range> ranges;
        std::string verdict;
        // An accepted transfer can still fail here: this is the code that Multipart is expected to
        // throw, or "none" when the cut must succeed.
        std::string slices = "none";  // what cutting the accepted body gives
        std::optional<std::int64_t> total = 100'000;
    };
    // Both ranges begin beyond the 100,000 bytes of the file, so there is nothing to serve for
    // either. The expected verdict is the multi-range one, not one that names an HTTP status.
    const std::vector<Range> pastTheEnd = {{200'000, 200'010}, {300'000, 300'010}};
    const Case cases[] = {
        {"multipart, CR LF", serving(Mode::ranges), five, "none"},
        {"multipart, bare LF", serving(Mode::ranges, true), five, "none"},
        {"a total of *", serving(Mode::ranges, false, 0, 413, "*"), five, "none", "none", std::nullopt},
        {"a changed total", serving(Mode::ranges, false, 0, 413, "100001"), five, "none", "sizeChanged", 100'001},
        {"one merged range", serving(Mode::coalesced), five, "multiRange"},
        {"the first range only", serving(Mode::firstOnly), five, "multiRange"},
        {"the whole file", serving(Mode::whole), five, "multiRange"},
        {"413 above four ranges", serving(Mode::ranges, false, 4, 413), five, "http413"},
        {"431 above four ranges", serving(Mode::ranges, false, 4, 431), five, "http431"},
        {"four ranges are served", serving(Mode::ranges, false, 4, 431), {five.begin(), five.begin() + 4}, "none"},
        {"ranges past the end", serving(Mode::ranges), pastTheEnd, "multiRange"},
    };
    // One session runs through all the cases, so a refused answer must also leave it fit for the
    // next request.
    const auto session = pool.take();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A path for each case keeps its way of serving apart from those set up earlier on the
        // same server.
        const std::string path = "/2/temp/case" + std::to_string(index++);
        server.serveFile(path, file, c.serving);
        const auto reply = session->fetch(rangeRequest(c.ranges, path), c.ranges);
        EXPECT_EQ(verdict(reply), c.verdict);
        EXPECT_FALSE(reply.error);
        // A refused reply must carry no bytes, so that a caller cannot take part of a wrong answer
        // for data. There is nothing to parse after that.
        if (c.verdict != "none") {
            EXPECT_TRUE(reply.data.isEmpty());
            continue;
        }
        ASSERT_TRUE(reply.boundary);
        EXPECT_EQ(*reply.boundary, QString::fromUtf8(FakeHttpsServer::rangeBoundary));
        try {
            const auto parts = Multipart::parse(reply.data, *reply.boundary);
            ASSERT_EQ(parts.size(), c.ranges.size());
            // The total comes from the part heads inside the body, which is why a changed one
            // passes the transfer. With "100001" the reply is accepted, and only slices, told to
            // expect 100,000, throws sizeChanged. A "*" gives no total and is let through.
            EXPECT_EQ(parts.front().total, c.total);
            const auto cut = Multipart::slices(c.ranges, parts, 100'000, Multipart::allowance);
            // Reached only when nothing was thrown, so a case that expects a failure code fails
            // here if the cut succeeds. The catch below checks the opposite route.
            EXPECT_EQ(c.slices, "none");
            for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i], fileBytes(c.ranges[i]));
        } catch (const RemoteAudio::Failure& failure) {
            EXPECT_EQ(failure.code(), c.slices);
        }
    }
}

TEST_F(ScanSessionTest, RefusesAWholeFileAtItsHeadWithoutTakingTheBody) {
    // Larger than the loopback socket buffers can take, so a body that the
    // client stopped reading cannot have gone out whole.
    constexpr std::size_t size = std::size_t(48) << 20;
    server.serveFile(linkPath, makeFile(size), serving(FakeRangeServing::Mode::whole));
    std::vector<std::int64_t> pieces;
    const auto reply = pool.take()->fetch(rangeRequest({{0, 1000}}), {{0, 1000}}, [&](std::int64_t n) { pieces.push_back(n); });
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(verdict(reply), "rangeIgnored");
    EXPECT_TRUE(reply.data.isEmpty());
    EXPECT_FALSE(reply.error);
    // The single zero shows that the callback ran but no body byte was ever counted.
    EXPECT_EQ(pieces, std::vector<std::int64_t>{0});
    // The server finishes its side on its own time, after fetch has returned. bytesSent is
    // compared only once the entry is marked finished, since before that a low count would prove
    // nothing.
    ASSERT_TRUE(test::eventually([&] { return server.log().size() == 1 && server.log().front().finished; }));
    EXPECT_LT(server.log().front().bytesSent, size);
}

TEST_F(ScanSessionTest, StopsABodyThatGrowsPastTheCap) {
    // A multi-part answer that announces no length and sends far more than
    // three 100-byte ranges and their part heads.
    const std::vector<Range> three = {{0, 100}, {200, 300}, {400, 500}};
    // Status and content type are what a proper multi-part answer would have, so the head gives no
    // ground for refusal. Only the amount gives it away: 200,000 bytes for 300 asked.
    server.route("GET", linkPath, [](const FakeRequest&) {
        return FakeResponse{206, {{"Content-Type", "multipart/byteranges; boundary=B"}}, std::string(200'000, 'x')};
    });
    FakeFault unannounced;
    unannounced.routed = true;
    // Without an announced length the excess cannot be known from the head and shows only while
    // the body arrives.
    unannounced.noLength = true;
    server.script(linkPath, unannounced);
    const auto reply = pool.take()->fetch(rangeRequest(three), three);
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(verdict(reply), "rangeIgnored");
    EXPECT_TRUE(reply.data.isEmpty());
    EXPECT_FALSE(reply.error);
}

TEST_F(ScanSessionTest, ASilentTransferIdlesOnTheKitClock) {
    const auto clock = std::make_shared<FakeClock>();
    // Installed before the transfer starts and kept until the test ends, so the code under test
    // and the idle test below read the same clock.
    Clock::Override installed(clock);
    serveStalling(10'000, 100);
    // Atomic because the callbacks write these during the fetch on the reader thread while the
    // test thread polls.
    std::atomic<std::int64_t> received = 0;
    std::atomic<double> lastByte = clock->awake();
    std::optional<ScanSession::Reply> reply;
    std::thread reader([&] {
        reply = pool.take()->fetch(
            rangeRequest({{0, 5000}}), {{0, 5000}},
            [&](std::int64_t n) {
                received += n;
                lastByte = clock->awake();
            },
            [&] { return clock->awake() - lastByte > 12.0; });
    });
    ASSERT_TRUE(test::eventually([&] { return received == 100; }));
    // Moves the gap past the 12.0 limit, which the idle test compares strictly, without any real
    // waiting.
    clock->advance(12.25);
    // The reply is a plain optional written by the other thread, so it may be read only after the
    // join.
    reader.join();
    ASSERT_TRUE(reply);
    // An idle stop and a caller's cancel both report Code::cancelled, and this flag is what tells
    // them apart. The 100 bytes that did arrive stay in the reply, and running idle does not count
    // as a refusal.
    EXPECT_TRUE(reply->idled);
    EXPECT_EQ(reply->status, 206);
    EXPECT_EQ(reply->data, fileBytes({0, 100}));
    EXPECT_EQ(reply->error, Code::cancelled);
    EXPECT_EQ(verdict(*reply), "none");
}

TEST_F(ScanSessionTest, CancellingMidBodyGivesOneCancelledReply) {
    serveStalling(10'000, 100);
    std::atomic<std::int64_t> received = 0;
    std::stop_source stop;
    std::atomic<int> replies = 0;
    std::optional<ScanSession::Reply> reply;
    std::thread reader([&] {
        // The idle test is left empty, so the stop token is the only thing on the client's side
        // that can end this stalled read.
        reply = pool.take()->fetch(rangeRequest({{0, 5000}}), {{0, 5000}}, [&](std::int64_t n) { received += n; }, {},
                                   stop.get_token());
        ++replies;
    });
    // Waiting for the 100 bytes makes sure that the stop lands in the middle of the body and not
    // before the request is sent.
    ASSERT_TRUE(test::eventually([&] { return received == 100; }));
    stop.request_stop();
    reader.join();
    EXPECT_EQ(replies, 1);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, Code::cancelled);
    EXPECT_FALSE(reply->idled);
    EXPECT_EQ(reply->status, 206);
}

TEST_F(ScanSessionTest, ReadsRetryAfterAsPlainSeconds) {
    struct Case {
        const char* header;
        std::optional<double> seconds;
    };
    // Retry-After may also hold an HTTP date. That form yields no value, so a caller sees the same
    // as when no usable delay was given.
    const Case cases[] = {{"120", 120.0}, {" 5 ", 5.0}, {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        FakeFault busy;
        busy.response = {503, {{"Retry-After", c.header}}, "busy"};
        // Each pass scripts one answer for its own fetch. No file is served at the path in this
        // test, so the scripted response is all there is.
        server.script(linkPath, busy);
        const auto reply = pool.take()->fetch(rangeRequest({{0, 10}}), {{0, 10}});
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(verdict(reply), "http503");
        EXPECT_EQ(reply.retryAfter, c.seconds);
    }
    // These go straight to the parser. "inf", "nan" and "1e3" are forms that common number parsers
    // accept, yet they must give nothing here, as must a negative number or trailing text. "0" is
    // a real value of zero and differs from no value.
    const std::pair<const char*, std::optional<double>> texts[] = {
        {"1.5", 1.5}, {"\t3\t", 3.0}, {"", std::nullopt}, {"3 s", std::nullopt}, {"inf", std::nullopt}, {"1e3", std::nullopt},
        {"nan", std::nullopt}, {"-5", std::nullopt}, {"0", 0.0}};
    for (const auto& [text, seconds] : texts) EXPECT_EQ(retryAfterSeconds(text), seconds) << text;
}

TEST_F(ScanSessionTest, ReadersOneAfterAnotherShareASessionAndItsConnection) {
    server.serveFile(linkPath, makeFile(10'000));
    auto first = pool.take();
    EXPECT_EQ(verdict(first->fetch(rangeRequest({{0, 10}}), {{0, 10}})), "none");
    // Kept only to compare identity after the pointer has been moved into the pool.
    ScanSession* const made = first.get();
    pool.giveBack(std::move(first));
    auto second = pool.take();
    EXPECT_EQ(second.get(), made);
    EXPECT_EQ(verdict(second->fetch(rangeRequest({{10, 20}}), {{10, 20}})), "none");
    // Two reads and one connection: the session kept its connection open while it lay idle in the
    // pool.
    EXPECT_EQ(server.connections(), 1);
    // With the one idle session out, the pool makes another.
    EXPECT_NE(pool.take().get(), made);
    pool.giveBack(std::move(second));
    // Only the session just given back counts. The extra one taken above was a temporary that was
    // dropped without giveBack, so it never became idle.
    EXPECT_EQ(pool.idle(), 1u);
}

TEST_F(ScanSessionTest, RefusesWhatMustNotBeReadAndFollowsNoRedirect) {
    auto untrusting = TestHttp::options(server);
    untrusting.caFile = server.otherCaFile();
    // A session built outside the pool, because the pool's options trust the right authority. The
    // handshake fails before any HTTP answer exists, hence status 0.
    const auto stranger = ScanSession(untrusting).fetch(rangeRequest({{0, 10}}), {{0, 10}});
    EXPECT_EQ(stranger.error, Code::certificateRefused);
    EXPECT_EQ(stranger.status, 0);

    HttpRequest plain = rangeRequest({{0, 10}});
    plain.url = "http://content.dropboxapi.test" + std::string(linkPath);
    const auto unsafe = pool.take()->fetch(plain, {{0, 10}});
    EXPECT_EQ(unsafe.error, Code::refusedScheme);
    EXPECT_EQ(unsafe.status, 0);

    FakeFault moved;
    // The target is on the same host, so a client that followed the redirect would leave a second
    // entry in the server's log.
    moved.response = {302, {{"Location", TestHttp::url("/elsewhere", "content.dropboxapi.test")}}, ""};
    server.script(linkPath, moved);
    const auto redirected = pool.take()->fetch(rangeRequest({{0, 10}}), {{0, 10}});
    EXPECT_EQ(redirected.status, 302);
    EXPECT_EQ(verdict(redirected), "http302");
    EXPECT_FALSE(redirected.error);
    // The plain request never went out; the redirect was not followed.
    const auto log = server.log();
    // The log holds requests, so the connection refused over its certificate adds no entry either.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front().path, linkPath);
}

TEST_F(ScanSessionTest, NoJournalLineOrFailureTextNamesTheLink) {
    // Set up before the first transfer, so that lines written during any of the three are
    // recorded.
    test::JournalRecorder journal;
    server.serveFile(linkPath, makeFile(10'000), serving(FakeRangeServing::Mode::whole));
    FakeFault dropped;
    // The fault is used up by the first fetch, which ends in an error. The two after it get the
    // whole file and end in refusals, so both kinds of failure text are covered.
    dropped.drop = true;
    server.script(linkPath, dropped);
    std::vector<ScanSession::Reply> replies;
    const auto session = pool.take();
    replies.push_back(session->fetch(rangeRequest({{0, 10}}), {{0, 10}}));                    // dropped
    replies.push_back(session->fetch(rangeRequest({{0, 10}}), {{0, 10}}));                    // whole file
    replies.push_back(session->fetch(rangeRequest({{0, 10}, {20, 30}}), {{0, 10}, {20, 30}}));  // 200 to two
    std::vector<std::string> texts;
    for (const auto& reply : replies) {
        if (reply.refused) texts.push_back(std::string(reply.refused->what()) + " " + reply.refused->code());
        if (reply.error) texts.push_back(NetworkFailure(*reply.error).what());
    }
    // Each reply must give exactly one text, an error or a refusal. Without this count the search
    // below could pass with nothing to search.
    EXPECT_EQ(texts.size(), 3u);
    for (const auto& [event, fields] : journal.all()) {
        std::string line = event.toStdString();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            line += " " + it.key().toStdString() + "=" + it.value().toString().toStdString();
        texts.push_back(line);
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("linkSecret"), std::string::npos) << text;
        EXPECT_EQ(text.find("dropboxapi"), std::string::npos) << text;
    }
}

// Threads only tally their results in atomics, and the test thread judges the sums after all of
// them have joined.
TEST_F(ScanSessionTest, ManyReadersOnOneSessionKeepToSixConnections) {
    server.serveFile(linkPath, makeFile(200'000));
    const auto session = pool.take();
    constexpr int readers = 10;
    constexpr int readsEach = 8;
    std::atomic<int> right = 0;
    std::atomic<int> cancelled = 0;
    std::vector<std::thread> threads;
    for (int reader = 0; reader < readers; ++reader)
        threads.emplace_back([&, reader] {
            for (int i = 0; i < readsEach; ++i) {
                // No two reads share an offset, so an answer handed to the wrong reader would fail
                // the byte comparison. The highest start is (9 * 8 + 7) * 1000 = 79,000, well
                // inside the file.
                const std::int64_t lower = (reader * readsEach + i) * 1000;
                const std::vector<Range> ranges = {{lower, lower + 500}, {lower + 600, lower + 900}};
                // Made anew for each read, because a stop once requested cannot be taken back.
                std::stop_source stop;
                // Every fourth read of a reader is stopped before it starts.
                if (i % 4 == 3) stop.request_stop();
                const auto reply = session->fetch(rangeRequest(ranges), ranges, {}, {}, stop.get_token());
                if (reply.error == Code::cancelled && !reply.refused) {
                    ++cancelled;
                    continue;
                }
                // An exception that leaves a thread's function would end the whole program. A
                // reply that cannot be parsed or cut is caught instead and shows up as a shortfall
                // in `right`.
                try {
                    const auto cut = Multipart::slices(ranges, Multipart::parse(reply.data, reply.boundary.value_or("")),
                                                       200'000, Multipart::allowance);
                    if (cut[0] == fileBytes(ranges[0]) && cut[1] == fileBytes(ranges[1])) ++right;
                } catch (const RemoteAudio::Failure&) {
                }
            }
        });
    for (auto& thread : threads) thread.join();
    // Reads 3 and 7 of each reader are stopped, so 20 of the 80 must be cancelled, and the other
    // 60 must all match the file.
    EXPECT_EQ(cancelled, readers * readsEach / 4);
    EXPECT_EQ(right, readers * readsEach - cancelled);
    // At most six at once: a transfer stopped while it runs closes its
    // connection (its answer is cut short), so each stop may cost one more
    // over the test, never more.
    EXPECT_LE(server.connections(), int(ScanSession::maxPerHost) + cancelled);
}
