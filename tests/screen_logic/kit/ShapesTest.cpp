/*
 * Checks the geometry of waveform bars, the content of the confidence pill and the palette's
 * colours. Bar values first become fractions of the height, which waveformBarRects then places as
 * a centred row. The pill takes its colours from the palette by tier, so the palette tests also
 * guard what the pill shows.
 */
#include "screens/kit/logic/Shapes.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>

namespace sonark::kit {
namespace {

constexpr double shapesTolerance = 1e-6;

// With enough spread, the lowest value maps to 0.18 and the highest to 1, the others in
// proportion: 0.5 between 0 and 1 gives 0.18 + 0.5 * 0.82 = 0.59. A spread of 0.04 is too small,
// so nearly flat sound is not blown up into peaks, and equal values never divide by a zero range.
TEST(WaveformBarsTest, HeightsAreStretchedOnlyWhenTheValuesSpreadEnough) {
    struct Case {
        const char* what;
        std::vector<float> bars;
        std::vector<double> fractions;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"all equal: taken raw", {0.5f, 0.5f, 0.5f}, {0.5, 0.5, 0.5}},
        {"range 0.04: taken raw", {0.2f, 0.24f}, {0.2, 0.24}},
        {"range 0.1: lowest 18 %, highest 100 %", {0.2f, 0.3f}, {0.18, 1.0}},
        {"the middle lands in between", {0.0f, 0.5f, 1.0f}, {0.18, 0.59, 1.0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = waveformFractions(c.bars);
        ASSERT_EQ(got.size(), c.fractions.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.fractions[i], 1e-4) << c.what << " bar " << i;
    }
}

TEST(WaveformBarsTest, EmptyDrawsNothingAndFlatBarsKeepTwoPixels) {
    EXPECT_TRUE(waveformBarRects({}, QSizeF(64, 20)).isEmpty());
    EXPECT_TRUE(waveformBarRects({}, QSizeF(0, 0)).isEmpty());
    // Equal values are raw heights, never below 2.
    const QList<QRectF> flat = waveformBarRects({0.5f, 0.5f, 0.5f}, QSizeF(30, 40));
    ASSERT_EQ(flat.size(), 3);
    EXPECT_NEAR(flat[0].height(), 20, shapesTolerance);
    // The raw heights would be 0.4 and 0.8, so both are raised to 2.
    const QList<QRectF> quiet = waveformBarRects({0.01f, 0.02f}, QSizeF(30, 40));
    ASSERT_EQ(quiet.size(), 2);
    EXPECT_NEAR(quiet[0].height(), 2, shapesTolerance);
    EXPECT_NEAR(quiet[1].height(), 2, shapesTolerance);
    for (const QRectF& bar : flat) EXPECT_NEAR(bar.center().y(), 20, shapesTolerance);
}

// The minimum sizes make the row 64 + 63 * 0.5 = 95.5 wide in 64 pixels. It stays centred, so
// 15.75 stick out on each side.
TEST(WaveformBarsTest, SixtyFourBarsInSixtyFourPixelsOverhangBothSidesEqually) {
    std::vector<float> bars(64);
    // Dividing by 63 makes the last bar exactly 1, the full height.
    for (std::size_t i = 0; i < bars.size(); ++i) bars[i] = float(i) / 63.0f;
    const QList<QRectF> rects = waveformBarRects(bars, QSizeF(64, 30));
    ASSERT_EQ(rects.size(), 64);
    // Slot 1: bars 1 wide (the minimum) and 0.5 apart (the minimum).
    EXPECT_NEAR(rects[0].width(), 1, shapesTolerance);
    EXPECT_NEAR(rects[1].left() - rects[0].right(), 0.5, shapesTolerance);
    const double row = rects.last().right() - rects.first().left();
    EXPECT_NEAR(row, 64 + 63 * 0.5, shapesTolerance);
    EXPECT_NEAR(-rects.first().left(), rects.last().right() - 64, shapesTolerance);
    EXPECT_NEAR(rects.first().height(), 30 * 0.18, shapesTolerance);
    EXPECT_NEAR(rects.last().height(), 30, shapesTolerance);
}

// Two slots of 50 give bars of 35 and a gap of 15. The row is 35 + 15 + 35 = 85 wide, which leaves
// 7.5 on either side.
TEST(WaveformBarsTest, WideSlotsUseSeventyAndThirtyPercent) {
    const QList<QRectF> rects = waveformBarRects({0.0f, 1.0f}, QSizeF(100, 10));
    ASSERT_EQ(rects.size(), 2);
    EXPECT_NEAR(rects[0].width(), 35, shapesTolerance);
    EXPECT_NEAR(rects[1].left() - rects[0].right(), 15, shapesTolerance);
    EXPECT_NEAR(rects[0].left(), 7.5, shapesTolerance);
}

// Seconds are 12 for the first window and 6 for each further one: 400 windows give 12 + 399 * 6 =
// 2,406. Zero and negative counts are treated as one window, but a missing count leaves the
// seconds out of both texts. The locale is fixed because the thousands separator depends on it.
TEST(ConfidencePillTest, SecondsHeardNameAndColoursByTier) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        Confidence tier;
        std::optional<qint64> windows;
        QString name;
        std::optional<QString> seconds;
        QString accessible;
    };
    const Case cases[] = {
        {Confidence::strong, 0, "Strong", "12 s", "Strong, heard for about 12 seconds"},
        {Confidence::strong, 1, "Strong", "12 s", "Strong, heard for about 12 seconds"},
        {Confidence::likely, 3, "Likely", "24 s", "Likely, heard for about 24 seconds"},
        {Confidence::confirmed, 400, "Confirmed", "2,406 s", "Confirmed, heard for about 2,406 seconds"},
        {Confidence::maybe, std::nullopt, "Maybe", std::nullopt, "Maybe"},
        {Confidence::likely, -5, "Likely", "12 s", "Likely, heard for about 12 seconds"},
    };
    for (const Case& c : cases) {
        const ConfidencePillContent pill = confidencePill(c.tier, c.windows);
        EXPECT_EQ(pill.name, c.name);
        EXPECT_EQ(pill.seconds, c.seconds) << c.name.toStdString();
        EXPECT_EQ(pill.accessibleName, c.accessible);
        EXPECT_EQ(pill.fill, Palette::tierFill(c.tier));
        EXPECT_EQ(pill.text, Palette::tierText(c.tier));
    }
    // The name has a colour of its own: for maybe it is inkMuted, while the pill's fill is
    // inkFaint.
    EXPECT_EQ(confidencePill(Confidence::maybe, 2).nameColour, Palette::inkMuted);
    EXPECT_EQ(confidencePill(Confidence::likely, 2).nameColour, Palette::warnInk);
}

TEST(PaletteTest, TiersHairlineAndFixedColours) {
    // Comparing addresses checks that both names refer to one colour object, which is stricter
    // than equal values.
    EXPECT_EQ(&Palette::maybe, &Palette::inkFaint);
    EXPECT_EQ(&Palette::tierFill(Confidence::confirmed), &Palette::good);
    EXPECT_EQ(&Palette::tierFill(Confidence::strong), &Palette::good);
    EXPECT_EQ(&Palette::tierText(Confidence::likely), &Palette::warnInk);
    EXPECT_EQ(&Palette::tierFill(Confidence::maybe), &Palette::inkFaint);
    // Light hairline: the ink at 10 %; dark: opaque.
    EXPECT_EQ(Palette::hairline.in(Look::light), (Rgba{0x1A, 0x15, 0x23, 26}));
    EXPECT_EQ(Palette::hairline.in(Look::dark), (Rgba{0x2F, 0x27, 0x40, 255}));
    // These two must not change between the light and dark looks.
    EXPECT_EQ(Palette::brand.light, Palette::brand.dark);
    EXPECT_EQ(Palette::onGood.light, Palette::onGood.dark);
    EXPECT_EQ(Palette::canvas.in(Look::dark), rgb(0x131019));
    EXPECT_EQ(Palette::canvas.in(Look::system), rgb(0xF6F3FB));
}

}  // namespace
}  // namespace sonark::kit
