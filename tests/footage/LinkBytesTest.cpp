// The link byte source through the real range fetcher against the loopback
// fake server (test authority made at run time), on a fake clock: its checks
// of what came back, the retry rule with its pauses, the multi-range
// fallbacks with the settings they lower, a stop during a pause, and the
// request statistics. Only what the source reaches above itself is faked.
#include "footage/LinkBytes.h"

#include "core/Failure.h"
#include "core/NetworkFailure.h"
#include "footage/RequestTimes.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "media/testing/MediaFixtures.h"
#include "support/Eventually.h"
#include "support/FakeDropbox.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace sonark;

namespace linkbytestest {

using test::FakeFault;
using test::FakeHttpsServer;
using test::FakeRangeServing;
using test::FakeResponse;

constexpr const char* host = "content.dropboxapi.test";

// What the byte source reached above itself.
struct Above {
    // The callbacks run on the reading thread while a test may be looking, as the time-out case
    // does. Once the read's future has been taken, the fields can be read without the lock.
    std::mutex lock;
    std::vector<QVariantMap> ranges;  // "dropbox.range" events
    std::vector<QString> others;      // every other event's name
    // Counts 429 answers that lead to another try. Six in a row give five, because the last one
    // ends the read; a 503 adds nothing.
    int refusals = 0;
    int verdicts = 0;
    int slotWaits = 0;
};

// Turns a failure into text that a table row can hold: a network failure becomes "net" and its
// code number, an HTTP one keeps its own code such as "http503". An exception of another type
// passes through and comes out of the read's future, which fails the test.
std::string outcomeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const NetworkFailure& failure) {
        return "net" + std::to_string(int(failure.networkCode()));
    } catch (const Failure& failure) {
        return failure.code();
    }
}

// One server for the whole file: each case reads a path of its own, so the
// fault scripts of one case cannot reach another.
class LinkBytesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        moviePath = new QString(dir->file(QStringLiteral("fixture.mp4")));
        test::MediaFixtures::writeMovie(moviePath->toStdString(), 2.0, {test::MediaFixtures::tone(440, 2.0)});
        QFile file(*moviePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        movie = new QByteArray(file.readAll());
        // The ranges of spread() must lie inside the movie: sixteen of them end at byte 4600.
        ASSERT_GT(movie->size(), 5'000);
        server = new FakeHttpsServer;
    }
    static void TearDownTestSuite() {
        // The server goes before the folder, since it serves the movie from the file in there.
        delete server;
        delete movie;
        delete moviePath;
        delete dir;
    }

    void SetUp() override {
        fetcher = RangeFetcher::overSession(12, test::TestHttp::options(*server));
        settingsPath = caseDir.file(QStringLiteral("settings.json"));
        settings = std::make_shared<FileSettingsStore>(settingsPath);
        // The multi-range verdict is shared by the whole process, and reads here change it.
        // TearDown puts the old one back so that the next test does not inherit it.
        verdictBefore = dropboxMultiRange();
    }
    void TearDown() override { setDropboxMultiRange(verdictBefore); }

    // A temporary link's path of its own, serving the fixture movie.
    std::string servedPath(FakeRangeServing serving = {}) {
        const std::string path = "/apitl/1/case" + std::to_string(++paths);
        server->serveFile(path, moviePath->toStdString(), serving);
        return path;
    }
    // The callbacks capture the fixture, so the source must not be used after its case has ended.
    // A length of -2 stands for the movie's real size; another value makes the source expect a
    // file of that size, which the "another total length" row needs.
    std::shared_ptr<LinkBytes> bytesAt(const std::string& path, bool multi, qint64 length = -2) {
        LinkBytes::Needs needs;
        needs.waitForSlot = [this](std::stop_token) {
            std::lock_guard guard(above.lock);
            ++above.slotWaits;
            return true;
        };
        needs.noteRefusal = [this] {
            std::lock_guard guard(above.lock);
            ++above.refusals;
        };
        needs.noteEvent = [this](const QString& name, const QVariantMap& fields) {
            std::lock_guard guard(above.lock);
            if (name == u"dropbox.range")
                above.ranges.push_back(fields);
            else
                above.others.push_back(name);
        };
        needs.multiRangeRefused = [this] {
            std::lock_guard guard(above.lock);
            ++above.verdicts;
        };
        needs.settings = settings;
        return std::make_shared<LinkBytes>(QUrl(QString::fromStdString(test::TestHttp::url(path, host))),
                                           length == -2 ? movie->size() : length, fetcher, multi, needs);
    }

    // Runs the read on a thread of its own and lets the fake clock run
    // through every pause it takes, exactly as long as asked.
    template <class Read>
    auto driven(Read read) {
        // The read needs its own thread because its pauses sleep on the fake clock, which moves
        // only when this thread advances it. The last entry of the sleep log is taken as the pause
        // now running, so just one read may sleep at a time. Pauses of 0.25, 0.5 and 1 thus move
        // the clock by exactly those steps, and a pause of the wrong length shows up in the log.
        auto done = std::async(std::launch::async, read);
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (clock->sleepers() > 0) clock->advance(clock->sleepLog().back());
        return done.get();
    }
    // The outcome of a read of `ranges`: "bytes" when each came back whole
    // and right, else the failure's code.
    std::string readOutcome(LinkBytes& bytes, const std::vector<ByteRange>& ranges) {
        // Failures are caught inside the lambda, on the reading thread, so that they come back as
        // text like any other outcome.
        return driven([&]() -> std::string {
            try {
                const std::vector<QByteArray> got = bytes.readRanges(ranges, {});
                // Checked before the loop, which would otherwise index past the end of a short
                // answer.
                if (got.size() != ranges.size()) return "wrong count";
                for (std::size_t i = 0; i < ranges.size(); ++i)
                    if (got[i] != movie->mid(ranges[i].offset, ranges[i].length)) return "wrong bytes";
                return "bytes";
            } catch (...) {
                return outcomeOf(std::current_exception());
            }
        });
    }
    // The "Range" values the server got on `path`, in order.
    static std::vector<std::string> rangesAskedOn(const std::string& path) {
        // The server's log holds the requests of earlier cases too, so it is filtered by path. One
        // entry stands for one request, dropped ones included, which lets callers use the size as
        // the number sent.
        std::vector<std::string> asked;
        for (const test::FakeRequest& request : server->log())
            if (request.path == path) asked.push_back(request.header("range"));
        return asked;
    }
    // Ranges of 100 bytes with 200 bytes between them, so that no two touch: three give 0-99,
    // 300-399 and 600-699.
    static std::vector<ByteRange> spread(int count) {
        std::vector<ByteRange> ranges;
        for (int i = 0; i < count; ++i) ranges.push_back({qint64(i) * 300, 100});
        return ranges;
    }

    static inline test::TempDir* dir = nullptr;
    static inline QString* moviePath = nullptr;
    static inline QByteArray* movie = nullptr;
    static inline FakeHttpsServer* server = nullptr;
    // Static because the server outlives a single case: a number that began again would bring back
    // a path that already has a script.
    static inline int paths = 0;

    // Must stand before the override, which is built from it; members are built in the order they
    // are declared.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override clockOverride{clock};
    test::TempDir caseDir;
    std::shared_ptr<RangeFetcher> fetcher;
    QString settingsPath;
    std::shared_ptr<FileSettingsStore> settings;
    Above above;
    MultiRange verdictBefore = MultiRange::unknown;
};

FakeFault answer(int status, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
    FakeFault fault;
    fault.response = FakeResponse{status, std::move(headers), std::move(body)};
    return fault;
}
std::vector<FakeFault> times(int n, const FakeFault& fault) { return std::vector<FakeFault>(std::size_t(n), fault); }

}  // namespace linkbytestest

using namespace linkbytestest;

// One range of 100 bytes at 0, against scripted answers; what is left of the
// script falls through to the file.
TEST_F(LinkBytesTest, RetriesPassingFailuresAndGivesUpOnLastingOnes) {
    const std::string whole = movie->toStdString();
    // The scripted partial answers name the true total, so that the short body is the only thing
    // wrong in their row.
    const std::string total = std::to_string(movie->size());
    FakeFault dropped;
    dropped.drop = true;
    struct Row {
        const char* name;
        std::vector<FakeFault> script;
        std::string outcome;
        // In seconds, one for each retry. The last failure has none after it, so four 503 answers
        // make three pauses.
        std::vector<double> pauses;
        // Only failed attempts leave a line, so the good answer that ends a row is not listed. A
        // short body and a changed total leave none either, and a dropped connection is listed
        // with status 0.
        std::vector<int> lineStatuses;  // of the "dropbox.range" lines, attempts 0, 1, ...
        int refusals = 0;
        // Differs from the number sent when a connection drops: two drops and one answer make
        // three requests sent but one counted.
        qint64 answered = 0;  // requests counted
        std::size_t sent = 0;  // requests the server got
        qint64 length = -2;    // the length the source knows; -2: the movie's
    };
    // The rows pin both retry rules. A 503 is tried four times with pauses doubling from 0.25; a
    // 429 six times with pauses doubling from 2, where the fifth is held at 30 instead of 32. A
    // Retry-After replaces the pause but is kept within bounds: for a 429, 45 becomes 30 and 1
    // becomes 2; for a 503, 60 becomes 10 and 0.1 becomes 0.25. A 404, an ignored range and a
    // changed total end the read at once.
    const Row rows[] = {
        {"503 four times", times(4, answer(503)), "http503", {0.25, 0.5, 1}, {503, 503, 503, 503}, 0, 4, 4},
        {"429 six times", times(6, answer(429)), "http429", {2, 4, 8, 16, 30}, std::vector<int>(6, 429), 5, 6, 6},
        {"429 asking 45 s", {answer(429, {{"Retry-After", "45"}})}, "bytes", {30}, {429}, 1, 2, 2},
        {"429 asking 1 s on the first retry", {answer(429, {{"Retry-After", "1"}})}, "bytes", {2}, {429}, 1, 2, 2},
        {"503 asking 60 s", {answer(503, {{"Retry-After", "60"}})}, "bytes", {10}, {503}, 0, 2, 2},
        {"503 asking 0.1 s", {answer(503, {{"Retry-After", "0.1"}})}, "bytes", {0.25}, {503}, 0, 2, 2},
        {"500 once, its Retry-After ignored", {answer(500, {{"Retry-After", "5"}})}, "bytes", {0.25}, {500}, 0, 2, 2},
        {"one byte short four times",
         times(4, answer(206, {{"Content-Range", "bytes 0-99/" + total}}, whole.substr(0, 99))), "truncated",
         {0.25, 0.5, 1}, {}, 0, 4, 4},
        {"200 and the whole file", {answer(200, {}, whole)}, "rangeIgnored", {}, {200}, 0, 1, 1},
        {"another total length",
         {answer(206, {{"Content-Range", "bytes 0-99/5001"}}, whole.substr(0, 100))}, "sizeChanged", {}, {}, 0, 1, 1,
         5000},
        {"404", {answer(404)}, "http404", {}, {404}, 0, 1, 1},
        {"dropped twice", times(2, dropped), "bytes", {0.25, 0.5}, {0, 0}, 0, 1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new clock starts each row with an empty sleep log. The member is replaced as well as
        // the override, because driven() advances the member: were the two different clocks, the
        // read would sleep for ever.
        clock = std::make_shared<FakeClock>();
        Clock::Override here(clock);
        above.ranges.clear();
        above.refusals = 0;
        // A session of its own: a dropped connection is never one kept from
        // an earlier case.
        fetcher = RangeFetcher::overSession(12, test::TestHttp::options(*server));
        const std::string path = servedPath();
        for (const FakeFault& fault : row.script) server->script(path, fault);
        const auto bytes = bytesAt(path, false, row.length);

        EXPECT_EQ(readOutcome(*bytes, {{0, 100}}), row.outcome);
        EXPECT_EQ(clock->sleepLog(), row.pauses);
        // Has to stop the test on a mismatch, since the loop below indexes both lists.
        ASSERT_EQ(above.ranges.size(), row.lineStatuses.size());
        for (std::size_t i = 0; i < above.ranges.size(); ++i) {
            const QVariantMap& line = above.ranges[i];
            EXPECT_EQ(line.value(QStringLiteral("status")).toInt(), row.lineStatuses[i]) << i;
            EXPECT_EQ(line.value(QStringLiteral("attempt")).toInt(), int(i));
            // A line carries either an HTTP status or a network code, and the other one is 0.
            EXPECT_EQ(line.value(QStringLiteral("net")).toInt(), row.lineStatuses[i] == 0 ? 56 : 0) << i;
            EXPECT_EQ(line.value(QStringLiteral("ranges")).toInt(), 1);
            EXPECT_TRUE(line.contains(QStringLiteral("ms")));
        }
        EXPECT_EQ(above.refusals, row.refusals);
        const LinkBytes::Stats stats = bytes->stats();
        EXPECT_EQ(stats.requests, row.answered);
        // One pause belongs to one retry, so the two counts must agree.
        EXPECT_EQ(stats.retries, qint64(row.pauses.size()));
        EXPECT_EQ(rangesAskedOn(path).size(), row.sent);
        // A retry asks for the same bytes again. The end of a Range header is inclusive, so 100
        // bytes from 0 read as 0-99.
        for (const std::string& asked : rangesAskedOn(path)) EXPECT_EQ(asked, "bytes=0-99");
    }
}

TEST_F(LinkBytesTest, ATimeOutIsCountedAndRetried) {
    const std::string path = servedPath();
    FakeFault silent;
    silent.routed = true;
    silent.stallAfter = 0;
    server->script(path, silent);
    const auto bytes = bytesAt(path, false);
    // driven() does not fit here: it moves the clock only while a read sleeps, and a read waiting
    // for the rest of an answer is not a sleeper.
    auto done = std::async(std::launch::async, [&] { return bytes->read({100, 50}, {}); });
    // The answer's head came and then nothing: the clock runs on in steps
    // shorter than the pause after it until the attempt ended (its line is
    // written before the pause, and not while a step is taken).
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(above.lock);
        if (!above.ranges.empty()) return true;
        clock->advance(0.2);
        return false;
    }));
    // The event line is written before the pause begins. Advancing without this wait could come
    // too early, and the pause would then never end.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(clock->sleepLog().back());
    EXPECT_EQ(done.get(), movie->mid(100, 50));
    // The time spent waiting for the answer is not in the log; only the pause before the retry is.
    EXPECT_EQ(clock->sleepLog(), std::vector<double>{0.25});
    EXPECT_EQ(bytes->stats().timeouts, 1);
    EXPECT_EQ(bytes->stats().retries, 1);
    ASSERT_EQ(above.ranges.size(), 1u);
    EXPECT_EQ(above.ranges[0].value(QStringLiteral("net")).toInt(), int(NetworkFailure::Code::timedOut));
    // The status stays 0 although a head had arrived, because the attempt ended as a time-out and
    // not as an answer.
    EXPECT_EQ(above.ranges[0].value(QStringLiteral("status")).toInt(), 0);
}

TEST_F(LinkBytesTest, AStopDuringAPauseEndsTheReadWithoutAnotherRequest) {
    const std::string path = servedPath();
    for (const FakeFault& fault : times(2, answer(503))) server->script(path, fault);
    const auto bytes = bytesAt(path, false);
    std::stop_source stop;
    auto done = std::async(std::launch::async, [&] { return bytes->read({0, 10}, stop.get_token()); });
    // Makes sure that the first 503 has been dealt with and the read is inside its pause before
    // the stop comes.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The clock is not advanced from here on, so only the stop itself can wake the read.
    stop.request_stop();
    EXPECT_THROW(done.get(), CancellationError);
    EXPECT_EQ(rangesAskedOn(path).size(), 1u);
    // The retry is counted before its pause, so it shows here although its request was never sent.
    EXPECT_EQ(bytes->stats().retries, 1);
}

// Several ranges while multi-range is on, against servers that refuse them.
TEST_F(LinkBytesTest, FallsBackWhenSeveralRangesAreRefused) {
    // A request for more ranges than maxRanges is refused with 413, or with tooManyStatus where
    // that is set. A server left at its defaults takes the five ranges of the last row in one
    // request.
    FakeRangeServing at8;
    at8.maxRanges = 8;
    FakeRangeServing at3 = at8;
    at3.maxRanges = 3;
    FakeRangeServing at5 = at8;
    at5.maxRanges = 5;
    at5.tooManyStatus = 431;
    struct Row {
        const char* name;
        FakeRangeServing serving;
        std::optional<FakeFault> first;
        int ranges;
        std::vector<int> perRequest;  // ranges in each request, in order
        std::optional<qint64> stored;  // "tune.rangesPerRequest" afterwards, in the file
        std::vector<QVariantMap> lines;  // "dropbox.multiRange"
        bool multiAfter;
    };
    // A 416 turns multi-range off and leaves the setting at 32; the ranges are then asked for one
    // by one. A 413 or 431 halves the number of ranges in the refused request, not the setting: 16
    // gives 8, which is stored, and the read goes on with two requests of eight. Halves of 2 and 3
    // are too small to go on with: 4 is stored, multi-range ends, and single requests follow.
    const Row rows[] = {
        {"416 to three", {}, answer(416), 3, {3, 1, 1, 1}, 32,
         {{{"off", 1}, {"why", "unsupported"}}}, false},
        {"413 to sixteen", at8, std::nullopt, 16, {16, 8, 8}, 8, {{{"halved", 8}, {"status", 413}}}, true},
        {"413 to four", at3, std::nullopt, 4, {4, 1, 1, 1, 1}, 4, {{{"halved", 2}, {"status", 413}}}, false},
        {"431 to six", at5, std::nullopt, 6, {6, 1, 1, 1, 1, 1, 1}, 4, {{{"halved", 3}, {"status", 431}}}, false},
        {"served", {}, std::nullopt, 5, {5}, 32, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::JournalRecorder journal;
        // The setting and the verdict outlast a row, so what the row before has lowered is raised
        // again first.
        settings->set(QStringLiteral("tune.rangesPerRequest"), qint64(32));
        setDropboxMultiRange(MultiRange::yes);
        above.verdicts = 0;
        const std::string path = servedPath(row.serving);
        if (row.first) server->script(path, *row.first);
        const auto bytes = bytesAt(path, true);

        EXPECT_EQ(readOutcome(*bytes, spread(row.ranges)), "bytes");
        std::vector<int> perRequest;
        // Ranges in one header are parted by commas: "bytes=0-99,300-399" has one comma and two
        // ranges.
        for (const std::string& asked : rangesAskedOn(path))
            perRequest.push_back(int(std::count(asked.begin(), asked.end(), ',')) + 1);
        EXPECT_EQ(perRequest, row.perRequest);
        // Read through a second store opened on the same file, which shows that the new value
        // reached the disk and not just the memory of the first store.
        EXPECT_EQ(FileSettingsStore(settingsPath).integer(QStringLiteral("tune.rangesPerRequest")), row.stored);
        EXPECT_EQ(journal.named(QStringLiteral("dropbox.multiRange")), row.lines);
        EXPECT_EQ(bytes->multiRange(), row.multiAfter);
        // The refusal is reported once, when multi-range ends; halving alone does not report it.
        EXPECT_EQ(above.verdicts, row.multiAfter ? 0 : 1);
        EXPECT_EQ(dropboxMultiRange(), row.multiAfter ? MultiRange::yes : MultiRange::no);
        // Falling back is no retry: the smaller requests go out at once, without a pause.
        EXPECT_TRUE(clock->sleepLog().empty());

        // Later reads keep to what was learnt.
        const std::size_t before = rangesAskedOn(path).size();
        EXPECT_EQ(readOutcome(*bytes, spread(3)), "bytes");
        // Three ranges fit in one request where multi-range stayed on, and take three where it
        // ended. No request is spent on trying the refused form again.
        EXPECT_EQ(rangesAskedOn(path).size() - before, row.multiAfter ? 1u : 3u);
    }
}

TEST_F(LinkBytesTest, EmptyRangesNeedNoRequest) {
    const std::string path = servedPath();
    const auto bytes = bytesAt(path, true);
    EXPECT_TRUE(bytes->readRanges({}, {}).empty());
    EXPECT_EQ(bytes->readRanges({{10, 0}}, {}), std::vector<QByteArray>{QByteArray()});
    // An empty range sends nothing but keeps its place in the result, so that answers still match
    // ranges by index.
    const std::vector<QByteArray> got = bytes->readRanges({{0, 4}, {20, 0}, {40, 4}}, {});
    EXPECT_EQ(got, (std::vector<QByteArray>{movie->mid(0, 4), QByteArray(), movie->mid(40, 4)}));
    EXPECT_EQ(rangesAskedOn(path), (std::vector<std::string>{"bytes=0-3", "bytes=40-43"}));
    // The count covers the three reads above: the two that needed no request did not wait for a
    // slot either.
    EXPECT_EQ(above.slotWaits, 2);
}

TEST_F(LinkBytesTest, TimesTheAnsweredRequestsFromTheirSlotWait) {
    // The times may come in any order. Of ten sorted times the median is the sixth, 60, not the
    // mean of the middle two, and p90 is the tenth, 100.
    EXPECT_EQ(RequestTimes::of({100, 10, 90, 20, 80, 30, 70, 40, 60, 50}), (RequestTimes{60, 100, 100}));
    EXPECT_EQ(RequestTimes::of({}), RequestTimes{});
    EXPECT_EQ(RequestTimes::of({7}), (RequestTimes{7, 7, 7}));

    // Ten requests whose slot waits take 10 ... 100 ms of the clock.
    const std::string path = servedPath();
    int next = 0;
    LinkBytes::Needs needs;
    needs.waitForSlot = [&](std::stop_token) {
        // The fake clock moves nowhere else in this test, so a request's time is exactly its slot
        // wait: 10 ms for the first, 100 for the tenth. Were the timing started after the wait,
        // the times would be 0.
        clock->advance(0.01 * ++next);
        return true;
    };
    LinkBytes bytes(QUrl(QString::fromStdString(test::TestHttp::url(path, host))), movie->size(), fetcher, false,
                    needs);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(bytes.read({i, 1}, {}), movie->mid(i, 1));
    const LinkBytes::Stats stats = bytes.stats();
    EXPECT_EQ(stats.requests, 10);
    // The same ten times as in the direct check above, so the same three figures are due.
    EXPECT_EQ(stats.median, 60);
    EXPECT_EQ(stats.p90, 100);
    EXPECT_EQ(stats.slowest, 100);
    ASSERT_TRUE(bytes.protocolName());
}

TEST(LinkBytesSamples, KeepsFiveThousandTimesAndCountsEveryAnswer) {
    const auto clock = std::make_shared<FakeClock>();
    Clock::Override here(clock);
    // No server here: 5'001 requests are answered from 64 bytes in memory, and the offset wraps at
    // 64 to stay within them.
    auto fetcher = std::make_shared<test::FakeRangeFetcher>();
    fetcher->file = QByteArray(64, 'f');
    int answered = 0;
    LinkBytes::Needs needs;
    // Every request takes 1 ms but the last, which takes 900.
    needs.waitForSlot = [&](std::stop_token) {
        // The counter is raised before it is compared, so the long wait falls on request 5'001,
        // the first one past the limit.
        clock->advance(++answered == 5'001 ? 0.9 : 0.001);
        return true;
    };
    LinkBytes bytes(QUrl(QStringLiteral("https://dl.test/x")), 64, fetcher, false, needs);
    for (int i = 0; i < 5'001; ++i) bytes.read({i % 64, 1}, {});
    const LinkBytes::Stats stats = bytes.stats();
    EXPECT_EQ(stats.requests, 5'001);
    // The 900 ms of the last request are not among the kept times, or they would be the slowest;
    // the request itself is still counted.
    EXPECT_EQ(stats.slowest, 1);
}
