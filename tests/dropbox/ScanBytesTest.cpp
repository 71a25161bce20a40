// The scan's multi-range reader against the loopback fake server (TLS, test
// authority made at run time) in virtual time: the fallbacks of a server that
// refuses long range lists or several ranges at all, resuming a broken range,
// attempts and pauses, refusals and silence, a changed file, bytes kept for
// the next read, request times.
#include "dropbox/ScanBytes.h"

#include "ScanBytesKit.h"

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "foundation/Tune.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/Eventually.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sonark::dropbox::scan_bytes_test {
namespace {

using RemoteAudio::Range;
using sonark::test::FakeFault;
using sonark::test::FakeRangeServing;
using namespace std::chrono_literals;

constexpr const char* linkPath = ::sonark::dropbox::scan_rig::scanLinkPath;

// The process-wide multi-range state is put back after each case.
class StateKept {
public:
    // The old value is read in the initializer, before the body sets yes, so the destructor can
    // put it back.
    StateKept() : before_(dropboxMultiRange()) { setDropboxMultiRange(MultiRange::yes); }
    ~StateKept() { setDropboxMultiRange(before_); }

private:
    MultiRange before_;
};

// How many ranges a request's Range header names.
int rangesIn(const std::string& header) { return header.empty() ? 0 : 1 + int(std::count(header.begin(), header.end(), ',')); }

class ScanBytesTest : public ::testing::Test, public ::sonark::dropbox::scan_rig::ScanRig {
protected:
    std::vector<QVariantMap> lines(const char* event) const { return journal.named(QString::fromLatin1(event)); }

    sonark::test::JournalRecorder journal;
    StateKept state;
};

// Ranges are half-open: spread(3, 1000, 5000) gives 0 to 1000, 5000 to 6000 and 10000 to 11000.
// The gaps keep them apart, so the ranges per request can be counted.
std::vector<Range> spread(int count, std::int64_t size, std::int64_t every) {
    std::vector<Range> out;
    for (int i = 0; i < count; ++i) out.push_back({i * every, i * every + size});
    return out;
}

TEST_F(ScanBytesTest, ServersThatRefuseSeveralRangesAreReadOtherwise) {
    struct Case {
        const char* what;
        int ranges;
        FakeRangeServing serving;
        std::optional<FakeFault> first;  // the first answer, instead of the route's
        std::vector<int> requests;       // ranges per request, in order
        qint64 setting;                  // "tune.rangesPerRequest" after
        bool multi;                      // the reader's after
        MultiRange state;
        std::vector<QVariantMap> multiLines;
    };
    const auto tooMany = [](std::size_t most, int status) {
        FakeRangeServing serving;
        serving.maxRanges = most;
        serving.tooManyStatus = status;
        return serving;
    };
    FakeFault whole;
    whole.response.status = 200;
    // Halving 32 gives 16, which the server takes, so two requests of 16 follow and the setting
    // stays at 16. Halving 6 gives 3, but the setting reads 4 and the reader goes over to six
    // single requests, with several ranges off for the whole process. A 200 carries the whole file
    // instead of parts: three single requests follow and the setting keeps its 32.
    const std::vector<Case> cases = {
        {"413 to 32 ranges halves them", 32, tooMany(16, 413), std::nullopt, {32, 16, 16}, 16, true, MultiRange::yes,
         {{{"halved", 16}, {"status", 413}}}},
        {"431 to 6 ranges goes one by one", 6, tooMany(3, 431), std::nullopt, {6, 1, 1, 1, 1, 1, 1}, 4, false,
         MultiRange::no, {{{"halved", 3}, {"status", 431}}}},
        {"200 to several ranges goes one by one", 3, {}, whole, {3, 1, 1, 1}, 32, false, MultiRange::no,
         {{{"off", 1}, {"why", "unsupported"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Setting and process-wide state are changed by a case, so both are put back before the
        // next.
        settings.remove(QStringLiteral("tune.rangesPerRequest"));
        setDropboxMultiRange(MultiRange::yes);
        serve(200'000, c.serving);
        if (c.first) {
            FakeFault fault = *c.first;
            // Only serve() fills contents, so the whole-file body is set here and not in the
            // table.
            fault.response.body = contents;
            server.script(linkPath, fault);
        }
        // Log and journal run on across cases; each case looks only at what it added.
        const std::size_t logBefore = server.log().size();
        const std::size_t linesBefore = lines("dropbox.multiRange").size();
        const auto scan = reader(true);
        const std::vector<Range> ranges = spread(c.ranges, 1000, 5000);
        const ScanBytes::Fetched got = driven([&] { return scan->fetch(ranges, {}); });
        ASSERT_EQ(got.data.size(), ranges.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) EXPECT_EQ(got.data[i], bytes(ranges[i])) << i;
        std::vector<int> perRequest;
        const auto headers = rangeHeaders();
        for (std::size_t i = logBefore; i < headers.size(); ++i) perRequest.push_back(rangesIn(headers[i]));
        EXPECT_EQ(perRequest, c.requests);
        EXPECT_EQ(Tune::rangesPerRequest(settings), c.setting);
        EXPECT_EQ(scan->multi(), c.multi);
        EXPECT_EQ(dropboxMultiRange(), c.state);
        const auto written = lines("dropbox.multiRange");
        ASSERT_EQ(written.size() - linesBefore, c.multiLines.size());
        for (std::size_t i = 0; i < c.multiLines.size(); ++i) EXPECT_EQ(written[linesBefore + i], c.multiLines[i]);
        // The refused request's one line.
        const auto rangeLines = lines("dropbox.range");
        ASSERT_FALSE(rangeLines.empty());
        // The requests after the refused one succeeded and wrote no line, so the last line is
        // still the one with the full count.
        EXPECT_EQ(rangeLines.back()["ranges"].toInt(), c.ranges);
    }
}

TEST_F(ScanBytesTest, ABrokenRangeResumesAndOnlySmallAttemptsCount) {
    serve(600'000);
    const auto cut = [&](std::size_t after, int times) {
        // Each scripted fault is used up by one request, so this spoils as many coming requests as
        // asked for.
        for (int i = 0; i < times; ++i) {
            FakeFault fault;
            // Routed means the route's real answer is sent, here broken off after the given count
            // of body bytes.
            fault.routed = true;
            fault.cutAfter = after;
            server.script(linkPath, fault);
        }
    };
    // Four breaks after 100,000 bytes each: none counts, the fifth answer ends it.
    const auto scan = reader(false);
    cut(100'000, 4);
    const Range big{0, 500'000};
    EXPECT_EQ(driven([&] { return scan->read({0, 500'000}, {}); }), bytes(big));
    // Each request starts where the received bytes end; the header's last byte is inclusive, so an
    // end of 500,000 becomes 499999.
    EXPECT_EQ(rangeHeaders(), (std::vector<std::string>{"bytes=0-499999", "bytes=100000-499999", "bytes=200000-499999",
                                                        "bytes=300000-499999", "bytes=400000-499999"}));
    EXPECT_EQ(scan->stats().retries, 4);

    // Breaks after 10,000 bytes count: four attempts, then the failure, the
    // bytes kept; the next read asks only for the rest.
    cut(10'000, 4);
    const Range small{0, 200'000};
    const std::size_t before = server.log().size();
    try {
        driven([&] { return scan->fetch({small}, {}); });
        ADD_FAILURE() << "no failure";
    } catch (const NetworkFailure& failure) {
        EXPECT_EQ(failure.networkCode(), NetworkFailure::Code::connectionLost);
    }
    EXPECT_EQ(server.log().size() - before, 4u);
    // Four attempts added 10,000 bytes each, and the failure did not throw them away.
    EXPECT_EQ(scan->keptBytes(small), 40'000);
    const auto fourLines = lines("dropbox.range");
    ASSERT_GE(fourLines.size(), 4u);
    // Attempts are numbered from 0, so the fourth is 3; got is that attempt's own bytes, not the
    // 40,000 in all.
    EXPECT_EQ(fourLines.back()["attempt"].toInt(), 3);
    EXPECT_EQ(fourLines.back()["got"].toInt(), 10'000);
    EXPECT_EQ(fourLines.back()["net"].toInt(), int(NetworkFailure::Code::connectionLost));
    EXPECT_EQ(driven([&] { return scan->fetch({small}, {}); }).data.front(), bytes(small));
    EXPECT_EQ(rangeHeaders().back(), "bytes=40000-199999");
    // Once delivered, bytes are no longer kept.
    EXPECT_EQ(scan->keptBytes(small), 0);
}

TEST_F(ScanBytesTest, RefusalsAndFailuresPauseOrEndTheRead) {
    struct Case {
        const char* what;
        int status;
        std::optional<std::string> retryAfter;
        ScanBytes::RetryDelay delay;
        std::vector<double> pauses;               // the sleep log
        std::vector<std::optional<double>> refused;  // onRefused calls
        std::optional<int> endsWith;              // http status the read ends with
    };
    // A server's wish is cut to 10 s, though the hook hears the full 30. Without one the reader's
    // own delay, 0.25 s, is slept. With both, the longer counts: 2 over 0.25, but 5 over 2. Here
    // only a 429 reaches onRefused; a 503 pauses without it. 403 and 404 throw with no sleep.
    const std::vector<Case> cases = {
        {"429 with Retry-After 30 pauses 10 s", 429, "30", {}, {10}, {30.0}, std::nullopt},
        {"429 without Retry-After", 429, std::nullopt, {}, {0.25}, {std::nullopt}, std::nullopt},
        {"503 with Retry-After 2 pauses 2 s", 503, "2", {}, {2}, {}, std::nullopt},
        {"503 with Retry-After 2 and a longer delay", 503, "2", [](int) { return 5.0; }, {5}, {}, std::nullopt},
        {"500 pauses the delay", 500, std::nullopt, {}, {0.25}, {}, std::nullopt},
        {"403 ends the read", 403, std::nullopt, {}, {}, {}, 403},
        {"404 ends the read", 404, std::nullopt, {}, {}, {}, 404},
    };
    serve(100'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFault fault;
        fault.response.status = c.status;
        if (c.retryAfter) fault.response.headers = {{"Retry-After", *c.retryAfter}};
        // One fault per case: the retry, if there is one, gets the served file.
        server.script(linkPath, fault);
        const auto scan = reader(true);
        if (c.delay) scan->setRetryDelay(c.delay);
        const std::size_t sleepsBefore = clock->sleepLog().size();
        const std::size_t linesBefore = lines("dropbox.range").size();
        std::vector<std::optional<double>> refused;
        ScanBytes::Hooks hooks;
        hooks.onRefused = [&](std::optional<double> seconds) { refused.push_back(seconds); };
        const Range range{1000, 3000};
        try {
            const auto got = driven([&] { return scan->fetch({range}, hooks); });
            EXPECT_FALSE(c.endsWith);
            EXPECT_EQ(got.data.front(), bytes(range));
        } catch (const RemoteAudio::Failure& failure) {
            EXPECT_EQ(failure.kind(), RemoteAudio::FailureCase::http);
            // An empty endsWith equals no number, so a case that should have recovered fails here
            // too.
            EXPECT_EQ(c.endsWith, int(failure.number()));
        }
        const auto log = clock->sleepLog();
        // The clock's log is shared by the cases, so only the sleeps added here are compared.
        EXPECT_EQ(std::vector<double>(log.begin() + std::ptrdiff_t(sleepsBefore), log.end()), c.pauses);
        EXPECT_EQ(refused, c.refused);
        const auto written = lines("dropbox.range");
        // The refused answer writes one line; the retry that succeeds writes none.
        ASSERT_EQ(written.size(), linesBefore + 1);
        EXPECT_EQ(written.back()["status"].toInt(), c.status);
        EXPECT_EQ(written.back()["attempt"].toInt(), 0);
        EXPECT_EQ(written.back()["ranges"].toInt(), 1);
    }
}

TEST_F(ScanBytesTest, SilentRequestsAreStoppedCountedAndRetried) {
    serve(100'000);
    const auto scan = reader(false);
    // Atomic because the hooks run on the reading threads while the test polls the values.
    std::atomic<int> silent = 0;
    std::atomic<int> heads = 0;
    ScanBytes::Hooks hooks;
    hooks.onSilent = [&] { ++silent; };
    hooks.onBytes = [&](std::int64_t n) {
        // A call with 0 bytes marks the answer's head.
        if (n == 0) ++heads;
    };

    // An answer whose head came and then nothing: a time-out, retried; not a
    // request that got no answer at all.
    FakeFault quiet;
    quiet.routed = true;
    quiet.stallAfter = 0;
    server.script(linkPath, quiet);
    auto first = std::async(std::launch::async, [&] { return scan->fetch({{0, 5000}}, hooks); });
    // Time may move only once the head is in; before that the silence would count as no answer at
    // all.
    ASSERT_TRUE(sonark::test::eventually([&] { return heads == 1; }));
    // Just past the 12 s of silence allowed. Time is moved by hand, as driven() would run on past
    // the point under test.
    clock->advance(12.25);
    // The reader must be in its 0.25 s pause before time moves again, or it would sleep on with
    // nobody to wake it.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.25);
    EXPECT_EQ(first.get().data.front(), bytes({0, 5000}));
    EXPECT_EQ(scan->stats().timeouts, 1);
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(lines("dropbox.range").back()["net"].toInt(), int(NetworkFailure::Code::timedOut));

    // Two requests that get no answer at all, silent together: both stopped,
    // one report within 12 s; both retried.
    FakeFault nothing;
    nothing.routed = true;
    // Wall-clock time, far longer than the test needs, so virtual time runs out first.
    nothing.delay = 60s;
    server.script(linkPath, nothing);
    server.script(linkPath, nothing);
    const std::size_t before = server.log().size();
    auto a = std::async(std::launch::async, [&] { return scan->fetch({{0, 1000}}, hooks); });
    auto b = std::async(std::launch::async, [&] { return scan->fetch({{5000, 6000}}, hooks); });
    // Both must be at the server before the clock moves, so that they fall silent together.
    ASSERT_TRUE(sonark::test::eventually([&] { return server.log().size() == before + 2; }));
    clock->advance(12.25);
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(0.25);
    EXPECT_EQ(a.get().data.front(), bytes({0, 1000}));
    EXPECT_EQ(b.get().data.front(), bytes({5000, 6000}));
    EXPECT_EQ(scan->stats().timeouts, 3);
    EXPECT_EQ(silent, 1);

    // 12 s later another silence is reported again.
    server.script(linkPath, nothing);
    auto c = std::async(std::launch::async, [&] { return scan->fetch({{0, 1000}}, hooks); });
    // Two silent requests, their two retries and this one make five.
    ASSERT_TRUE(sonark::test::eventually([&] { return server.log().size() == before + 5; }));
    // Brings the time since the last report to 0.25 + 12.25 = 12.5 s, so the next may go out.
    clock->advance(12.25);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.25);
    EXPECT_EQ(c.get().data.front(), bytes({0, 1000}));
    EXPECT_EQ(silent, 2);
}

TEST_F(ScanBytesTest, AnotherFileBehindTheLinkKeepsNothing) {
    FakeRangeServing serving;
    // The answers claim a total other than the 100,000 bytes the reader was made for.
    serving.total = "999999";
    serve(100'000, serving);
    const auto scan = reader(false);
    FakeFault cut;
    cut.routed = true;
    cut.cutAfter = 1000;
    server.script(linkPath, cut);
    try {
        driven([&] { return scan->fetch({{0, 50'000}}, {}); });
        ADD_FAILURE() << "no failure";
    } catch (const RemoteAudio::Failure& failure) {
        EXPECT_EQ(failure.kind(), RemoteAudio::FailureCase::sizeChanged);
    }
    EXPECT_EQ(scan->keptBytes({0, 50'000}), 0);
    // No retry: a changed file ends the read at the first answer.
    EXPECT_EQ(server.log().size(), 1u);
    EXPECT_TRUE(lines("dropbox.range").empty());
}

TEST_F(ScanBytesTest, AStoppedReadKeepsWhatCameForTheNextRead) {
    struct Case {
        const char* what;
        std::size_t after;  // body bytes before the answer falls silent
        bool noLength;
        std::optional<std::string> nextAsk;  // the next read's Range; none: no request
    };
    // In the second case all 50,000 bytes are in, but without a length the reader cannot tell that
    // the answer is over and still waits when the stop comes.
    const std::vector<Case> cases = {
        {"stopped mid-range", 30'000, false, "bytes=30000-49999"},
        {"stopped with the whole range in", 50'000, true, std::nullopt},
    };
    serve(100'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scan = reader(false);
        FakeFault stall;
        stall.routed = true;
        stall.stallAfter = c.after;
        stall.noLength = c.noLength;
        server.script(linkPath, stall);
        std::stop_source stop;
        const Range range{0, 50'000};
        auto read = std::async(std::launch::async, [&] { return scan->fetch({range}, {}, stop.get_token()); });
        // The clock stands still here, so the stall cannot time out; the stop comes only after the
        // counted bytes are in.
        ASSERT_TRUE(sonark::test::eventually([&] { return scan->received() == qint64(c.after); }));
        stop.request_stop();
        EXPECT_THROW(read.get(), CancellationError);
        EXPECT_EQ(scan->keptBytes(range), qint64(c.after));
        const std::size_t before = server.log().size();
        const ScanBytes::Fetched again = driven([&] { return scan->fetch({range}, {}); });
        EXPECT_EQ(again.data.front(), bytes(range));
        if (c.nextAsk) {
            EXPECT_EQ(rangeHeaders().back(), *c.nextAsk);
        } else {
            EXPECT_EQ(server.log().size(), before);
            EXPECT_EQ(again.waitMs, 0);
        }
    }
}

TEST_F(ScanBytesTest, WaitCountsTheTimeToFirstByteAndThePauses) {
    serve(100'000);
    const auto scan = reader(false);
    scan->setRetryDelay([](int) { return 3.0; });
    FakeFault busy;
    busy.response.status = 500;
    // Wall-clock delay that leaves the test time to move the clock by 2 s before the answer
    // begins.
    busy.delay = 200ms;
    server.script(linkPath, busy);
    FakeFault late;
    late.routed = true;
    late.delay = 200ms;
    server.script(linkPath, late);
    // Each answer begins 2 s after its request: 2 + 3 (the pause) + 2.
    auto read = std::async(std::launch::async, [&] { return scan->fetch({{0, 1000}}, {}); });
    ASSERT_TRUE(sonark::test::eventually([&] { return server.log().size() == 1; }));
    clock->advance(2);
    // The pause must have begun, or its 3 s would start after the advance and never end.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(3);
    ASSERT_TRUE(sonark::test::eventually([&] { return server.log().size() == 2; }));
    clock->advance(2);
    EXPECT_EQ(read.get().waitMs, 7000);
    const ScanBytes::Stats stats = scan->stats();
    EXPECT_EQ(stats.requests, 2);
    // The longest single request, without the 3 s pause that waitMs includes.
    EXPECT_EQ(stats.slowest, 2000);
}

TEST_F(ScanBytesTest, OnlyTheFirst5000AnsweredRequestsAreTimed) {
    serve(10'000);
    const auto scan = reader(false);
    const auto slowRequest = [&](int n, double seconds) {
        FakeFault late;
        late.routed = true;
        late.delay = 300ms;
        server.script(linkPath, late);
        auto read = std::async(std::launch::async, [&] { return scan->read({0, 1}, {}); });
        // asked() counts over the reader's life, so n is the request's running number; time moves
        // only once it is out.
        ASSERT_TRUE(sonark::test::eventually([&] { return scan->asked() == n; }));
        clock->advance(seconds);
        read.get();
    };
    // With the clock still, these take 0 ms each and fill all but one of the 5,000 timed places.
    for (int i = 0; i < 4999; ++i) scan->read({i % 100, 1}, {});
    slowRequest(5000, 1);
    slowRequest(5001, 2);
    const ScanBytes::Stats stats = scan->stats();
    // Request 5001 is counted but its 2 s are not timed, so the slowest stays 1 s. The 90th
    // percentile is 0, as 4,999 of the 5,000 times are 0.
    EXPECT_EQ(stats.requests, 5001);
    EXPECT_EQ(stats.slowest, 1000);
    EXPECT_EQ(stats.p90, 0);
}

TEST(ScanBytesStats, PercentilesOfTheRequestTimes) {
    struct Case {
        std::vector<int> times;
        int p50, p90, slowest;
    };
    // The results fit the sorted list's entries, counted from 0, at n / 2 and 9n / 10, both
    // rounded down: ten times give entries 5 and 9, so 60 and 100; eleven give the same entries,
    // so 6 and 10. An empty list gives zeros.
    const std::vector<Case> cases = {
        {{}, 0, 0, 0},
        {{7}, 7, 7, 7},
        {{30, 10, 20}, 20, 30, 30},
        {{100, 90, 80, 70, 60, 50, 40, 30, 20, 10}, 60, 100, 100},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 6, 10, 11},
    };
    for (const Case& c : cases) {
        const ScanBytes::Stats stats = ScanBytes::Stats::of(c.times);
        EXPECT_EQ(stats.p50, c.p50) << c.times.size();
        EXPECT_EQ(stats.p90, c.p90) << c.times.size();
        EXPECT_EQ(stats.slowest, c.slowest) << c.times.size();
    }
}

}  // namespace
}  // namespace sonark::dropbox::scan_bytes_test
