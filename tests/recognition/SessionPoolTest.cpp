/*
 * Checks how a pool lends out matching sessions per shard, visits the shards in turn under a time
 * limit, replaces sessions that hang and joins what the shards heard. `Sessions` supplies scripted
 * sessions through its maker: a test sets answers and stuck counts before the pool warms up, then
 * reads which shards were visited and how many sessions were made. The time-out tests run the pool
 * on a second thread and advance a fake clock once a latch shows that a session hangs.
 */
#include "recognition/SessionPool.h"

#include "MatchingTestKit.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace sonark;
using namespace sonark::matchtest;

namespace {

constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

using test::eventually;
using test::patience;

// Makes one shard for each number, used as both its track and its fingerprint count. The pointer
// can be null because the scripted maker ignores the shard it is given.
CatalogSnapshot snapshotOf(std::vector<qint64> fingerprints) {
    CatalogSnapshot snapshot;
    for (qint64 f : fingerprints) {
        snapshot.shards.push_back({nullptr, f, f});
        snapshot.tracks += f;
        snapshot.fingerprints += f;
    }
    return snapshot;
}

// Sessions a test scripts per shard, with a log of which shard each query of
// a video's windows went to (the warm-up query is not logged).
struct Sessions {
    // Held while sessions are made and while queries read or log, as the pool may do both off the
    // test's thread. `hear` does not take it, so answers must be set before the pool starts work.
    std::mutex lock;
    std::vector<std::size_t> visits;
    std::map<std::size_t, int> made;
    std::map<std::size_t, std::map<qint64, std::vector<MatchedMediaItem>>> answers;
    // Shards whose first `stuckCount` sessions hang on video windows until `release` opens.
    std::map<std::size_t, int> stuckCount;
    bool stuckInWarmUp = false;
    // Sessions hold their own copies of both latches. One that the pool gave up on touches nothing
    // of this struct once `release` opens; it just returns an empty list.
    std::shared_ptr<Latch> release = std::make_shared<Latch>();
    std::shared_ptr<Latch> entered = std::make_shared<Latch>();

    SessionPool::Maker maker() {
        return [this](const CatalogSnapshot::Shard&, std::size_t shard) -> SessionPool::Session {
            std::lock_guard guard(lock);
            // Numbers start at 0 and replacements count too: with a stuck count of 2, sessions 0
            // and 1 hang and session 2, the replacement, answers.
            const int number = made[shard]++;
            const bool stuck = number < stuckCount[shard];
            return std::make_shared<ScriptedSession>([this, shard, stuck, release = release, entered = entered,
                                                      warm = stuckInWarmUp](const Signature& query) {
                const bool isWindow = windowOf(query) >= 0;
                if (isWindow) {
                    // The guard ends with this block, before the wait below; held any longer, a
                    // hanging session would block the other sessions and `visited`.
                    std::lock_guard guard(lock);
                    visits.push_back(shard);
                }
                // Without `warm` a stuck session hangs on video windows and answers the warm-up
                // query; with it, the other way round.
                if (stuck && isWindow != warm) {
                    entered->open();
                    release->wait();
                    return std::vector<MatchedMediaItem>{};
                }
                std::lock_guard guard(lock);
                const auto found = answers[shard].find(windowOf(query));
                return found == answers[shard].end() ? std::vector<MatchedMediaItem>{} : found->second;
            });
        };
    }
    std::vector<std::size_t> visited() {
        std::lock_guard guard(lock);
        return visits;
    }
    // Both ends are included, and the track time moves on 6 s a window: windows 0 to 2 with offset
    // 10 match at 10, 16 and 22 s.
    void hear(std::size_t shard, const QString& track, qint64 first, qint64 last, double offset) {
        for (qint64 k = first; k <= last; ++k)
            answers[shard][k].push_back(item(track, 6.0 * double(k) + offset));
    }
};

std::vector<QString> tracksOf(const Moments::Heard& heard) {
    std::vector<QString> tracks;
    for (const auto& hit : heard.hits)
        tracks.push_back(hit.trackID);
    return tracks;
}

}  // namespace

TEST(SessionPool, SessionsPerShardFollowTheMemoryBudget) {
    struct Case {
        double memory;
        std::vector<qint64> shards;
        qint64 expected;
    };
    // The quotients fit a quarter of the memory in MiB over the summed cost of the shards: 16 GiB
    // gives 4096, and 4096 / 540 = 7.59. The result is rounded down (3.79 gives 3) and kept
    // between 1 and the 4 asked for.
    const std::vector<Case> cases{
        {16 * GiB, {3000}, 4},              // cost 540, quotient 7.59
        {16 * GiB, {3000, 1200}, 4},        // cost 774, quotient 5.29
        {8 * GiB, {3000, 3000, 3000, 3000, 3000, 3000}, 1},  // quotient 0.63: still 1
        {8 * GiB, {3000}, 3},               // quotient 3.79
        {1 * GiB, {3000}, 1},
        {16 * GiB, {}, 4},                  // no shards: no cost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory / GiB);
        EXPECT_EQ(SessionPool::sessionsPerShard(snapshotOf(c.shards).shards, 4, c.memory), c.expected);
    }
    // Without a memory figure the result depends on the machine, so only the lower bound can be
    // checked.
    EXPECT_GE(SessionPool::sessionsPerShard(snapshotOf({3000}).shards, 4), 1);
    EXPECT_DOUBLE_EQ(SessionPool::matchLimit(20), 40);
}

TEST(SessionPool, WithoutShardsNothingIsMadeAndEveryMatchIsEmpty) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    Sessions sessions;
    SessionPool pool(snapshotOf({}), 4, sessions.maker());
    EXPECT_EQ(pool.size(), 0);
    EXPECT_EQ(pool.total(), 0);
    EXPECT_EQ(pool.warmUp(), 0);
    EXPECT_TRUE(sessions.made.empty());
    // The result holds a value, though an empty one: nothing heard is kept apart from a match that
    // failed, which gives no value.
    const auto heard = pool.match(windowsData(3), 1);
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, Moments::Heard{});
}

TEST(SessionPool, WarmUpMakesSizeSessionsPerShardAndExercisesEach) {
    Sessions sessions;
    // This pool is never warmed up. The counts of exactly 3 below therefore also show that
    // constructing a pool makes no sessions.
    SessionPool pool(snapshotOf({10, 20}), 0, sessions.maker());  // asked for 0: raised to 1
    EXPECT_EQ(pool.size(), 1);
    SessionPool three(snapshotOf({10, 20}), 3, sessions.maker());
    EXPECT_EQ(three.size(), 3);
    EXPECT_EQ(three.total(), 6);
    EXPECT_GE(three.warmUp(), 0);
    EXPECT_EQ(sessions.made[0], 3);
    EXPECT_EQ(sessions.made[1], 3);
    EXPECT_EQ(three.idleCount(0), 3u);
    EXPECT_EQ(three.idleCount(1), 3u);
    ASSERT_TRUE(SessionPool::warmSignature());
    EXPECT_NEAR(SessionPool::warmSignature()->duration(), 12, 0.1);
}

TEST(SessionPool, MatchesStartOneShardFurtherOnEachTime) {
    Sessions sessions;
    SessionPool pool(snapshotOf({5, 5, 5}), 1, sessions.maker());
    pool.warmUp();
    std::vector<std::size_t> firsts;
    for (int m = 0; m < 4; ++m) {
        // Each match adds three visits to the log, one a shard, so the entry at the old size is
        // the shard it started with.
        const auto before = sessions.visited().size();
        ASSERT_TRUE(pool.match(windowsData(1), 30));
        firsts.push_back(sessions.visited()[before]);
    }
    EXPECT_EQ(firsts, (std::vector<std::size_t>{0, 1, 2, 0}));
    EXPECT_EQ(pool.turn(), 4);
    // A match without windows returns at once and leaves the turn.
    const auto empty = pool.match({}, 30);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hits.empty());
    EXPECT_EQ(pool.turn(), 4);
}

TEST(SessionPool, GivenBackSessionGoesToTheOldestWaiterElseOntoTheStack) {
    Sessions sessions;
    SessionPool pool(snapshotOf({5}), 2, sessions.maker());
    pool.warmUp();
    auto a = pool.take(0);
    auto b = pool.take(0);
    EXPECT_NE(a, b);
    pool.release(a, 0);
    pool.release(b, 0);
    EXPECT_EQ(pool.take(0), b);  // given back last, taken first
    EXPECT_EQ(pool.take(0), a);

    // Nothing idle: two takers wait, first come first served.
    auto first = std::async(std::launch::async, [&] { return pool.take(0); });
    // The second taker starts only once the first is queued; otherwise the threads could queue in
    // either order.
    ASSERT_TRUE(eventually([&] { return pool.waiterCount(0) == 1; }));
    auto second = std::async(std::launch::async, [&] { return pool.take(0); });
    ASSERT_TRUE(eventually([&] { return pool.waiterCount(0) == 2; }));
    pool.release(b, 0);
    ASSERT_EQ(first.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(first.get(), b);
    EXPECT_EQ(pool.idleCount(0), 0u);  // handed over, never idle
    pool.release(a, 0);
    ASSERT_EQ(second.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(second.get(), a);
    EXPECT_EQ(pool.waiterCount(0), 0u);
}

TEST(SessionPool, TimeOutOnOneShardGivesNoResultAndKeepsThePoolFull) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    JournalRecorder journal;
    Sessions sessions;
    sessions.stuckCount[1] = 2;  // both warm sessions of shard 1 hang on windows
    sessions.hear(0, "A", 0, 2, 10);
    SessionPool pool(snapshotOf({5, 5, 5}), 2, sessions.maker());
    pool.warmUp();

    auto match = std::async(std::launch::async, [&] { return pool.match(windowsData(3), 0.5); });
    ASSERT_TRUE(sessions.entered->waitFor());
    // Time may move only when the session hangs and the match sleeps on the clock; an earlier
    // advance could pass before the limit is being waited for.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    ASSERT_EQ(match.wait_for(patience), std::future_status::ready);
    EXPECT_FALSE(match.get());  // shard 0's hits are dropped too
    EXPECT_EQ(sessions.visited(), (std::vector<std::size_t>{0, 0, 0, 1}));  // shard 2 never visited
    // One session was never taken and the other is the replacement for the stuck one.
    EXPECT_EQ(pool.idleCount(1), 2u);
    EXPECT_EQ(sessions.made[1], 3);  // the stuck one was replaced
    const auto lines = journal.named("match.timeout");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("shard").toLongLong(), 1);
    EXPECT_EQ(lines[0].value("windows").toLongLong(), 3);
    sessions.release->open();  // let the abandoned work end
}

TEST(SessionPool, StuckWarmUpSessionIsReplacedAndJournaled) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);
    JournalRecorder journal;
    Sessions sessions;
    sessions.stuckCount[1] = 1;
    sessions.stuckInWarmUp = true;
    SessionPool pool(snapshotOf({5, 5}), 1, sessions.maker());
    auto warm = std::async(std::launch::async, [&] { return pool.warmUp(); });
    // A failed check below must not leave the warm-up waiting for ever (the
    // future's destructor joins it): time runs out and the session is let go.
    const auto unstick = qScopeGuard([&] {
        // The guard is declared after `warm`, so it runs before that future's destructor joins the
        // thread.
        sessions.release->open();
        clock->advance(10 * SessionPool::warmLimit);
    });
    ASSERT_TRUE(sessions.entered->waitFor());
    ASSERT_TRUE(eventually([&] { return clock->sleepers() == 1; }));
    ASSERT_TRUE(clock->advanceInSteps(SessionPool::warmLimit, 1.0, 1));
    ASSERT_EQ(warm.wait_for(patience), std::future_status::ready);
    warm.get();
    const auto lines = journal.named("match.warmTimeout");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("shard").toLongLong(), 1);
    // The stuck session and its replacement, which has number 1 and so is past the stuck count.
    EXPECT_EQ(sessions.made[1], 2);
    EXPECT_EQ(pool.idleCount(1), 1u);
    // The replacement answers.
    EXPECT_TRUE(pool.match(windowsData(1), 30));
    sessions.release->open();
}

TEST(SessionPool, JoinsTheShardsInVisitOrder) {
    Sessions sessions;
    sessions.hear(0, "Z", 0, 2, 10);
    sessions.hear(1, "A", 0, 2, 50);
    sessions.hear(1, "B", 0, 5, 90);
    // T heard in two places on both shards: the shard visited first keeps its also-hit.
    sessions.hear(0, "T", 2, 6, 40);
    // Seven windows against five make this T's main place on both shards; the shorter place
    // becomes the also-hit.
    sessions.hear(0, "T", 20, 26, -60);
    sessions.hear(1, "T", 20, 26, -60);
    sessions.hear(1, "T", 40, 44, 100);
    SessionPool pool(snapshotOf({5, 5}), 1, sessions.maker());
    pool.warmUp();

    const auto fromZero = pool.match(windowsData(45), 60);
    ASSERT_TRUE(fromZero);
    // The order goes by windows matched: T has 7, B 6, Z and A 3 each. The tie falls to the shard
    // visited first, so Z leads here and A leads in the next match, which starts at shard 1.
    EXPECT_EQ(tracksOf(*fromZero), (std::vector<QString>{"T", "T", "B", "Z", "A"}));
    ASSERT_EQ(fromZero->also.count("T"), 1u);
    // The also-hit starts at window 2 of shard 0, 2 x 6 = 12 s; from shard 1 it is window 40, at
    // 240 s.
    EXPECT_DOUBLE_EQ(fromZero->also.at("T").at(0).clipStart, 12);

    const auto fromOne = pool.match(windowsData(45), 60);
    ASSERT_TRUE(fromOne);
    EXPECT_EQ(tracksOf(*fromOne), (std::vector<QString>{"T", "T", "B", "A", "Z"}));
    EXPECT_DOUBLE_EQ(fromOne->also.at("T").at(0).clipStart, 240);
}

TEST(SessionPool, EveryWindowFailingIsNoMatchRatherThanNothingHeard) {
    Sessions sessions;
    sessions.hear(0, "A", 1, 3, 10);
    SessionPool pool(snapshotOf({5}), 1, sessions.maker());
    pool.warmUp();
    const QList<QByteArray> broken{QByteArray("x"), QByteArray(), windowData(2).left(10)};
    EXPECT_FALSE(pool.match(broken, 30));
    // Some windows readable: the match happened, with what could be heard.
    QList<QByteArray> some = windowsData(4);
    // A is heard in windows 1 to 3, so losing window 0 costs no match and only raises the failed
    // count.
    some[0] = QByteArray("x");
    const auto heard = pool.match(some, 30);
    ASSERT_TRUE(heard);
    EXPECT_EQ(tracksOf(*heard), (std::vector<QString>{"A"}));
    EXPECT_EQ(heard->failedWindows, 1);
}
