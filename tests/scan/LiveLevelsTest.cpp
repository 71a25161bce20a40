#include "ScanTestKit.h"

#include "scan/LevelMeter.h"
#include "scan/LiveLevels.h"
#include "support/QtPrint.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace sonark;
using namespace sonark::testkit;

namespace {
class LevelsTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<LiveLevels> levels = std::make_shared<LiveLevels>();
};
}  // namespace

TEST_F(LevelsTest, TheFirstLevelDropsTheNeverOpenedColumnAndOpensOneNow) {
    LevelMeter meter(false, levels, clock);
    meter.add(0.0f);
    EXPECT_TRUE(levels->ring().isEmpty());
    EXPECT_EQ(levels->current(), (LiveLevels::Column{0, 0, clock->awake(), 0}));
    EXPECT_EQ(meter.values(), QList<float>({0.0f}));
}

TEST_F(LevelsTest, AMeterKeepsTheLoudestLevelOfEachStretchAndItsLast32) {
    LevelMeter meter(true, levels, clock);
    // Steps well clear of 0.02 s: seconds in floating point carry rounding.
    meter.add(0.2f);
    clock->advance(0.01);
    meter.add(0.5f);
    clock->advance(0.015);
    meter.add(0.1f);  // 0.025 s after the entry began: a new entry
    EXPECT_EQ(meter.values(), QList<float>({0.5f, 0.1f}));
    EXPECT_EQ(levels->current().local, 0);
    EXPECT_EQ(levels->current().remote, 0.5f);
    for (int i = 0; i < 31; ++i) {
        clock->advance(0.025);
        meter.add(float(i));
    }
    ASSERT_EQ(meter.values().size(), LevelMeter::keep);
    EXPECT_EQ(meter.values().front(), 0.1f);
    EXPECT_EQ(meter.last(), clock->awake());
}

TEST_F(LevelsTest, TheRingClosesOneColumnPerCallAndKeepsTheLast240) {
    const double t0 = clock->awake();
    levels->countPiece(t0);
    levels->countPiece(t0 + 0.01);
    levels->countPiece(t0 + 10);  // a quiet stretch makes no empty columns
    ASSERT_EQ(levels->ring().size(), 1);
    EXPECT_EQ(levels->ring().front(), (LiveLevels::Column{0, 0, t0, 2}));
    for (int i = 1; i <= 240; ++i) levels->noteLevel(t0 + 10 + i * 0.06, 0.1f, false);
    EXPECT_EQ(levels->ring().size(), LiveLevels::ringSize);
    EXPECT_EQ(levels->ring().front().at, t0 + 10);
    EXPECT_EQ(levels->ring().front().pieces, 1);
    levels->reset();
    EXPECT_TRUE(levels->ring().isEmpty());
    EXPECT_EQ(levels->current(), LiveLevels::Column{});
}

TEST_F(LevelsTest, AWallClockSetBackKeepsTheColumnsInOrder) {
    LevelMeter meter(false, levels, clock);
    meter.add(0.1f);
    clock->advance(0.06);
    meter.add(0.2f);
    clock->setWall(clock->wall() - 3600);  // the calendar set back an hour
    clock->advance(0.06);
    meter.add(0.3f);
    clock->advance(0.06);
    meter.add(0.4f);
    const QList<LiveLevels::Column> columns = levels->snapshot();
    ASSERT_EQ(columns.size(), 4);
    for (qsizetype i = 1; i < columns.size(); ++i) EXPECT_GT(columns[i].at, columns[i - 1].at) << i;
    EXPECT_EQ(columns.back().at, clock->awake());
    EXPECT_EQ(columns.back().local, 0.4f);
    // The meter kept a new entry for each step, none merged into an "older" one.
    EXPECT_EQ(meter.values(), QList<float>({0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST_F(LevelsTest, ASnapshotIsTheRingAndTheOpenColumnTakenTogether) {
    EXPECT_EQ(levels->snapshot(), QList<LiveLevels::Column>({LiveLevels::Column{}}));
    const double t0 = clock->awake();
    levels->noteLevel(t0, 0.5f, false);
    levels->noteLevel(t0 + 0.06, 0.25f, true);
    levels->countPiece(t0 + 0.07);
    EXPECT_EQ(levels->snapshot(), QList<LiveLevels::Column>({{0.5f, 0, t0, 0}, {0, 0.25f, t0 + 0.06, 1}}));
}

// Eight reading threads write while the screen takes snapshots: every
// snapshot's columns are distinct and in time order (a column read twice, or
// missing between the ring and the open column, breaks the order or the
// count), and the ring never holds more than its size.
TEST_F(LevelsTest, SnapshotsStayWholeUnderEightWriters) {
    std::atomic<bool> stop{false};
    std::atomic<double> now{clock->awake()};
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([&, w] {
            int n = 0;
            while (!stop.load()) {
                // Each writer moves a shared "now" on, so columns close often.
                const double t = now.fetch_add(0.01) + 0.01;
                if (w % 4 == 3) levels->countPiece(t);
                else levels->noteLevel(t, float(n % 10) / 10, w % 2 == 0);
                ++n;
            }
        });
    }
    int checked = 0;
    bool whole = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until && whole) {
        const QList<LiveLevels::Column> columns = levels->snapshot();
        whole = !columns.isEmpty() && columns.size() <= LiveLevels::ringSize + 1;
        for (qsizetype i = 1; whole && i < columns.size(); ++i) whole = columns[i].at > columns[i - 1].at;
        ++checked;
    }
    stop = true;
    for (std::thread& t : writers) t.join();
    EXPECT_TRUE(whole) << "after " << checked << " snapshots";
    EXPECT_GT(checked, 10);
}
