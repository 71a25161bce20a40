/*
 * Runs a table of short scenarios against JobQueue on a fake clock: which job next() hands out,
 * when a lane waits, sleeps or ends, and which ids a removal forgets. Each scenario gets a fresh
 * QueueBench, whose lanes call next() once on threads of their own while the test moves time by
 * hand. Before it judges a lane, a scenario waits until that lane is a waiter, asleep on the clock
 * or finished, so the outcome doesn't hang on thread timing. Afterwards the runner stops the queue
 * and moves the clock, so that lanes still inside next() can end.
 */
#include "ScanTestKit.h"

#include "support/QtPrint.h"

#include <functional>
#include <future>

using namespace sonark;
using namespace sonark::scantest;
using namespace sonark::testkit;

namespace {

// One queue on a fake clock, with lanes on their own threads.
struct QueueBench {
    // The order of the members matters: the queue is built from the clock, and lanes, declared
    // last, is destroyed first. A future from std::async blocks in its destructor until its thread
    // ends, so queue and clock are still there for it.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    JobQueue q{clock};
    std::vector<std::future<std::optional<ScanJob>>> lanes;

    // launch::async forces a real thread; a deferred call would run next() on the test's own
    // thread at get(). The reference returned may dangle after the next lane(), because the vector
    // can move its elements.
    std::future<std::optional<ScanJob>>& lane() {
        lanes.push_back(std::async(std::launch::async, [this] { return q.next(); }));
        return lanes.back();
    }
    // Starts n lanes and returns once all of them wait for a wake-up.
    void waitingLanes(int n) {
        for (int i = 0; i < n; ++i) lane();
        // Counts all waiters of the queue, so it fits a bench without earlier waiting lanes. A
        // failed ASSERT leaves this helper, not the scenario that called it.
        ASSERT_TRUE(eventually([&] { return q.waiterCount() == n; }));
    }
    // holdSource takes a point in time, while delay takes seconds from now.
    double at(double seconds) const { return clock->wall() + seconds; }
    // Lets a sleeping lane run until it got something, advancing the fake
    // clock by exactly each sleep it asks for.
    void advanceSleeps(std::future<std::optional<ScanJob>>& f, int atMost) {
        // The limit keeps a lane that sleeps forever from hanging the test. Running out of rounds
        // isn't a failure here; the caller checks with finishes().
        for (int i = 0; i < atMost; ++i) {
            ASSERT_TRUE(eventually([&] { return isReady(f) || clock->sleepers() >= 1; }));
            if (isReady(f)) return;
            // The last entry of the log is this lane's sleep only as long as no other lane sleeps
            // on the clock.
            clock->advance(clock->sleepLog().back());
        }
    }
};

struct QueueCase {
    const char* name;
    std::function<void(QueueBench&)> run;
};

const QueueCase queueCases[] = {
    {"a new queue with no holds gives nothing at once",
     [](QueueBench& b) { EXPECT_EQ(videoID(b.q.next()), "(nothing)"); }},

    {"after hold, next waits; releaseHold wakes it and it gives nothing",
     [](QueueBench& b) {
         // The hold says that work may still come. Without it an empty queue would give nothing at
         // once, as in the case above.
         b.q.hold(1);
         b.waitingLanes(1);
         EXPECT_FALSE(isReady(b.lanes[0]));
         b.q.releaseHold();
         ASSERT_TRUE(finishes(b.lanes[0]));
         EXPECT_EQ(videoID(b.lanes[0].get()), "(nothing)");
     }},

    {"add skips a second job of one video, and a video handed out and finished",
     [](QueueBench& b) {
         EXPECT_EQ(videoIDs(b.q.add({job("a"), job("b"), job("a")})), QStringList({"a", "b"}));
         EXPECT_EQ(videoID(b.q.next()), "a");
         b.q.done();
         // done() doesn't forget the id, so "a" is refused after it was read, and "b" is the one
         // job left.
         EXPECT_TRUE(b.q.add({job("a")}).empty());
         EXPECT_EQ(b.q.waitingTotal(), 1);
     }},

    {"a waiting lane gets the job add brings",
     [](QueueBench& b) {
         b.q.hold(1);
         b.waitingLanes(1);
         b.q.add({job("a")});
         ASSERT_TRUE(finishes(b.lanes[0]));
         EXPECT_EQ(videoID(b.lanes[0].get()), "a");
         EXPECT_EQ(b.q.inHand(), 1);
     }},

    {"after stop, add still records jobs that never go out; addLater and delay change nothing",
     [](QueueBench& b) {
         b.q.stop();
         EXPECT_EQ(videoIDs(b.q.add({job("a")})), QStringList({"a"}));
         b.q.addLater(job("b"));
         b.q.delay(job("c"), 0);
         EXPECT_EQ(b.q.waitingTotal(), 1);
         // The ids show that "b" and "c" weren't even recorded.
         EXPECT_EQ(b.q.ids(), QSet<QString>({"a"}));
         EXPECT_EQ(videoID(b.q.next()), "(nothing)");
         EXPECT_TRUE(b.q.isStopped());
     }},

    {"a job delayed by 0 s goes out at the next pass, behind every job waiting there",
     [](QueueBench& b) {
         b.q.add({job("a"), job("b")});
         EXPECT_EQ(videoID(b.q.next()), "a");
         // The id of "a" is already known, yet delay takes it, unlike add: this is how a job is
         // tried again. At the next pass it joins behind "c", so the list is b, c, a.
         b.q.delay(job("a"), 0);
         b.q.add({job("c")});
         EXPECT_EQ(videoID(b.q.next()), "b");
         EXPECT_EQ(b.q.head(), 1);  // the due job was appended in that pass: head was reset, then advanced
         EXPECT_EQ(videoID(b.q.next()), "c");
         EXPECT_EQ(videoID(b.q.next()), "a");
     }},

    {"two delayed jobs due in one pass join in the order they were delayed",
     [](QueueBench& b) {
         // The one due later is delayed first. Both are due after 2 s, and they aren't sorted by
         // due time.
         b.q.delay(job("late"), 2);
         b.q.delay(job("early"), 1);
         b.clock->advance(2);
         EXPECT_EQ(videoID(b.q.next()), "late");
         EXPECT_EQ(videoID(b.q.next()), "early");
     }},

    {"a delayed job and a source hold whose time equals the clock reading are due",
     [](QueueBench& b) {
         b.q.delay(job("d"), 1);
         b.q.holdSource("s2", b.at(1));
         b.q.add({job("h", "s2")});
         b.clock->advance(1);
         // Due means at or before the clock's reading. "h" was in the main list already and "d" is
         // appended in this pass, so "h" goes first.
         EXPECT_EQ(videoID(b.q.next()), "h");
         EXPECT_EQ(videoID(b.q.next()), "d");
     }},

    {"a job behind a held source goes out first and head stays at the held job",
     [](QueueBench& b) {
         b.q.holdSource("A", b.at(5));
         b.q.add({job("a", "A"), job("b", "B")});
         EXPECT_EQ(videoID(b.q.next()), "b");
         // "b" was taken from behind the held job; moving head past "a" would lose it.
         EXPECT_EQ(b.q.head(), 0);
         b.clock->advance(5);
         EXPECT_EQ(videoID(b.q.next()), "a");
         EXPECT_EQ(b.q.head(), 1);
     }},

    {"every job held until 2.01 s ahead: sleeps of 0.5 s four times, then 0.02 s, then the job",
     [](QueueBench& b) {
         b.q.holdSource("A", b.at(2.01));
         b.q.add({job("a", "A")});
         auto& lane = b.lane();
         b.advanceSleeps(lane, 6);
         ASSERT_TRUE(finishes(lane));
         EXPECT_EQ(videoID(lane.get()), "a");
         // After four sleeps 0.01 s is left, but the lane asks for 0.02 s, so the last sleep isn't
         // the bare remainder.
         EXPECT_EQ(b.clock->sleepLog(), std::vector<double>({0.5, 0.5, 0.5, 0.5, 0.02}));
     }},

    {"later goes out only when no main-list job can",
     [](QueueBench& b) {
         b.q.holdSource("A", b.at(5));
         b.q.addLater(job("l", "B"));
         b.q.add({job("m", "B"), job("held", "A")});
         b.q.addLater(job("lheld", "A"));
         EXPECT_EQ(videoID(b.q.next()), "m");
         // "held" is in the main list but can't go yet, so the later list gets its turn. Once the
         // hold is over, the main list comes first again.
         EXPECT_EQ(videoID(b.q.next()), "l");
         b.clock->advance(5);
         EXPECT_EQ(videoID(b.q.next()), "held");
         EXPECT_EQ(videoID(b.q.next()), "lheld");
     }},

    {"paused with a waiting job, next waits; resume wakes it and it gives the first job",
     [](QueueBench& b) {
         b.q.add({job("a"), job("b")});
         b.q.pause();
         b.waitingLanes(1);
         // Time alone must not end a pause: the lane is a waiter, not a sleeper.
         b.clock->advance(10);
         EXPECT_FALSE(isReady(b.lanes[0]));
         b.q.resume();
         ASSERT_TRUE(finishes(b.lanes[0]));
         EXPECT_EQ(videoID(b.lanes[0].get()), "a");
     }},

    {"stop while paused ends every waiting next",
     [](QueueBench& b) {
         b.q.add({job("a")});
         b.q.pause();
         b.waitingLanes(3);
         b.q.stop();
         for (auto& lane : b.lanes) {
             ASSERT_TRUE(finishes(lane));
             EXPECT_EQ(videoID(lane.get()), "(nothing)");
         }
     }},

    {"a lane asleep on held work gets nothing after stop, at the end of its sleep",
     [](QueueBench& b) {
         b.q.holdSource("A", b.at(60));
         b.q.add({job("a", "A")});
         auto& lane = b.lane();
         ASSERT_TRUE(b.clock->waitForSleepers(1));
         b.q.stop();
         // The hold lasts 60 s, but a lane sleeps 0.5 s at most at a time, so it notices the stop
         // after that.
         b.clock->advance(0.5);
         ASSERT_TRUE(finishes(lane));
         EXPECT_EQ(videoID(lane.get()), "(nothing)");
     }},

    {"with two in hand the second done ends the waiting lanes",
     [](QueueBench& b) {
         b.q.add({job("a"), job("b")});
         b.q.next();
         b.q.next();
         // The lists are empty, but a job in hand may still be queued again, so the lanes wait
         // until the last done().
         b.waitingLanes(2);
         b.q.done();
         EXPECT_EQ(b.q.inHand(), 1);
         b.q.done();
         for (auto& lane : b.lanes) {
             ASSERT_TRUE(finishes(lane));
             EXPECT_EQ(videoID(lane.get()), "(nothing)");
         }
     }},

    {"releaseHold and done at 0 leave 0",
     [](QueueBench& b) {
         b.q.releaseHold();
         b.q.done();
         EXPECT_EQ(b.q.holds(), 0);
         EXPECT_EQ(b.q.inHand(), 0);
         // Had the counter gone below 0, this hold would bring it to 0 and not to 1.
         b.q.hold(1);
         EXPECT_EQ(b.q.holds(), 1);
     }},

    {"removeQueued keeps the ids and leaves later and delayed alone",
     [](QueueBench& b) {
         b.q.add({job("a"), job("b")});
         b.q.addLater(job("c"));
         b.q.delay(job("d"), 10);
         EXPECT_EQ(videoIDs(b.q.removeQueued({"a", "c", "d"})), QStringList({"a"}));
         // Left are b, c and d. The id of "a" stays known, so adding it again is refused, while
         // another queue keeps ids of its own and takes it.
         EXPECT_EQ(b.q.waitingTotal(), 3);
         EXPECT_TRUE(b.q.add({job("a")}).empty());
         JobQueue other(b.clock);
         EXPECT_EQ(videoIDs(other.add({job("a")})), QStringList({"a"}));
         EXPECT_TRUE(b.q.removeQueued({"zzz"}).empty());
     }},

    {"removeSource and removeVideos forget the ids; drain keeps them",
     [](QueueBench& b) {
         b.q.delay(job("d", "A"), 5);
         b.q.addLater(job("c", "A"));
         b.q.add({job("a", "A"), job("b", "B"), job("e", "A")});
         // Jobs come back list by list, main, later, then delayed, whatever the order they were
         // put in.
         EXPECT_EQ(videoIDs(b.q.removeSource("A")), QStringList({"a", "e", "c", "d"}));
         EXPECT_EQ(videoIDs(b.q.add({job("a", "A")})), QStringList({"a"}));
         EXPECT_EQ(videoIDs(b.q.removeVideos({"b"})), QStringList({"b"}));
         EXPECT_EQ(videoIDs(b.q.add({job("b", "B")})), QStringList({"b"}));
         EXPECT_EQ(videoIDs(b.q.drain()), QStringList({"a", "b"}));
         // The drained "a" is still known, unlike after removeSource above.
         EXPECT_TRUE(b.q.add({job("a", "A")}).empty());
         EXPECT_EQ(b.q.waitingTotal(), 0);
     }},

    {"forgetIDs lets a video be added again",
     [](QueueBench& b) {
         b.q.add({job("a")});
         b.q.next();
         // "a" is still in hand here; forgetting its id is enough for add to take it.
         b.q.forgetIDs({"a"});
         EXPECT_EQ(videoIDs(b.q.add({job("a")})), QStringList({"a"}));
     }},

    {"waitingCount counts a source's jobs in all three lists, not those in hand",
     [](QueueBench& b) {
         b.q.add({job("a", "A"), job("b", "A"), job("x", "B")});
         b.q.addLater(job("c", "A"));
         b.q.delay(job("d", "A"), 5);
         EXPECT_EQ(videoID(b.q.next()), "a");
         // b, c and d, one from each list. "a" is in hand and not counted, and "x" of the other
         // source makes the total 4.
         EXPECT_EQ(b.q.waitingCount("A"), 3);
         EXPECT_EQ(b.q.waitingCount("none"), 0);
         EXPECT_EQ(b.q.waitingTotal(), 4);
     }},

    {"removeSource does not lift the source's hold",
     [](QueueBench& b) {
         b.q.holdSource("A", b.at(5));
         b.q.add({job("a", "A")});
         b.q.removeSource("A");
         b.q.add({job("a", "A")});
         auto& lane = b.lane();
         ASSERT_TRUE(b.clock->waitForSleepers(1));
         EXPECT_FALSE(isReady(lane));
         b.q.holdSource("A", std::nullopt);
         // The lane is in a sleep it began under the hold, so the clock moves on by that sleep for
         // it to look again.
         b.clock->advance(b.clock->sleepLog().back());
         ASSERT_TRUE(finishes(lane));
         EXPECT_EQ(videoID(lane.get()), "a");
     }},
};

}  // namespace

TEST(JobQueue, Cases) {
    for (const QueueCase& c : queueCases) {
        SCOPED_TRACE(c.name);
        QueueBench bench;
        c.run(bench);
        // No lane may outlive its bench: stop ends every one of them.
        bench.q.stop();
        // Longer than the 0.5 s a lane sleeps at most, so sleeping lanes wake and see the stop.
        bench.clock->advance(1);
        for (auto& lane : bench.lanes) {
            // A future whose get() was called is no longer valid and must not be waited on.
            if (!lane.valid()) continue;
            EXPECT_TRUE(finishes(lane));
        }
    }
}
