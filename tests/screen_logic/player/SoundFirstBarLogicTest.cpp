// The sound-first bar's geometry and words.
#include "screens/player/logic/SoundFirstBarLogic.h"

#include <gtest/gtest.h>

namespace sonark::player {
namespace {

TEST(SoundFirstBarLogic, TheShapeOfTheSoundAroundThePlayhead) {
    struct Case {
        const char* name;
        std::vector<float> peaks;
        double from, to, at;
        std::vector<SoundFirstBar> bars;
        std::optional<double> playheadX;
    };
    const double w = 100, h = 36;
    const std::vector<Case> table{
        {"no peaks: nothing", {}, 0, 10, 5, {}, std::nullopt},
        {"an empty window: nothing", {0.5f}, 10, 10, 10, {}, std::nullopt},
        {"half played",
         {1.0f, 0.5f, 0.0f, 0.25f},
         0, 4, 2,
         {{QRectF(0, 0, 24, 36), 0.9}, {QRectF(25, 9, 24, 18), 0.9}, {QRectF(50, 17.25, 24, 1.5), 0.35},
          {QRectF(75, 13.5, 24, 9), 0.35}},
         50.0},
        {"playhead before the window: all dim, the line outside",
         {0.5f, 0.5f},
         10, 20, 5,
         {{QRectF(0, 9, 49, 18), 0.35}, {QRectF(50, 9, 49, 18), 0.35}},
         -50.0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const SoundFirstShape shape = soundFirstShape(c.peaks, c.from, c.to, c.at, w, h);
        EXPECT_EQ(shape.bars, c.bars);
        EXPECT_EQ(shape.playheadX, c.playheadX);
    }
    // Columns narrower than 2 points keep a bar 1 point wide.
    const SoundFirstShape dense = soundFirstShape(std::vector<float>(240, 0.5f), 0, 120, 0, 120, h);
    EXPECT_EQ(dense.bars.front().rect.width(), 1.0);
    EXPECT_EQ(dense.bars.back().rect.left(), 119.5);
}

TEST(SoundFirstBarLogic, SlowSwitchesTheSymbolAndTheLine) {
    EXPECT_EQ(soundFirstText(false), "Playing the sound first. The video joins when it's here.");
    EXPECT_EQ(soundFirstText(true), "Your connection is slow right now. Playing the sound first.");
    EXPECT_EQ(soundFirstSymbol(false), "waveform");
    EXPECT_EQ(soundFirstSymbol(true), "wifi.exclamationmark");
}

}  // namespace
}  // namespace sonark::player
