#include "ScanTestKit.h"

#include "scan/LevelMeter.h"
#include "scan/LiveLevels.h"
#include "support/QtPrint.h"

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
    EXPECT_EQ(levels->current(), (LiveLevels::Column{0, 0, clock->wall(), 0}));
    EXPECT_EQ(meter.values(), QList<float>({0.0f}));
}

TEST_F(LevelsTest, AMeterKeepsTheLoudestLevelOfEachStretchAndItsLast32) {
    LevelMeter meter(true, levels, clock);
    // Steps well clear of 0.02 s: wall-clock seconds near 1.7e9 carry rounding.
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
    EXPECT_EQ(meter.last(), clock->wall());
}

TEST_F(LevelsTest, TheRingClosesOneColumnPerCallAndKeepsTheLast240) {
    const double t0 = clock->wall();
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
