// The link and byte pool in virtual time: grants by links and bytes, the
// step past a waiter too large for now, the playback hold, stops, the traffic
// samples and the minute line; and the scan's reading of it all.
#include "dropbox/DropboxPool.h"
#include "dropbox/DropboxTraffic.h"
#include "dropbox/RequestWindow.h"

#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Traffic.h"
#include "scan/ProgressTracker.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace sonark::dropbox {
namespace {

using test::eventually;

// Each test builds a PoolRig and moves a fake clock by hand, so waits of many seconds pass at
// once. Asks block on threads of their own while the test thread releases bytes, starts the hold
// or requests stops, and then compares futures and pool counts. Time may move on only when the
// expected number of waiters sleeps, or an ask could begin its wait after the step meant to wake
// it. The rate and minute-line tests make no asks and check sums over the virtual seconds that
// pass after this start value.
constexpr double poolStart = 1000;
constexpr qint64 MiB = 1 << 20;

// A wait of zero seconds polls without blocking. The future must still be valid, so this must not
// be called on an ask whose result has already been taken with get().
bool ready(const std::future<bool>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// One pool over a window of its own (w = 24: six links), a hold of its own and
// a fake clock that the kit's waits and the hold also read. Asks run on
// threads of their own, each with a stop the test or the tear-down requests.
class PoolRig {
public:
    // Held through a unique_ptr in asks, so the references that ask() returns stay good when the
    // vector grows.
    struct Ask {
        std::stop_source stop;
        std::future<bool> granted;  // false: stopped before the grant
    };

    // A window width of 24 gives the pool six links; a sizeOverride takes the place of that
    // derived size, as the play-hold journal test does with 2.
    explicit PoolRig(std::optional<int> sizeOverride = std::nullopt) {
        Governor gov(poolStart);
        gov.w = 24;
        window = std::make_unique<RequestWindow>(RequestWindow::Parts{clock, settings, gov});
        pool = std::make_unique<DropboxPool>(DropboxPool::Parts{clock, window.get(), &hold, sizeOverride});
    }
    // Stops go to the whole line before the first wait, so no thread is waited for while it still
    // lacks its stop. The waits end before the members are destroyed, because the threads use the
    // raw pool pointer. A future already read is no longer valid and is skipped.
    ~PoolRig() {
        for (auto& a : asks) a->stop.request_stop();
        for (auto& a : asks)
            if (a->granted.valid()) a->granted.wait();
    }

    // Asks and returns once the ask was granted at once or stands in line.
    Ask& ask(qint64 bytes) {
        // The count is taken before the thread starts. A longer line then proves that this ask has
        // joined it, which also fixes the order of asks made one after another.
        const int before = pool->waiting();
        asks.push_back(std::make_unique<Ask>());
        Ask& a = *asks.back();
        // The lambda copies the pool pointer, the byte count and the token, so it holds no
        // reference to this function's locals. Cancellation becomes false; another exception would
        // surface from get().
        a.granted = std::async(std::launch::async, [p = pool.get(), bytes, stop = a.stop.get_token()] {
            try {
                p->acquire(bytes, stop);
                return true;
            } catch (const CancellationError&) {
                return false;
            }
        });
        EXPECT_TRUE(eventually([&] { return ready(a.granted) || pool->waiting() > before; }));
        return a;
    }
    // The ready check comes first, so a waiting ask gives false without blocking and keeps its
    // future. Once ready, get() uses the future up, so an outcome can be read a single time by one
    // of these three helpers.
    bool grantedNow(Ask& a) { return ready(a.granted) && a.granted.get(); }
    bool grantedSoon(Ask& a) { return a.granted.wait_for(test::patience) == std::future_status::ready && a.granted.get(); }
    bool stoppedSoon(Ask& a) { return a.granted.wait_for(test::patience) == std::future_status::ready && !a.granted.get(); }
    // Virtual time runs on by `seconds` once the `sleepers` waiters sleep.
    void pass(double seconds, std::size_t sleepers) {
        // Without this wait the clock could move before a thread has gone to sleep, and that
        // thread would then count its sleep from the later time.
        ASSERT_TRUE(clock->waitForSleepers(sleepers));
        clock->advance(seconds);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(poolStart);
    // Declared after the clock and before the hold, so the override is in place when the hold is
    // built and goes only after the hold is destroyed.
    Clock::Override shared{clock};
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    Traffic hold;
    std::unique_ptr<RequestWindow> window;
    // Declared after the window and the hold it points to, so it is destroyed before them.
    std::unique_ptr<DropboxPool> pool;
    std::vector<std::unique_ptr<Ask>> asks;
};

TEST(DropboxPool, GrantsByLinksAndBytesInOrderAndStepsPastWhatDoesNotFit) {
    struct Case {
        const char* what;
        std::function<void(PoolRig&)> run;
    };
    const std::vector<Case> cases{
        {"a read over the cap goes alone as the cap; the next waits for its release",
         [](PoolRig& r) {
             // 2 GiB is far over the cap, yet the ask is granted because nothing else is held; it
             // is booked as byteCap, not as its own size.
             auto& big = r.ask(qint64(2) << 30);
             EXPECT_TRUE(r.grantedNow(big));
             EXPECT_EQ(r.pool->heldBytes(), DropboxPool::byteCap);
             auto& small = r.ask(1);
             r.pass(2, 1);
             EXPECT_FALSE(ready(small.granted));
             // The release names the size asked, not the capped size. The books still balance:
             // after the one-byte ask is granted, one link and one byte are held.
             r.pool->release(qint64(2) << 30);
             EXPECT_TRUE(r.grantedSoon(small));
             EXPECT_EQ(r.pool->heldLinks(), 1);
             EXPECT_EQ(r.pool->heldBytes(), 1);
         }},
        {"a waiter too large stays in line while a smaller one behind it is granted at the next pass",
         [](PoolRig& r) {
             EXPECT_TRUE(r.grantedNow(r.ask(300 * MiB)));
             // 300 + 300 MiB does not fit under the cap, while 300 + 100 MiB does, which makes the
             // held total 400 MiB below.
             auto& large = r.ask(300 * MiB);
             auto& small = r.ask(100 * MiB);
             // Joining the line behind a blocked waiter does not grant at once, even though the
             // bytes would fit; the grant comes when the waiters wake after wakeSeconds.
             EXPECT_FALSE(ready(small.granted));
             r.pass(DropboxPool::wakeSeconds, 2);
             EXPECT_TRUE(r.grantedSoon(small));
             EXPECT_FALSE(ready(large.granted));
             EXPECT_EQ(r.pool->waiting(), 1);
             EXPECT_EQ(r.pool->heldBytes(), 400 * MiB);
         }},
        {"the window of 24 gives six links; a release at the limit grants exactly one",
         [](PoolRig& r) {
             EXPECT_EQ(r.pool->linkLimit(), 6);
             // Six asks of 1 MiB use up the links long before the bytes, so the seventh and eighth
             // wait for a link alone.
             for (int i = 0; i < 6; ++i) EXPECT_TRUE(r.grantedNow(r.ask(MiB)));
             auto& seventh = r.ask(MiB);
             auto& eighth = r.ask(MiB);
             r.pass(2, 2);
             EXPECT_FALSE(ready(seventh.granted));
             // One link comes back and the seventh takes it, so six stay held and the eighth
             // remains the only waiter.
             r.pool->release(MiB);
             EXPECT_TRUE(r.grantedSoon(seventh));
             EXPECT_FALSE(ready(eighth.granted));
             EXPECT_EQ(r.pool->heldLinks(), 6);
             EXPECT_EQ(r.pool->waiting(), 1);
         }},
        {"the hold grants nothing even with nothing held; once it lifts waiters go within half a second",
         [](PoolRig& r) {
             r.hold.startPlayHold();
             auto& a = r.ask(MiB);
             auto& b = r.ask(MiB);
             EXPECT_EQ(r.pool->heldLinks(), 0);
             ASSERT_TRUE(r.clock->waitForSleepers(2));
             // The clock stops half a second short of the hold's end, where both asks must still
             // wait; the last 0.5 s then lifts the hold and frees both.
             ASSERT_TRUE(r.clock->advanceInSteps(Traffic::holdSeconds - 0.5, 0.5, 2));
             EXPECT_FALSE(ready(a.granted));
             r.pass(0.5, 2);
             EXPECT_TRUE(r.grantedSoon(a));
             EXPECT_TRUE(r.grantedSoon(b));
             EXPECT_EQ(r.pool->heldLinks(), 2);
         }},
        {"a stopped waiter throws and leaves; the next is considered",
         [](PoolRig& r) {
             for (int i = 0; i < 6; ++i) EXPECT_TRUE(r.grantedNow(r.ask(MiB)));
             auto& first = r.ask(MiB);
             auto& second = r.ask(MiB);
             // The stopped ask stood at the head of the line. If its place stayed behind, the
             // release below could be spent on it and the second ask would go on waiting.
             first.stop.request_stop();
             EXPECT_TRUE(r.stoppedSoon(first));
             EXPECT_EQ(r.pool->waiting(), 1);
             r.pool->release(MiB);
             EXPECT_TRUE(r.grantedSoon(second));
             EXPECT_EQ(r.pool->waiting(), 0);
             EXPECT_EQ(r.pool->heldLinks(), 6);
         }},
        {"an ask already stopped is refused and leaves nothing",
         [](PoolRig& r) {
             std::stop_source stop;
             stop.request_stop();
             // Called on the test's own thread, which works because a token stopped beforehand
             // makes acquire throw instead of waiting.
             EXPECT_THROW(r.pool->acquire(MiB, stop.get_token()), CancellationError);
             EXPECT_EQ(r.pool->heldLinks(), 0);
             EXPECT_EQ(r.pool->waiting(), 0);
         }},
        {"a release with nothing held leaves 0 and 0; negative bytes count as none",
         [](PoolRig& r) {
             // The counts stop at zero. If they went negative, later asks would get more links or
             // bytes than the limits allow.
             r.pool->release(MiB);
             EXPECT_EQ(r.pool->heldLinks(), 0);
             EXPECT_EQ(r.pool->heldBytes(), 0);
             EXPECT_TRUE(r.grantedNow(r.ask(-5)));
             EXPECT_EQ(r.pool->heldBytes(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so held links, waiters and virtual time do not carry over.
        PoolRig rig;
        c.run(rig);
    }
}

TEST(DropboxPool, RatesDivideByAtLeastOneSecondOverTheSpanAsked) {
    PoolRig r;
    // With no samples the rate is zero. The exact comparisons here work because the time steps are
    // quarters and halves, which a double holds without rounding.
    EXPECT_EQ(r.pool->rates(10), (DropboxPool::Rates{0, 0}));
    r.pool->note(1, 1000);
    // A sample a quarter second old is divided by one second, not a quarter.
    r.clock->advance(0.25);
    EXPECT_EQ(r.pool->rates(10), (DropboxPool::Rates{1, 1000}));
    // 0.25 + 3.75 puts the second sample 4 s after the first: 4 requests and 4000 bytes over 4 s
    // give 1 and 1000.
    r.clock->advance(3.75);
    r.pool->note(3, 3000);
    // Four samples' worth over the 4 s since the first.
    EXPECT_EQ(r.pool->rates(10), (DropboxPool::Rates{1, 1000}));
    // Now 14 s after the first sample, which has left the 10 s span; the second alone gives 3 / 10
    // and 3000 / 10.
    r.clock->advance(10);
    // A sample exactly 10 s old still counts.
    EXPECT_EQ(r.pool->rates(10), (DropboxPool::Rates{0.3, 300}));
    r.clock->advance(0.5);
    EXPECT_EQ(r.pool->rates(10), (DropboxPool::Rates{0, 0}));
    // At 14.5 s both samples lie inside the 60 s span, and the divisor is the age of the older
    // one, not the 60 asked for.
    EXPECT_EQ(r.pool->rates(60), (DropboxPool::Rates{4 / 14.5, 4000 / 14.5}));
}

TEST(DropboxPool, TheRateOfOneReadFollowsLongFetchesOnly) {
    PoolRig r;
    struct Step {
        qint64 requests;
        double seconds;
        double perLink;
    };
    // The steps share one rig, so each expected value builds on the one before; the two ignored
    // fetches must leave it at 0 for the third to set it to 40 / 4 = 10.
    const std::vector<Step> steps{
        {19, 10, 0},       // too few requests
        {40, 0.5, 0},      // too short
        {40, 4, 10},       // the first sets it
        {100, 5, 12},      // 0.2 x 20 + 0.8 x 10
    };
    for (const Step& s : steps) {
        r.pool->updatePerLink(s.requests, s.seconds);
        EXPECT_DOUBLE_EQ(r.pool->perLink(), s.perLink) << s.requests << " in " << s.seconds;
    }
}

TEST(DropboxPool, TheFirstMinuteLineComesWithTheFirstNoteAMinuteAfterTheStart) {
    test::JournalRecorder journal;
    PoolRig r;
    r.pool->noteConnection(50001, QStringLiteral("content.dropboxapi.test"), QStringLiteral("127.0.0.1"));
    // A connection without host or address still counts as a connection, which is why conns is 2
    // while hosts and addrs are 1.
    r.pool->noteConnection(50002, std::nullopt, std::nullopt);
    r.pool->noteReceived(30'000);
    // A negative count adds nothing, so the received total stays at 30,000.
    r.pool->noteReceived(-4);
    r.clock->advance(10);
    r.pool->note(1, 45'000);
    EXPECT_TRUE(journal.named(QStringLiteral("dropbox.turns")).empty());
    // 10 + 80 s have passed since the start. The line divides by those 90 s, not by 60: 3 requests
    // give 3 / 90, and 90,000 bytes give 1 kB per second.
    r.clock->advance(80);
    r.pool->note(2, 45'000);
    const auto lines = journal.named(QStringLiteral("dropbox.turns"));
    ASSERT_EQ(lines.size(), 1u);
    const QVariantMap& line = lines.front();
    EXPECT_DOUBLE_EQ(line.value(QStringLiteral("reqPerSec")).toDouble(), 3.0 / 90);
    EXPECT_DOUBLE_EQ(line.value(QStringLiteral("kbPerSec")).toDouble(), 90'000.0 / 90 / 1000);
    EXPECT_DOUBLE_EQ(line.value(QStringLiteral("rxKbPerSec")).toDouble(), 30'000.0 / 90 / 1000);
    EXPECT_EQ(line.value(QStringLiteral("conns")).toInt(), 2);
    EXPECT_EQ(line.value(QStringLiteral("hosts")).toInt(), 1);
    EXPECT_EQ(line.value(QStringLiteral("addrs")).toInt(), 1);
    EXPECT_EQ(line.value(QStringLiteral("links")).toInt(), 0);
    EXPECT_EQ(line.value(QStringLiteral("size")).toInt(), 6);
    EXPECT_EQ(line.value(QStringLiteral("waiting")).toInt(), 0);
    EXPECT_EQ(line.value(QStringLiteral("held")), QVariant(false));
    EXPECT_EQ(line.value(QStringLiteral("W")).toInt(), 24);
    // Only the presence of this field is checked, not its value.
    EXPECT_TRUE(line.contains(QStringLiteral("windowWaiting")));
    // The next minute starts again from nothing.
    r.clock->advance(30);
    // Just 30 s after the line, so this request is kept for the next one; with the note another 30
    // s later that makes 2 requests over 60 s.
    r.pool->note(1, 0);
    EXPECT_EQ(journal.named(QStringLiteral("dropbox.turns")).size(), 1u);
    r.clock->advance(30);
    r.pool->note(1, 0);
    const auto next = journal.named(QStringLiteral("dropbox.turns"));
    ASSERT_EQ(next.size(), 2u);
    EXPECT_DOUBLE_EQ(next.back().value(QStringLiteral("reqPerSec")).toDouble(), 2.0 / 60);
    EXPECT_EQ(next.back().value(QStringLiteral("conns")).toInt(), 0);
}

TEST(DropboxPool, APlayHoldJournalsTheLinksHeldAndTheWaiters) {
    test::JournalRecorder journal;
    PoolRig r(2);
    EXPECT_TRUE(r.grantedNow(r.ask(MiB)));
    EXPECT_TRUE(r.grantedNow(r.ask(MiB)));
    // Both links are taken, so this ask waits and becomes the single waiter in the journal line.
    r.ask(MiB);
    r.hold.startPlayHold();
    const auto lines = journal.named(QStringLiteral("dropbox.playHold"));
    ASSERT_EQ(lines.size(), 1u);
    // The whole map is compared, so an added or missing field fails as well as a wrong value.
    EXPECT_EQ(lines.front(), (QVariantMap{{QStringLiteral("on"), true},
                                          {QStringLiteral("linksHeld"), 2},
                                          {QStringLiteral("waiting"), 1}}));
}

TEST(DropboxPool, AScanProgressOnTheRealTrafficShowsTheWindowAndThePool) {
    PoolRig r;
    EXPECT_TRUE(r.grantedNow(r.ask(MiB)));
    EXPECT_TRUE(r.grantedNow(r.ask(MiB)));
    // The clock does not move after this note, so the divisor is the one-second minimum and the
    // rates equal the raw amounts, 10 and 2,000,000.
    r.pool->note(10, 2'000'000);
    r.pool->updatePerLink(40, 4);
    // The refusal reaches the window before the snapshot, so the checks below ask the window for
    // its present state instead of assuming 24.
    r.window->refused(std::nullopt, true);
    auto traffic = std::make_shared<DropboxTraffic>(*r.window, *r.pool, r.hold);
    ProgressTracker tracker(r.clock, traffic, std::make_shared<LiveLevels>());

    ScanProgress p = tracker.snapshot();
    EXPECT_EQ(p.window, r.window->window());
    EXPECT_EQ(p.links, RequestWindow::linkSizeFor(r.window->width()));
    EXPECT_EQ(p.linksInUse, 2);
    EXPECT_DOUBLE_EQ(p.requestsPerSecond, 10);
    EXPECT_DOUBLE_EQ(p.bytesPerSecond, 2'000'000);
    EXPECT_DOUBLE_EQ(p.requestsPerMinuteRate, 10);
    EXPECT_FALSE(p.playbackHold);
    EXPECT_EQ(traffic->windowCounts().refused, 1);
    EXPECT_DOUBLE_EQ(traffic->perLink(), 10);
    EXPECT_EQ(traffic->poolSizeOverride(), std::nullopt);

    r.hold.startPlayHold();
    // A fresh snapshot is needed, since p still holds the values read before the hold began.
    p = tracker.snapshot();
    EXPECT_TRUE(p.playbackHold);
}

}  // namespace
}  // namespace sonark::dropbox
