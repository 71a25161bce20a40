// The player views' pure rules: ring geometry, poster faces, times, picture
// placement and the playback focus rule.
#include "screens/player/logic/PlayerLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonark::player {
namespace {

constexpr double playerNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PlayerLogic, TheRingFitsItsThumbnailAndNeverVanishes) {
    EXPECT_EQ(ringDiameter(40, 30), 24);
    EXPECT_EQ(ringDiameter(84, 48), 42);
    EXPECT_EQ(ringDiameter(4, 4), 0);
    const struct {
        double fraction;
        double arc;
    } cases[] = {{0, 0.03}, {-1, 0.03}, {playerNaN, 0.03}, {0.02, 0.03}, {0.5, 0.5}, {1, 1}, {1.7, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ringArc(c.fraction), c.arc) << c.fraction;
    EXPECT_EQ(ringLabel(0.5), QStringLiteral("Fetching for the drop · 50 %"));
}

TEST(PlayerLogic, ThumbnailSymbolsFollowTheSource) {
    EXPECT_EQ(thumbnailSymbol(SourceRow::Kind::photos), QStringLiteral("photo"));
    EXPECT_EQ(thumbnailSymbol(SourceRow::Kind::dropbox), QStringLiteral("shippingbox"));
    EXPECT_EQ(thumbnailSymbol(SourceRow::Kind::dropboxLink), QStringLiteral("link"));
    EXPECT_EQ(thumbnailSymbol(SourceRow::Kind::videoFolder), QStringLiteral("film"));
}

TEST(PlayerLogic, PosterFaces) {
    const QString idle = QStringLiteral("In Dropbox · Space plays it, fetching only what plays");
    const QString starting = QStringLiteral("Starting from Dropbox…");
    EXPECT_EQ(posterFace(false, false), (PosterFace{true, false, idle, 0.8}));
    EXPECT_EQ(posterFace(true, false), (PosterFace{false, true, starting, 0.8}));
    EXPECT_EQ(posterFace(false, true), (PosterFace{false, false, std::nullopt, 0.95}));
    EXPECT_EQ(posterFace(true, true), (PosterFace{false, false, std::nullopt, 0.95}));
}

TEST(PlayerLogic, TimesAndScrubber) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {9.99, "0:09"}, {75, "1:15"}, {3599, "59:59"}, {3600, "1:00:00"},
                 {3725, "1:02:05"}, {-3, "0:00"}, {playerNaN, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(playerTimeText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    EXPECT_EQ(playerTimesText(12, playerNaN), QStringLiteral("0:12 / --:--"));
    EXPECT_EQ(playerTimesText(12, 60), QStringLiteral("0:12 / 1:00"));
    EXPECT_EQ(scrubberPosition(15, 60, 1000), 250);
    EXPECT_EQ(scrubberPosition(90, 60, 1000), 1000);
    EXPECT_EQ(scrubberPosition(5, playerNaN, 1000), 0);
    EXPECT_DOUBLE_EQ(scrubberTime(250, 60, 1000), 15);
    EXPECT_DOUBLE_EQ(scrubberTime(250, 0, 1000), 0);
}

TEST(PlayerLogic, PicturesAreLetterboxedOrFilled) {
    // 16:9 into 4:3: bars above and below.
    EXPECT_EQ(placePicture({160, 90}, {0, 0, 480, 360}, true), QRectF(0, 45, 480, 270));
    // 9:16 into 16:9: bars left and right.
    EXPECT_EQ(placePicture({90, 160}, {0, 0, 320, 180}, true), QRectF(109.375, 0, 101.25, 180));
    // Filling cuts the overflow instead.
    EXPECT_EQ(placePicture({160, 90}, {0, 0, 40, 30}, false), QRectF(-6.666666666666668, 0, 53.333333333333336, 30));
    EXPECT_EQ(placePicture({0, 0}, {0, 0, 40, 30}, true), QRectF(0, 0, 40, 30));
}

TEST(PlayerLogic, FocusPausesUnlessTheWindowOrItsSheetIsKey) {
    const struct {
        bool hasWindow, minimised, active, hasKey, ours, pauses;
    } cases[] = {
        {false, true, false, false, false, false},  // no window: nothing
        {true, false, true, true, true, false},     // ours, or one of its sheets
        {true, true, true, true, true, true},       // minimised
        {true, false, false, true, true, true},     // another program
        {true, false, true, false, false, true},    // no key window
        {true, false, true, true, false, true},     // another window of ours
    };
    for (const auto& c : cases)
        EXPECT_EQ(focusPauses(c.hasWindow, c.minimised, c.active, c.hasKey, c.ours), c.pauses)
            << c.hasWindow << c.minimised << c.active << c.hasKey << c.ours;
}

}  // namespace
}  // namespace sonark::player
