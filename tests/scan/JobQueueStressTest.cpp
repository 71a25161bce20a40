#include "ScanTestKit.h"

#include <QHash>

#include <atomic>
#include <future>
#include <mutex>
#include <random>
#include <thread>

using namespace sonark;
using namespace sonark::scantest;
using namespace sonark::testkit;

namespace {

// What happened to every entry put into the queue. Each entry carries its own
// token (in `passing`), so a job queued again is a new entry.
class Ledger {
public:
    qint64 newToken() { return next_++; }
    void queued(const std::vector<ScanJob>& jobs) {
        std::lock_guard guard(lock_);
        for (const ScanJob& j : jobs) queued_.insert(j.passing);
    }
    void handedOut(const ScanJob& j) {
        std::lock_guard guard(lock_);
        handed_[j.passing] += 1;
    }
    void removed(const std::vector<ScanJob>& jobs) {
        std::lock_guard guard(lock_);
        for (const ScanJob& j : jobs) removed_[j.passing] += 1;
    }
    // Every entry that entered went out or was taken out exactly once; no
    // entry that was refused ever went out.
    void check() const {
        std::lock_guard guard(lock_);
        for (qint64 t = 0; t < next_; ++t) {
            const int times = handed_.value(t) + removed_.value(t);
            EXPECT_EQ(times, queued_.contains(t) ? 1 : 0) << "entry " << t;
        }
        // The run must have handed work out at all; how much depends on how
        // the removals race the lanes, which a loaded machine changes (475 of
        // some 1,500 entries once).
        EXPECT_GT(handed_.size(), 100);
    }

private:
    std::atomic<qint64> next_{0};
    mutable std::mutex lock_;
    QSet<qint64> queued_;
    QHash<qint64, int> handed_;
    QHash<qint64, int> removed_;
};

// Time runs on in small steps until told to stop, so delays and source holds
// come due while lanes sleep on the fake clock.
class TimeRunner {
public:
    explicit TimeRunner(std::shared_ptr<FakeClock> clock)
        : thread_([clock](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  clock->advance(0.05);
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}

private:
    std::jthread thread_;
};

std::vector<std::future<void>> startLanes(JobQueue& q, Ledger& ledger, int count, unsigned seed) {
    std::vector<std::future<void>> lanes;
    for (int i = 0; i < count; ++i) {
        lanes.push_back(std::async(std::launch::async, [&q, &ledger, seed, i] {
            std::mt19937 random(seed + unsigned(i));
            while (auto j = q.next()) {
                ledger.handedOut(*j);
                // Some reads fail and are tried again, before done() as a lane must.
                if (j->retries < 2 && random() % 5 == 0) {
                    ScanJob again = *j;
                    again.retries += 1;
                    again.passing = ledger.newToken();
                    ledger.queued({again});
                    if (random() % 2)
                        q.delay(again, double(random() % 30) / 100);
                    else
                        q.addLater(again);
                }
                q.done();
            }
        }));
    }
    return lanes;
}

}  // namespace

TEST(JobQueueStress, NoEntryGoesOutTwiceAndEveryLaneEndsOnceHoldsAndJobsInHandReachZero) {
    auto clock = std::make_shared<FakeClock>();
    JobQueue q(clock);
    Ledger ledger;
    constexpr int producers = 3;
    q.hold(producers);
    auto lanes = startLanes(q, ledger, 10, 7);
    std::vector<std::future<void>> others;
    {
        TimeRunner time(clock);
        for (int p = 0; p < producers; ++p) {
            others.push_back(std::async(std::launch::async, [&, p] {
                std::mt19937 random(100 + unsigned(p));
                const auto source = [&] { return QStringLiteral("s%1").arg(random() % 5); };
                const auto video = [&] { return QStringLiteral("v%1").arg(random() % 600); };
                const auto fresh = [&] {
                    ScanJob j = job(video(), source());
                    j.passing = ledger.newToken();
                    return j;
                };
                for (int step = 0; step < 400; ++step) {
                    switch (random() % 8) {
                    case 0:
                    case 1:
                    case 2: {
                        std::vector<ScanJob> batch;
                        for (unsigned n = 1 + random() % 5; n > 0; --n) batch.push_back(fresh());
                        // Recorded before the lanes can take them; the refused ones are not.
                        ledger.queued(batch);
                        const auto added = q.add(batch);
                        std::vector<ScanJob> refused;
                        for (const ScanJob& j : batch)
                            if (std::none_of(added.begin(), added.end(),
                                             [&](const ScanJob& a) { return a.passing == j.passing; }))
                                refused.push_back(j);
                        ledger.removed(refused);  // balances their "queued" mark
                        break;
                    }
                    case 3: {
                        ScanJob j = fresh();
                        ledger.queued({j});
                        q.delay(j, double(random() % 40) / 100);
                        break;
                    }
                    case 4:
                        if (random() % 3)
                            q.holdSource(source(), clock->wall() + double(random() % 40) / 100);
                        else
                            q.holdSource(source(), std::nullopt);
                        break;
                    case 5: ledger.removed(q.removeSource(source())); break;
                    case 6: ledger.removed(q.removeVideos({video(), video(), video()})); break;
                    case 7: ledger.removed(q.removeQueued({video(), video(), video()})); break;
                    }
                    if (step % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                q.releaseHold();
            }));
        }
        others.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 30; ++i) {
                q.pause();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                q.resume();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }));
        for (auto& f : others) ASSERT_TRUE(finishes(f));
        for (auto& lane : lanes) ASSERT_TRUE(finishes(lane));
    }
    EXPECT_EQ(q.waitingTotal(), 0);
    EXPECT_EQ(q.inHand(), 0);
    EXPECT_EQ(q.holds(), 0);
    ledger.check();
}

TEST(JobQueueStress, StopEndsEveryLaneWhetherItWaitsOrSleeps) {
    auto clock = std::make_shared<FakeClock>();
    JobQueue q(clock);
    Ledger ledger;
    q.hold(1);
    q.holdSource("held", clock->wall() + 100);
    q.add({job("a", "held"), job("b", "held")});
    q.delay(job("c"), 100);
    auto lanes = startLanes(q, ledger, 10, 11);
    // All ten asleep on held and delayed work; pausing turns some of them into
    // waiters as their sleeps end.
    ASSERT_TRUE(clock->waitForSleepers(10));
    q.pause();
    clock->advance(0.5);
    q.stop();
    TimeRunner time(clock);
    for (auto& lane : lanes) ASSERT_TRUE(finishes(lane));
    EXPECT_EQ(q.waitingTotal(), 3);
}
