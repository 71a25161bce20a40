/*
 * Checks that a list of levels is reduced to a given number of bars, each the maximum of its
 * stretch.
 */
#include "results/PeakBars.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(PeakBars, EachBarIsTheLoudestOfItsStretch) {
    QList<float> levels(64, 0.1f);
    levels[37] = 0.9f;  // one window's spike
    const QList<float> bars = peakBars(levels, 14);
    ASSERT_EQ(bars.size(), 14);
    // Bar 8 covers 64 × 8 / 14 = 36 up to 64 × 9 / 14 = 41.
    for (qsizetype i = 0; i < bars.size(); ++i) EXPECT_FLOAT_EQ(bars[i], i == 8 ? 0.9f : 0.1f) << i;

    // Two bars split three levels at 3 × 1 / 2 = 1, giving {0.2} and {0.5, 0.3}. Other counts
    // below 1 or from 3 up return the levels unchanged.
    const QList<float> few{0.2f, 0.5f, 0.3f};
    const struct {
        qsizetype count;
        QList<float> bars;
    } cases[] = {
        {0, few}, {-1, few}, {3, few}, {14, few}, {2, {0.2f, 0.5f}}, {1, {0.5f}},
    };
    for (const auto& c : cases) EXPECT_EQ(peakBars(few, c.count), c.bars) << c.count;
    EXPECT_TRUE(peakBars({}, 14).isEmpty());
}

}  // namespace
}  // namespace sonark
