// Whether Dropbox serves several ranges per request: the one-at-a-time check
// over a scripted probe in virtual time, the probe against the loopback fake
// server's ways of answering, and the merge gap from the pool's traffic.
#include "dropbox/remote/MultiRangeCheck.h"

#include "foundation/concurrency/FakeClock.h"
#include "platform/http/ScanSession.h"
#include "support/Eventually.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonark::dropbox {
namespace {

using test::eventually;

// Only the scripted cases use this link, and ScriptedProbe ignores both its address and the size
// beside it, so no request leaves the process there.
const QUrl someLink(QStringLiteral("https://content.dropboxapi.test/2/temp/probe"));

// The process-wide state starts unknown for each case and is put back after.
class StateReset {
public:
    // The member initializer reads the old state before the body overwrites it. Without the reset,
    // a state decided by one case would carry into the next, and its check would find nothing left
    // to probe.
    StateReset() : before_(dropboxMultiRange()) { setDropboxMultiRange(MultiRange::unknown); }
    ~StateReset() { setDropboxMultiRange(before_); }

private:
    MultiRange before_;
};

// A probe that answers only when the test lets it, or failed when its caller
// stops first.
class ScriptedProbe {
public:
    // Counts the call before it waits, so a probe that is later stopped still shows in calls().
    // The wait gives up the lock, which lets answer() and calls() in meanwhile, and it returns the
    // predicate's value: false only when the stop came while no answer was there.
    MultiRange operator()(const QUrl&, qint64, std::stop_token stop) {
        std::unique_lock lock(lock_);
        ++calls_;
        const bool answered = changed_.wait(lock, stop, [this] { return open_; });
        return answered ? answer_ : MultiRange::failed;
    }
    // The answer stays open once given. A test can therefore set it first and then call check() on
    // its own thread without blocking, and a second probe returns the same answer at once.
    void answer(MultiRange answer) {
        {
            std::lock_guard lock(lock_);
            answer_ = answer;
            open_ = true;
        }
        changed_.notify_all();
    }
    int calls() const {
        std::lock_guard lock(lock_);
        return calls_;
    }

private:
    mutable std::mutex lock_;
    // The plain condition_variable has no wait that takes a stop token; this one wakes on either
    // the notification or the stop.
    std::condition_variable_any changed_;
    bool open_ = false;
    MultiRange answer_ = MultiRange::failed;
    int calls_ = 0;
};

// Member order matters: reset comes first, so the shared state is unknown before the check is
// built and is put back only after the check is gone. Planner threads use the rig through `this`,
// so their futures are declared after it; a future from std::async joins its thread when
// destroyed, before the rig goes.
class CheckRig {
public:
    std::future<void> planner(std::stop_token stop = {}) {
        return std::async(std::launch::async, [this, stop] { check.check(someLink, 1'000'000, stop); });
    }
    std::vector<QVariantMap> lines() const { return journal.named(QStringLiteral("dropbox.multiRange")); }

    StateReset reset;
    test::JournalRecorder journal;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1000);
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    // ScriptedProbe holds a mutex and cannot be copied, so the lambda carries a shared pointer,
    // and the test answers and counts on that same object.
    MultiRangeCheck check{{clock, [p = probe](const QUrl& url, qint64 size, std::stop_token stop) {
                               return (*p)(url, size, stop);
                           }}};
};

// Waits in real time, since the planners run on real threads; the FakeClock only moves the check's
// own idea of time.
bool done(std::future<void>& f) { return f.wait_for(test::patience) == std::future_status::ready; }

TEST(MultiRangeCheck, TwoPlannersAtOnceShareOneProbeAndOneLine) {
    CheckRig r;
    auto first = r.planner();
    // The second planner may start only once the first owns the probe, or it would be open which
    // of them is probing.
    ASSERT_TRUE(eventually([&] { return r.check.probing(); }));
    auto second = r.planner();
    // Proves that the second planner has joined the running probe before the answer comes. Had it
    // arrived later, it would have found a decided state, and one call would say nothing about
    // sharing.
    ASSERT_TRUE(eventually([&] { return r.check.waiting() == 1; }));
    r.probe->answer(MultiRange::yes);
    EXPECT_TRUE(done(first));
    EXPECT_TRUE(done(second));
    EXPECT_EQ(r.probe->calls(), 1);
    EXPECT_EQ(dropboxMultiRange(), MultiRange::yes);
    EXPECT_TRUE(dropboxMultiRangeWorks());
    ASSERT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(r.lines().front(), (QVariantMap{{QStringLiteral("state"), QStringLiteral("yes")}}));
}

TEST(MultiRangeCheck, AFailedProbeIsTriedAgainOnlyAfterTenMinutes) {
    CheckRig r;
    r.probe->answer(MultiRange::failed);
    r.check.check(someLink, 1'000'000);
    EXPECT_EQ(r.probe->calls(), 1);
    EXPECT_EQ(dropboxMultiRange(), MultiRange::failed);
    // 500 s after the failure is still inside the ten minutes; the further 101 s below make 601 s,
    // just past the 600 s limit. Each probe that ran wrote its own line, hence two lines for three
    // checks.
    r.clock->advance(500);
    r.check.check(someLink, 1'000'000);
    EXPECT_EQ(r.probe->calls(), 1);
    r.clock->advance(101);
    r.check.check(someLink, 1'000'000);
    EXPECT_EQ(r.probe->calls(), 2);
    EXPECT_EQ(r.lines().size(), 2u);
}

TEST(MultiRangeCheck, ADecidedStateIsNeverProbedAgain) {
    for (const MultiRange decided : {MultiRange::yes, MultiRange::no, MultiRange::coalesce, MultiRange::first}) {
        SCOPED_TRACE(toText(decided).toStdString());
        // A new rig for each state: the shared state goes back to unknown and the journal starts
        // empty, so the counts below belong to this state alone.
        CheckRig r;
        r.probe->answer(decided);
        r.check.check(someLink, 1'000'000);
        // Far beyond the ten minutes after which a failed state is retried, so a decided state is
        // shown not to expire.
        r.clock->advance(100'000);
        r.check.check(someLink, 1'000'000);
        EXPECT_EQ(r.probe->calls(), 1);
        EXPECT_EQ(dropboxMultiRange(), decided);
        ASSERT_EQ(r.lines().size(), 1u);
        EXPECT_EQ(r.lines().front().value(QStringLiteral("state")).toString(), toText(decided));
    }
}

TEST(MultiRangeCheck, AStoppedWaiterLeavesAtOnceAndAStoppedProbeRecordsNothing) {
    CheckRig r;
    std::stop_source firstStop;
    auto first = r.planner(firstStop.get_token());
    ASSERT_TRUE(eventually([&] { return r.check.probing(); }));
    std::stop_source secondStop;
    auto second = r.planner(secondStop.get_token());
    ASSERT_TRUE(eventually([&] { return r.check.waiting() == 1; }));

    // Stopping the waiter must end only its own wait; the first planner's probe keeps running.
    secondStop.request_stop();
    EXPECT_TRUE(done(second));
    EXPECT_EQ(r.check.waiting(), 0);
    EXPECT_TRUE(r.check.probing());

    // The scripted probe returns `failed` when stopped, yet the state must stay unknown and the
    // journal empty: a caller that gave up says nothing about Dropbox.
    firstStop.request_stop();
    EXPECT_TRUE(done(first));
    EXPECT_FALSE(r.check.probing());
    EXPECT_EQ(dropboxMultiRange(), MultiRange::unknown);
    EXPECT_TRUE(r.lines().empty());

    // The next planner probes again.
    r.probe->answer(MultiRange::coalesce);
    // The clock has not moved since the stop, so this second call also shows that a stopped probe
    // starts no ten-minute wait.
    r.check.check(someLink, 1'000'000);
    EXPECT_EQ(r.probe->calls(), 2);
    EXPECT_EQ(dropboxMultiRange(), MultiRange::coalesce);
}

TEST(MultiRangeState, JournalNames) {
    // The last entry, 9, lies outside the named states and checks the fallback text.
    const std::vector<std::pair<MultiRange, const char*>> names{
        {MultiRange::unknown, "unknown"}, {MultiRange::yes, "yes"},     {MultiRange::no, "no"},
        {MultiRange::coalesce, "coalesce"}, {MultiRange::first, "first"}, {MultiRange::failed, "failed"},
        {MultiRange(9), "unknown"},
    };
    for (const auto& [state, name] : names) EXPECT_EQ(toText(state), QString::fromLatin1(name));
}

// --- the probe over loopback TLS ---------------------------------------------------

constexpr const char* probePath = "/2/temp/ProbeLink";

// Runs the real probe through a session pool whose options come from the fake server. The server
// is declared before the pool, so it is there when the options are read and outlives the sessions.
class Probe : public ::testing::Test {
protected:
    // A file of `size` bytes served at the probe's path.
    void serve(std::size_t size, test::FakeRangeServing serving = {}) {
        const std::string path = folder.file(QStringLiteral("video.mp4")).toStdString();
        std::string contents(size, '\0');
        // 37 is odd, so 256 neighbouring bytes all differ and the two ends of the file are
        // distinguishable: in 1000 bytes, the first range starts with 0 and the one at 984 with
        // 56.
        for (std::size_t i = 0; i < size; ++i) contents[i] = char((i * 37) & 0xFF);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(contents.data(), 1, size, file);
        std::fclose(file);
        server.serveFile(probePath, path, serving);
    }
    // The size is what the probe is told, independent of the file served, so a case can claim 32
    // bytes while 33 are there.
    MultiRange probe(qint64 size) {
        const QUrl url(QString::fromStdString(test::TestHttp::url(probePath, "content.dropboxapi.test")));
        return DropboxAudio::probeMultiRange(url, size, {}, sessions);
    }
    std::vector<test::FakeRequest> asked() const { return server.log(); }

    test::FakeHttpsServer server;
    test::TempDir folder;
    ScanSession::Pool sessions{test::TestHttp::options(server)};
};

test::FakeRangeServing servedAs(test::FakeRangeServing::Mode mode) {
    test::FakeRangeServing serving;
    serving.mode = mode;
    return serving;
}

// A multi-part answer whose second part is a byte short of what was asked.
test::FakeFault shortSecondPart() {
    // The second part agrees with itself: 984-998 is 15 bytes and 15 follow. Only comparing it
    // with the 984-999 that was asked for shows the missing byte.
    const std::string b = "probe-boundary";
    test::FakeFault fault;
    fault.response.status = 206;
    fault.response.headers = {{"Content-Type", "multipart/byteranges; boundary=" + b}};
    fault.response.body = "--" + b + "\r\nContent-Range: bytes 0-15/1000\r\n\r\n" + std::string(16, 'a') + "\r\n--" + b +
                          "\r\nContent-Range: bytes 984-998/1000\r\n\r\n" + std::string(15, 'z') + "\r\n--" + b + "--\r\n";
    return fault;
}

TEST_F(Probe, EachWayOfAnsweringHasItsOutcome) {
    using Mode = test::FakeRangeServing::Mode;
    struct Case {
        const char* what;
        Mode mode;
        std::optional<test::FakeFault> fault;
        MultiRange outcome;
    };
    test::FakeFault unavailable;
    unavailable.response.status = 503;
    const std::vector<Case> cases{
        {"a multi-part answer of both ranges", Mode::ranges, std::nullopt, MultiRange::yes},
        {"a multi-part answer whose second part is 15 bytes", Mode::ranges, shortSecondPart(), MultiRange::no},
        {"the first range only", Mode::firstOnly, std::nullopt, MultiRange::first},
        {"one range merging both", Mode::coalesced, std::nullopt, MultiRange::coalesce},
        {"the whole file with 200", Mode::whole, std::nullopt, MultiRange::no},
        {"503", Mode::ranges, unavailable, MultiRange::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(1000, servedAs(c.mode));
        if (c.fault) server.script(probePath, *c.fault);
        // The server and its log last through the whole loop, so each case counts from where the
        // previous one ended.
        const std::size_t before = asked().size();
        EXPECT_EQ(probe(1000), c.outcome);
        const auto log = asked();
        // One request for every row, the 503 included: an answer with an error status is not tried
        // again, unlike a dropped connection.
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back().header("range"), "bytes=0-15,984-999");
    }
}

TEST_F(Probe, TooSmallAFileIsNeverAskedAndTheSmallestProbedAsksBothEnds) {
    serve(33);
    // The probe asks for 16 bytes at each end. At 32 bytes the ranges 0-15 and 16-31 would touch;
    // at 33 the second starts at 33 - 16 = 17, leaving byte 16 as the gap between them.
    EXPECT_EQ(probe(32), MultiRange::failed);
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(probe(33), MultiRange::yes);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked().front().header("range"), "bytes=0-15,17-32");
}

TEST_F(Probe, ADroppedFirstTryIsTriedOnceMoreAndTwoFailuresAreFailed) {
    // Each dropped connection is closed: every try below opens a fresh one.
    serve(1000, servedAs(test::FakeRangeServing::Mode::firstOnly));
    test::FakeFault drop;
    drop.drop = true;
    // One scripted fault is used up per request. The first probe takes both drops and fails; the
    // next meets one drop, and its second try gets the file server's normal answer, making four
    // requests in all.
    server.script(probePath, drop);
    server.script(probePath, drop);
    EXPECT_EQ(probe(1000), MultiRange::failed);
    EXPECT_EQ(asked().size(), 2u);

    server.script(probePath, drop);
    EXPECT_EQ(probe(1000), MultiRange::first);
    EXPECT_EQ(asked().size(), 4u);
}

// --- the merge gap -------------------------------------------------------------------

TEST(MergeGap, FollowsOneLinksRecentThroughputWithinItsBounds) {
    struct Case {
        const char* what;
        qint64 bytesNoted;  // one sample, just now; 0: none
        int links;
        int gap;
    };
    // The rows fit 0.15 s of one link's throughput, held between 32,768 and 2,097,152 bytes. 1
    // MB/s gives 150,000; 40 MB/s over 2 links would give 3,000,000 and is capped; 100 kB/s would
    // give 15,000 and is raised to the floor.
    const std::vector<Case> cases{
        {"no traffic in 20 s", 0, 0, 32'768},
        {"40 MB/s on 2 links", 40'000'000, 2, 2'097'152},
        {"1 MB/s on 1 link", 1'000'000, 1, 150'000},
        {"1 MB/s and no link held counts as one", 1'000'000, 0, 150'000},
        {"100 kB/s is under the floor", 100'000, 1, 32'768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clock = std::make_shared<FakeClock>(1000);
        Clock::Override shared(clock);
        Traffic hold;
        DropboxPool pool({clock, nullptr, &hold, 6});
        if (c.bytesNoted) pool.note(1, c.bytesNoted);
        for (int i = 0; i < c.links; ++i) pool.acquire(0);
        EXPECT_EQ(DropboxAudio::mergeGap(pool), c.gap);
    }
    // Traffic older than 20 s is no longer counted.
    auto clock = std::make_shared<FakeClock>(1000);
    Clock::Override shared(clock);
    Traffic hold;
    DropboxPool pool({clock, nullptr, &hold, 6});
    pool.note(1, 40'000'000);
    // One second past the window, so the 40 MB sample drops out and the gap falls back to the
    // floor.
    clock->advance(21);
    EXPECT_EQ(DropboxAudio::mergeGap(pool), 32'768);
}

}  // namespace
}  // namespace sonark::dropbox
