/*
 * Checks how a link's requests and bytes gather in memory, are written to its row in batches and
 * are judged against a daily ceiling. The fixture puts one traffic on a fake clock, so delays and
 * midnights pass only when a test advances it. A count made while a library is set schedules the
 * delayed write, so tests of that path call setIndex() before count(). Scheduled flushes run on
 * other threads, and their effects are therefore awaited with eventually(), while a direct flush()
 * is checked at once. The last test sets real counting threads against running flushes.
 */
#include "links/LinkTraffic.h"

#include "foundation/concurrency/FakeClock.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "index/RemoteKeys.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace sonark::link_traffic_test {

using links::LinkTraffic;
using Count = LinkTraffic::Count;

// Noon of a summer day in the local zone: a day's end is half a day away.
double localNoon() { return double(QDateTime(QDate(2026, 6, 10), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch()); }
// In seconds. The fixture starts at local noon, so aDay / 2 + 1 = 43,201 s takes the wall clock to
// one second past midnight.
constexpr double aDay = 86'400;

// A library with link rows, a traffic on a fake clock over it, and the
// journal and callbacks it raised.
class LinkTrafficTest : public ::testing::Test {
protected:
    LinkTrafficTest() {
        traffic->setChanged([this] { ++changes; });
    }
    // A flush on a pool thread may still hold the traffic and call back: it
    // goes before the counter it calls back into.
    ~LinkTrafficTest() override {
        // Resetting the member gives up only the fixture's own share, so the wait lasts until a
        // flush that is still running has released its share too. A test that has already reset
        // the traffic leaves this pointer empty, which counts as expired at once.
        const std::weak_ptr<LinkTraffic> weak = traffic;
        traffic.reset();
        EXPECT_TRUE(test::eventually([&] { return weak.expired(); }));
    }

    // Dereferences the shared pointer, so neither this nor row() may be used once a test has reset
    // library.index.
    Index& index() { return *library.index; }
    // The hash is what a pause shows in the journal as its link, so a test that checks that field
    // passes its own.
    void addLink(const QString& id, const QString& hash = QStringLiteral("0badc0de")) {
        SourceRow row;
        row.id = id;
        row.kind = SourceRow::Kind::dropboxLink;
        row.name = QStringLiteral("Shared");
        row.addedAt = 1;
        index().links().saveLink(row, hash, true, std::nullopt);
    }
    // The row as sqlite3 would set it.
    void setDay(const QString& id, const QString& day, qint64 requests, qint64 bytes, const QString& raised = {}) {
        // Goes past the traffic, straight to the database. Only the day's columns change; the
        // running totals in requests and bytes stay as they were, and a test that needs them sets
        // them itself.
        index().db().run("UPDATE links SET day=?, day_requests=?, day_bytes=?, raised_day=? WHERE source_id=?",
                         {day, requests, bytes, raised, id});
    }
    // Expects both the row and its link part to exist. Tests of a removed row ask
    // index().sources() directly instead.
    SourceRow::Link row(const QString& id) { return index().sources().source(id).value().link.value(); }
    // Counts the sleeps begun so far, finished ones included, whereas clock->sleepers() counts
    // those waiting now. One more entry here means one more flush was scheduled.
    std::size_t sleeps() const { return clock->sleepLog().size(); }

    test::FreshLibrary library;
    test::JournalRecorder journal;
    std::shared_ptr<sonark::FakeClock> clock = std::make_shared<sonark::FakeClock>(1000.0, localNoon());
    // The second part, the journal callback, is left empty. The traffic's events then reach the
    // recorder above, which is where the tests read them.
    std::shared_ptr<LinkTraffic> traffic = std::make_shared<LinkTraffic>(LinkTraffic::Parts{clock, {}});
    // Atomic because a callback can come from a flush's thread as well as from the test's own call
    // to count().
    std::atomic<int> changes{0};
};

// --- counting -------------------------------------------------------------------

TEST_F(LinkTrafficTest, CountingAddsAndCallsBackAtMostOnceASecond) {
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // One traffic runs through the steps in order, so pending and changes are totals up to that
    // step, not what the step alone adds.
    struct Step {
        const char* what;
        double advance;  // awake seconds before the count
        qint64 requests;
        qint64 bytes;
        Count pending;   // after it
        int changes;     // callbacks so far
    };
    // Traced: the first callback falls at 0 s, the count at 0.5 s is silent, and 0.5 + 0.6 = 1.1 s
    // calls back and starts a new second. The next count comes 1.0 s after that, which is not more
    // than a second. Adding the largest value to 4 would overflow, so the sum is held at the limit
    // instead.
    const Step steps[] = {
        {"nothing counted: no callback", 0, 0, 0, {0, 0}, 0},
        {"negative counts are nothing", 0, -5, -1, {0, 0}, 0},
        {"one request, no bytes: counted, first callback at once", 0, 1, 0, {1, 0}, 1},
        {"within the same second: no callback", 0.5, 2, 300, {3, 300}, 1},
        {"1.1 s after the first: a callback", 0.6, 0, 1, {3, 301}, 2},
        {"exactly 1 s later: none (strictly more)", 1.0, 1, 0, {4, 301}, 2},
        {"sums stop at the largest 64-bit value", 0, most, most, {most, most}, 2},
        {"and stay there", 0, most, 5, {most, most}, 2},
    };
    for (const Step& step : steps) {
        clock->advance(step.advance);
        traffic->count(QStringLiteral("l-1"), step.requests, step.bytes);
        EXPECT_EQ(traffic->pending(QStringLiteral("l-1")), step.pending) << step.what;
        EXPECT_EQ(changes.load(), step.changes) << step.what;
    }
    // Without a library nothing was scheduled.
    EXPECT_EQ(sleeps(), 0u);
    // A link that was never counted reads as zero counts, not as an error.
    EXPECT_EQ(traffic->pending(QStringLiteral("l-2")), (Count{0, 0}));
}

// --- the delayed flush ------------------------------------------------------------

TEST_F(LinkTrafficTest, OneFlushThreeSecondsAfterTheFirstCount) {
    addLink(QStringLiteral("l-1"));
    traffic->setIndex(library.index);
    traffic->count(QStringLiteral("l-1"), 1, 100);
    // The flush begins its sleep on another thread. Were the clock moved before that sleep is
    // registered, its three seconds would start late and the times below would no longer fit.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(2);
    traffic->count(QStringLiteral("l-1"), 2, 200);
    EXPECT_EQ(sleeps(), 1u) << "a flush is pending: no second one";
    // 2 + 0.9 = 2.9 s after the first count: the flush still sleeps and the row is untouched. The
    // second count has not moved the deadline.
    clock->advance(0.9);
    EXPECT_EQ(clock->sleepers(), 1u);
    EXPECT_EQ(row(QStringLiteral("l-1")).requests, 0);

    // The counts above have already called back, so the flush's own callback is measured against
    // this value, read before the clock reaches three seconds.
    const int before = changes.load();
    clock->advance(0.1);
    // The row holds both counts, 1 + 2 = 3 requests and 100 + 200 = 300 bytes. The write happens
    // on the flush's thread, hence the wait; the callback gets a wait of its own because it may
    // come after the write is visible.
    ASSERT_TRUE(test::eventually([&] { return row(QStringLiteral("l-1")).requests == 3; }));
    EXPECT_EQ(row(QStringLiteral("l-1")).bytes, 300);
    EXPECT_TRUE(test::eventually([&] { return changes.load() == before + 1; })) << "one callback per flush";
    EXPECT_EQ(traffic->pending(QStringLiteral("l-1")), (Count{0, 0}));

    // The flush took its batch: the next count schedules the next one.
    traffic->count(QStringLiteral("l-1"), 4, 0);
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(sleeps(), 2u);
    clock->advance(3);
    EXPECT_TRUE(test::eventually([&] { return row(QStringLiteral("l-1")).requests == 7; }));
}

TEST_F(LinkTrafficTest, WithoutALibraryCountsWaitForOne) {
    addLink(QStringLiteral("l-1"));
    traffic->count(QStringLiteral("l-1"), 5, 50);
    // Real time, not the fake clock's: it gives a flush scheduled by mistake the chance to show up
    // in the sleep log.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sleeps(), 0u) << "nothing scheduled without a library";
    EXPECT_EQ(traffic->pending(QStringLiteral("l-1")), (Count{5, 50}));

    traffic->setIndex(library.index);
    EXPECT_EQ(sleeps(), 0u) << "setting the library schedules nothing";
    // This count schedules the flush, which also takes what was counted before the library came: 5
    // + 1 = 6 requests and 50 + 1 = 51 bytes.
    traffic->count(QStringLiteral("l-1"), 1, 1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(3);
    ASSERT_TRUE(test::eventually([&] { return row(QStringLiteral("l-1")).requests == 6; }));
    EXPECT_EQ(row(QStringLiteral("l-1")).bytes, 51);
    EXPECT_EQ(row(QStringLiteral("l-1")).day, dayKey(clock->wall()));
}

TEST_F(LinkTrafficTest, AFlushWithoutALibraryDropsWhatItTook) {
    addLink(QStringLiteral("l-1"));
    traffic->count(QStringLiteral("l-1"), 5, 50);
    // The flush empties the pending counts although it has nowhere to write them. The second
    // flush, with a library, therefore finds nothing and the row stays at 0.
    traffic->flush();
    EXPECT_EQ(traffic->pending(QStringLiteral("l-1")), (Count{0, 0}));
    traffic->setIndex(library.index);
    traffic->flush();
    EXPECT_EQ(row(QStringLiteral("l-1")).requests, 0);

    // A closed library is no library: the traffic does not keep it open.
    traffic->count(QStringLiteral("l-1"), 1, 1);
    // The traffic was given this library above. That the index goes with the test's own pointer
    // shows that the traffic holds it weakly.
    const std::weak_ptr<Index> weak = library.index;
    library.index.reset();
    EXPECT_TRUE(weak.expired());
    traffic->flush();
    EXPECT_EQ(traffic->pending(QStringLiteral("l-1")), (Count{0, 0}));
}

TEST_F(LinkTrafficTest, ARemovedRowTakesNothingAndTheOthersAreWritten) {
    addLink(QStringLiteral("l-1"));
    addLink(QStringLiteral("l-gone"));
    traffic->setIndex(library.index);
    traffic->count(QStringLiteral("l-gone"), 3, 30);
    traffic->count(QStringLiteral("l-1"), 1, 10);
    // Removed between the count and the flush, so the batch still names a link whose row is gone.
    // That is no failure: nothing is thrown or journaled, and the row is not created again.
    index().sources().removeSource(QStringLiteral("l-gone"));
    EXPECT_NO_THROW(traffic->flush());
    EXPECT_EQ(row(QStringLiteral("l-1")).requests, 1);
    EXPECT_FALSE(index().sources().source(QStringLiteral("l-gone")));
    EXPECT_EQ(index().db().scalar("SELECT COUNT(*) FROM links WHERE source_id='l-gone'"), 0);
    EXPECT_TRUE(journal.all().empty());
}

TEST_F(LinkTrafficTest, AFailedStatementIsJournaledOnceAndTheOtherLinksAreWritten) {
    for (const char* id : {"l-bad", "l-worse", "l-good"}) addLink(QString::fromLatin1(id));
    // A library that refuses the writes of two links.
    index().db().run(
        "CREATE TRIGGER refuse_traffic BEFORE UPDATE ON links WHEN OLD.source_id IN ('l-bad', 'l-worse') "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    traffic->setIndex(library.index);
    traffic->count(QStringLiteral("l-bad"), 1, 1);
    traffic->count(QStringLiteral("l-worse"), 1, 1);
    traffic->count(QStringLiteral("l-good"), 2, 20);
    EXPECT_NO_THROW(traffic->flush());
    const auto failed = journal.named(QStringLiteral("index.writeFailed"));
    // Two links failed but one event is written: a flush reports its failures once, not per link.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value(QStringLiteral("what")).toString(), QStringLiteral("linkTraffic"));
    EXPECT_GT(failed[0].value(QStringLiteral("code")).toLongLong(), 0);
    EXPECT_EQ(row(QStringLiteral("l-good")).requests, 2);
    EXPECT_EQ(row(QStringLiteral("l-bad")).requests, 0);
    // The failed batch is dropped, not tried again.
    EXPECT_EQ(traffic->pending(QStringLiteral("l-bad")), (Count{0, 0}));
}

TEST_F(LinkTrafficTest, ABatchCountsForTheDayItIsWritten) {
    addLink(QStringLiteral("l-1"));
    const QString today = dayKey(clock->wall());
    setDay(QStringLiteral("l-1"), today, 10, 100);
    // Running totals that differ from the day's sums, so that the checks below can tell the two
    // apart.
    index().db().run("UPDATE links SET requests=50, bytes=5000 WHERE source_id='l-1'");
    traffic->setIndex(library.index);
    traffic->count(QStringLiteral("l-1"), 1, 1);
    traffic->flush();
    EXPECT_EQ(row(QStringLiteral("l-1")).dayRequests, 11);
    // Counted before midnight, written after it: the new day's.
    traffic->count(QStringLiteral("l-1"), 2, 2);
    // The wall clock is now a second into the next day, while the 2 requests were counted the day
    // before.
    clock->advance(aDay / 2 + 1);
    traffic->flush();
    const SourceRow::Link after = row(QStringLiteral("l-1"));
    EXPECT_EQ(after.day, dayKey(clock->wall()));
    EXPECT_NE(after.day, today);
    // The day's sums start again from the batch, 2 and 2, rather than growing to 13 and 102. The
    // running totals go on across midnight: 50 + 1 + 2 = 53 and 5,000 + 1 + 2 = 5,003.
    EXPECT_EQ((Count{after.dayRequests, after.dayBytes}), (Count{2, 2}));
    EXPECT_EQ((Count{after.requests, after.bytes}), (Count{53, 5003}));
}

// --- today's counts and the ceiling ----------------------------------------------------

TEST_F(LinkTrafficTest, TheCeilingOfADay) {
    const double now = clock->wall();
    const QString today = dayKey(now);
    const QString yesterday = dayKey(now - aDay);
    struct Case {
        const char* what;
        QString storedDay;
        qint64 storedRequests;
        qint64 storedBytes;
        QString raisedDay;
        Count pending;
        Count counts;   // today's
        Count ceiling;
        bool at;
    };
    // A ceiling is reached when either sum equals it, and stored and pending counts are judged
    // together: 29,990 + 10 = 30,000 is at it, while 29,999 requests with 5,999,999,000 + 999
    // bytes is one short on both sides. A raise triples both limits, and only on the day it was
    // made.
    const Case cases[] = {
        {"yesterday's 29,000 no longer count", yesterday, 29'000, 0, {}, {}, {0, 0}, LinkTraffic::dailyCeiling, false},
        {"30,000 stored and pending", today, 29'990, 0, {}, {10, 0}, {30'000, 0}, LinkTraffic::dailyCeiling, true},
        {"29,999 and 5,999,999,999 bytes", today, 29'999, 5'999'999'000, {}, {0, 999}, {29'999, 5'999'999'999},
         LinkTraffic::dailyCeiling, false},
        {"6,000,000,000 bytes alone", today, 0, 6'000'000'000, {}, {}, {0, 6'000'000'000}, LinkTraffic::dailyCeiling,
         true},
        {"raised today: 90,000 and 18 GB", today, 30'000, 6'000'000'000, today, {}, {30'000, 6'000'000'000},
         LinkTraffic::raisedCeiling, false},
        {"raised today, 90,000 reached", today, 89'999, 0, today, {1, 0}, {90'000, 0}, LinkTraffic::raisedCeiling, true},
        {"raised today, 18 GB reached", today, 0, 18'000'000'000, today, {}, {0, 18'000'000'000},
         LinkTraffic::raisedCeiling, true},
        {"raised yesterday: the normal ones", today, 30'000, 0, yesterday, {}, {30'000, 0}, LinkTraffic::dailyCeiling,
         true},
    };
    traffic->setIndex(library.index);
    int n = 0;
    for (const Case& c : cases) {
        // A new link for each case, so that pending counts and journaled pauses do not carry over
        // from one case to the next.
        const QString id = QStringLiteral("l-%1").arg(++n);
        addLink(id);
        setDay(id, c.storedDay, c.storedRequests, c.storedBytes, c.raisedDay);
        // The library is set, so a count here schedules a flush, but the clock stands still and
        // the counts remain pending while today() is asked.
        traffic->count(id, c.pending.requests, c.pending.bytes);
        const LinkTraffic::Today got = traffic->today(id, now);
        EXPECT_EQ(got.counts, c.counts) << c.what;
        EXPECT_EQ(got.ceiling, c.ceiling) << c.what;
        EXPECT_EQ(got.raised, c.ceiling == LinkTraffic::raisedCeiling) << c.what;
        EXPECT_EQ(traffic->atCeiling(id, now), c.at) << c.what;
    }

    // After a flush, yesterday's link holds today's batch.
    traffic->count(QStringLiteral("l-1"), 7, 70);
    traffic->flush();
    const SourceRow::Link first = row(QStringLiteral("l-1"));
    EXPECT_EQ(first.day, today);
    EXPECT_EQ((Count{first.dayRequests, first.dayBytes}), (Count{7, 70}));
    EXPECT_EQ(traffic->today(QStringLiteral("l-1"), now).counts, (Count{7, 70}));
}

TEST_F(LinkTrafficTest, WithoutALibraryOrRowThePendingCountsJudge) {
    traffic->count(QStringLiteral("l-1"), 30'000, 0);
    EXPECT_EQ(traffic->today(QStringLiteral("l-1"), clock->wall()),
              (LinkTraffic::Today{{30'000, 0}, LinkTraffic::dailyCeiling, false}));
    // Now there is a library but no row for this link, so the pending counts alone still make up
    // the day.
    traffic->setIndex(library.index);
    EXPECT_EQ(traffic->today(QStringLiteral("l-1"), clock->wall()).counts, (Count{30'000, 0})) << "no row";
}

TEST_F(LinkTrafficTest, APauseIsJournaledOncePerLinkAndDay) {
    addLink(QStringLiteral("l-1"), QStringLiteral("1234abcd"));
    traffic->setIndex(library.index);
    const double now = clock->wall();
    setDay(QStringLiteral("l-1"), dayKey(now), 30'000, 7'654'321);
    const auto paused = [&] { return journal.named(QStringLiteral("link.paused")); };
    // Each call answers true, but only the first one journals the pause. The event's megabytes are
    // whole: 7,654,321 bytes are shown as 7.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(traffic->atCeiling(QStringLiteral("l-1"), now));
    ASSERT_EQ(paused().size(), 1u);
    EXPECT_EQ(paused()[0], (QVariantMap{{QStringLiteral("link"), QStringLiteral("1234abcd")},
                                        {QStringLiteral("requests"), qint64(30'000)},
                                        {QStringLiteral("mb"), qint64(7)},
                                        {QStringLiteral("raised"), false}}));

    // Past midnight, at the ceiling again: journaled again.
    clock->advance(aDay / 2 + 1);
    const double tomorrow = clock->wall();
    // 95,000 requests are above even the raised ceiling of 90,000, so the link is paused on a day
    // it was raised.
    setDay(QStringLiteral("l-1"), dayKey(tomorrow), 95'000, 0, dayKey(tomorrow));
    EXPECT_TRUE(traffic->atCeiling(QStringLiteral("l-1"), tomorrow));
    EXPECT_TRUE(traffic->atCeiling(QStringLiteral("l-1"), tomorrow));
    ASSERT_EQ(paused().size(), 2u);
    EXPECT_EQ(paused()[1].value(QStringLiteral("raised")), QVariant(true));

    // The ceiling raised again the same day: the pause is said again.
    traffic->forgetSaid(QStringLiteral("l-1"));
    EXPECT_TRUE(traffic->atCeiling(QStringLiteral("l-1"), tomorrow));
    EXPECT_EQ(paused().size(), 3u);

    // A link without a row has no hash.
    traffic->count(QStringLiteral("l-none"), 30'000, 0);
    EXPECT_TRUE(traffic->atCeiling(QStringLiteral("l-none"), tomorrow));
    ASSERT_EQ(paused().size(), 4u);
    EXPECT_EQ(paused()[3].value(QStringLiteral("link")), QVariant(QString()));
}

TEST_F(LinkTrafficTest, ForgettingALinkDropsItsCountsAndItsPause) {
    traffic->count(QStringLiteral("l-1"), 30'000, 0);
    traffic->count(QStringLiteral("l-2"), 1, 0);
    EXPECT_TRUE(traffic->atCeiling(QStringLiteral("l-1"), clock->wall()));
    // Drops the pending counts and the note of the journaled pause for this link alone. Counting
    // up to the ceiling again on the same day therefore gives a second event.
    traffic->forget(QStringLiteral("l-1"));
    EXPECT_EQ(traffic->pending(QStringLiteral("l-1")), (Count{0, 0}));
    EXPECT_EQ(traffic->pending(QStringLiteral("l-2")), (Count{1, 0}));
    traffic->count(QStringLiteral("l-1"), 30'000, 0);
    EXPECT_TRUE(traffic->atCeiling(QStringLiteral("l-1"), clock->wall()));
    EXPECT_EQ(journal.named(QStringLiteral("link.paused")).size(), 2u);
}

TEST_F(LinkTrafficTest, TheUnavailablePortIsNeverAtItsCeiling) {
    const auto none = unavailableLinkTraffic();
    // Far above even the raised ceiling in both requests and bytes, and still not at a ceiling.
    none->count(QStringLiteral("l-1"), 1'000'000, 1'000'000'000'000);
    EXPECT_FALSE(none->atCeiling(QStringLiteral("l-1"), clock->wall()));
}

TEST_F(LinkTrafficTest, AScheduledFlushHoldsTheTrafficWeakly) {
    addLink(QStringLiteral("l-1"));
    traffic->setIndex(library.index);
    traffic->count(QStringLiteral("l-1"), 1, 1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    const std::weak_ptr<LinkTraffic> weak = traffic;
    // The sleeping flush must not keep the traffic alive, so this drops the last owner. The count
    // it was to write is lost with it, and the row stays at 0.
    traffic.reset();
    EXPECT_TRUE(weak.expired());
    // Its going ends the wait.
    EXPECT_TRUE(test::eventually([&] { return clock->sleepers() == 0; }));
    EXPECT_EQ(row(QStringLiteral("l-1")).requests, 0);
}

// --- many threads (also run under ThreadSanitizer) ----------------------------------------

TEST(LinkTrafficThreads, TwelveCountersWhileFlushesRunStoreEveryCount) {
    test::FreshLibrary library;
    const auto clock = std::make_shared<sonark::FakeClock>(1000.0, localNoon());
    const auto traffic = std::make_shared<LinkTraffic>(LinkTraffic::Parts{clock, [](const QString&, const QVariantMap&) {}});
    std::atomic<int> changes{0};
    traffic->setChanged([&] { ++changes; });
    constexpr int links = 3;
    for (int i = 0; i < links; ++i) {
        SourceRow row;
        row.id = QStringLiteral("l-%1").arg(i);
        row.kind = SourceRow::Kind::dropboxLink;
        library.index->links().saveLink(row, QStringLiteral("h"), false, std::nullopt);
    }
    traffic->setIndex(library.index);

    constexpr int threads = 12;
    constexpr int counts = 5'000;
    std::atomic<bool> counting{true};
    // Direct flushes and scheduled ones (the clock moves on) beside the counters.
    std::thread flusher([&] {
        // Each turn moves the clock by a second, so about three turns bring a scheduled flush due
        // while direct ones run beside it.
        while (counting) {
            traffic->flush();
            clock->advance(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::thread> counters;
    for (int t = 0; t < threads; ++t)
        counters.emplace_back([&, t] {
            // Twelve threads over three links: four threads count on each link, so they compete
            // for the same entry as well as with the flushes.
            const QString id = QStringLiteral("l-%1").arg(t % links);
            for (int i = 0; i < counts; ++i) {
                traffic->count(id, 1, 10);
                if (i % 1'000 == 0) (void)traffic->today(id, clock->wall());
            }
        });
    for (std::thread& counter : counters) counter.join();
    // The order matters: the counters are joined first, then the flusher, and the last flush picks
    // up what was counted after the flusher's final turn.
    counting = false;
    flusher.join();
    traffic->flush();
    // A scheduled flush may still be writing what it took.
    qint64 stored = 0;
    // 12 threads × 5,000 counts = 60,000 requests over the three rows. A smaller sum after the
    // wait means that a count was lost between a flush taking its batch and a count adding to it;
    // a larger one, that a batch was written twice.
    ASSERT_TRUE(test::eventually([&] {
        stored = 0;
        for (int i = 0; i < links; ++i)
            stored += library.index->sources().source(QStringLiteral("l-%1").arg(i))->link->requests;
        return stored == qint64(threads) * counts;
    })) << stored;
    qint64 bytes = 0;
    for (int i = 0; i < links; ++i) bytes += library.index->sources().source(QStringLiteral("l-%1").arg(i))->link->bytes;
    EXPECT_EQ(bytes, qint64(threads) * counts * 10);
    EXPECT_GT(changes.load(), 0);
}

}  // namespace sonark::link_traffic_test
