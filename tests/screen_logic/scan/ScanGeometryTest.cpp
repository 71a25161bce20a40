/*
 * Checks the scan screen's geometry as plain numbers, without painting anything. Columns of sound
 * levels and piece counts, each with a time, go into strip::frame, which returns a divider and
 * bars with a rectangle, colour and opacity. Separate functions lay out the block bar, level
 * meter, piece dots and cloud fill. The tests cover placement and scaling, and also the limits:
 * empty, oversized, negative and NaN input.
 */
#include "screens/scan/logic/ScanGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace sonark {
namespace scan_geometry_test {

using namespace scangeometry;
using Column = LiveLevels::Column;

constexpr double stripW = 960;
constexpr double stripH = 96;
constexpr double y0 = 0.62 * stripH;
constexpr double above = y0 - 4;
constexpr double below = stripH - y0 - 4;
constexpr double now = 5000;

// Takes an age in seconds and stores a time, now - age. A negative age therefore makes a column
// from the future.
Column columnAt(double age, float local, float remote = 0, float pieces = 0) {
    return Column{local, remote, now - age, pieces};
}

TEST(LiveStripFrame, AnEmptyRingDrawsOnlyTheDivider) {
    const auto frame = strip::frame({Column{}}, 0, stripW, stripH);
    EXPECT_TRUE(frame.bars.isEmpty());
    // The line is 1 high and centred on y0, so it starts half a unit above it.
    EXPECT_EQ(frame.divider.rect, QRectF(0, y0 - 0.5, stripW, 1));
    EXPECT_TRUE(strip::frame({}, now, stripW, stripH).bars.isEmpty());
}

TEST(LiveStripFrame, BarHeightsAcrossTheRange) {
    struct Case {
        const char* what;
        float level;
        double height;
    };
    // The scale is in decibels: 0.125893 is -18 dB and draws half height, 27.76, so the range
    // spans 36 dB. A level of 0.001 is -60 dB, below that range, but still gets the least height
    // of 1.5.
    const std::vector<Case> cases = {
        {"full scale", 1.0f, above},
        {"above full scale", 3.0f, above},
        {"half the range: -18 dB", 0.125893f, above * 0.5},
        {"below the range", 0.001f, 1.5},
        {"a NaN level", std::numeric_limits<float>::quiet_NaN(), 0},  // not above the floor: no bar
    };
    for (const Case& c : cases) {
        const auto frame = strip::frame({columnAt(0, c.level)}, now, stripW, stripH);
        // Zero stands for "no bar at all"; the loop must move on, as there is no bars[0] to read.
        if (c.height == 0) {
            EXPECT_TRUE(frame.bars.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(frame.bars.size(), 1) << c.what;
        EXPECT_NEAR(frame.bars[0].rect.height(), c.height, 0.01) << c.what;
        EXPECT_NEAR(frame.bars[0].rect.bottom(), y0 - 1, 1e-9) << c.what << ": bars rise from just above the divider";
    }
}

TEST(LiveStripFrame, PlacesFadesAndOrdersColumns) {
    const double slot = stripW / 240;
    // Three columns give four bars because the middle one has both a local and a remote level.
    // Opacity falls from 1 to 0.3 over 12 seconds, so at 6 it is 0.3 + 0.7 × 0.5 = 0.65.
    const auto frame = strip::frame({columnAt(0, 0.5f), columnAt(6, 0.9f, 0.2f), columnAt(12, 0.1f)}, now, stripW, stripH);
    ASSERT_EQ(frame.bars.size(), 4);
    // The newest at the right edge, opaque; halfway at 6 s; faded at 12 s.
    EXPECT_NEAR(frame.bars[0].rect.center().x(), stripW, 1e-9);
    EXPECT_NEAR(frame.bars[0].opacity, 1.0, 1e-9);
    EXPECT_NEAR(frame.bars[0].rect.width(), 0.62 * slot, 1e-9);
    EXPECT_NEAR(frame.bars[1].rect.center().x(), stripW / 2, 1e-9);
    EXPECT_NEAR(frame.bars[1].opacity, 0.65, 1e-9);
    // The louder (local) first, the quieter (remote) drawn over it.
    EXPECT_EQ(frame.bars[1].colour, Palette::brand);
    EXPECT_EQ(frame.bars[2].colour, Palette::warn);
    EXPECT_NEAR(frame.bars[3].opacity, 0.3, 1e-9);
}

TEST(LiveStripFrame, AgesOutsideTheWindowAreSkipped) {
    struct Case {
        double age;
        bool drawn;
    };
    // Columns slightly ahead of now are still drawn, which allows for small clock differences; the
    // limit lies between 0.04 and 0.06 seconds. The old end includes exactly 12.
    for (const Case& c : std::vector<Case>{{-0.06, false}, {-0.04, true}, {0, true}, {12, true}, {12.01, false}}) {
        const auto frame = strip::frame({columnAt(c.age, 0.5f)}, now, stripW, stripH);
        EXPECT_EQ(frame.bars.size(), c.drawn ? 1 : 0) << c.age;
    }
}

TEST(LiveStripFrame, PiecesHangBelowOnTheirOwnScale) {
    // Largest pieces 2, below the scale's least of 4: 2 pieces draw half the height below.
    auto frame = strip::frame({columnAt(1, 0.0004f, 0.0005f, 2)}, now, stripW, stripH);
    ASSERT_EQ(frame.bars.size(), 1) << "quiet levels draw no sound bar";
    EXPECT_NEAR(frame.bars[0].rect.height(), below / 2, 1e-9);
    EXPECT_NEAR(frame.bars[0].rect.top(), y0 + 1, 1e-9);
    // Pieces fade with age like the sound bars, then are dimmed by a further 0.7.
    EXPECT_NEAR(frame.bars[0].opacity, 0.7 * (0.3 + 0.7 * (1 - 1.0 / 12)), 1e-9);
    // With 10 the largest, 1 piece is a tenth (and never below 1.5).
    frame = strip::frame({columnAt(1, 0, 0, 10), columnAt(0.5, 0, 0, 1)}, now, stripW, stripH);
    ASSERT_EQ(frame.bars.size(), 2);
    EXPECT_NEAR(frame.bars[0].rect.height(), below, 1e-9);
    EXPECT_NEAR(frame.bars[1].rect.height(), below / 10, 1e-9);
}

TEST(LiveStripFrame, NowMovesOnlyWhileTheStripMoves) {
    const QList<Column> columns = {columnAt(3, 0.1f), columnAt(1, 0.1f)};
    EXPECT_EQ(strip::now(columns, true, 9999), 9999);
    // When the strip stands still, time stops at the newest column, here 1 second old, so the
    // passed-in 9999 is ignored and the picture does not age.
    EXPECT_EQ(strip::now(columns, false, 9999), now - 1);
    EXPECT_EQ(strip::now({}, false, 9999), 0);
    struct Case {
        bool running, motion, visible, moves;
    };
    // Running, motion and visibility must all hold; each later case switches off one of them.
    for (const Case& c : std::vector<Case>{{true, true, true, true},
                                            {false, true, true, false},
                                            {true, false, true, false},
                                            {true, true, false, false}})
        EXPECT_EQ(strip::moves(c.running, c.motion, c.visible), c.moves);
}

TEST(PaintedParts, BlockBarFillsWholeBlocksOnly) {
    struct Case {
        double fraction;
        int filled;
    };
    // Rounds down, so 0.999 × 40 = 39.96 fills 39 blocks and the bar looks full only when the work
    // is done. Values outside 0 to 1 are limited, and NaN fills none.
    for (const Case& c : std::vector<Case>{{0, 0}, {0.999, 39}, {1, 40}, {1.5, 40}, {-1, 0},
                                            {std::numeric_limits<double>::quiet_NaN(), 0}})
        EXPECT_EQ(blockBar(c.fraction, 40, 400, 8).filled, c.filled) << c.fraction;
    // A width of 398 fits 40 blocks of 8 with 39 gaps of 2, so the last one starts at 390 and ends
    // exactly at the edge.
    const auto bar = blockBar(0.5, 40, 398, 8);
    ASSERT_EQ(bar.segments.size(), 40);
    EXPECT_EQ(bar.segments[0], QRectF(0, 0, 8, 8));
    EXPECT_EQ(bar.segments[39], QRectF(390, 0, 8, 8));
    // Too narrow: each block keeps a width of 1.
    EXPECT_EQ(blockBar(0.5, 40, 20, 8).segments[1].width(), 1);
}

TEST(PaintedParts, MeterDrawsTheLastLevelsRightAligned) {
    // The width of 320 has 32 places, 10 apart. Five levels take the last five, 27 to 31, so the
    // first starts at 270.
    const auto bars = meterBars({0.f, 1.f, 0.5f, 0.01f, 0.001f}, 320, 22);
    ASSERT_EQ(bars.size(), 5);
    EXPECT_EQ(bars[0].left(), 27 * 10.0);
    EXPECT_EQ(bars[0].height(), 1) << "silence keeps a 1-point line";
    EXPECT_EQ(bars[1].height(), 22);
    EXPECT_EQ(bars[1].width(), 6);
    EXPECT_EQ(bars[4].left(), 31 * 10.0);
    EXPECT_TRUE(meterBars({}, 320, 22).isEmpty());
    // Of 40 levels the first 8 are dropped. The single silent one at index 8 must come out first,
    // which shows that the newest are kept.
    QList<float> many(40, 1.f);
    many[8] = 0;  // the first of the last 32
    const auto kept = meterBars(many, 320, 22);
    ASSERT_EQ(kept.size(), 32);
    EXPECT_EQ(kept[0].height(), 1);
}

TEST(PaintedParts, PieceDots) {
    // Before anything is planned one unfilled dot stands in, with a spinner.
    auto dots = pieceDots(0, 0, 200, 48);
    EXPECT_EQ(dots.dots.size(), 1);
    EXPECT_EQ(dots.filled, 0);
    EXPECT_TRUE(dots.spinner);

    // Dots stop at 120, so progress is scaled: 250 of 500 fills 60.
    dots = pieceDots(250, 500, 200, 48);
    EXPECT_EQ(dots.dots.size(), 120);
    EXPECT_EQ(dots.filled, 60);
    EXPECT_FALSE(dots.spinner);
    const double cell = 8;  // min(48 / 6 rows, 200 / 20)
    // Dots run in rows of 20: number 119 is in the sixth row, and number 21 is second in the
    // second row.
    EXPECT_NEAR(dots.dots[119].center().y(), 5 * cell + cell / 2, 1e-9);
    EXPECT_NEAR(dots.dots[21].center().x(), cell + cell / 2, 1e-9);
    EXPECT_NEAR(dots.dots[0].width(), 2 * 0.32 * cell, 1e-9);

    EXPECT_EQ(pieceDots(1, 1, 200, 48).filled, 1);
    EXPECT_EQ(pieceDots(9, 3, 200, 48).filled, 3) << "more done than planned fills them all, no more";
}

TEST(PaintedParts, CloudFillKeepsAVisibleStart) {
    // No progress and unknown progress both give a width of 4, and a fraction above 1 stops at the
    // full width.
    EXPECT_EQ(cloudFillWidth(0, 200), 4);
    EXPECT_EQ(cloudFillWidth(std::nullopt, 200), 4);
    EXPECT_EQ(cloudFillWidth(0.5, 200), 100);
    EXPECT_EQ(cloudFillWidth(2, 200), 200);
}

}  // namespace scan_geometry_test
}  // namespace sonark
