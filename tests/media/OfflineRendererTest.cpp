/*
 * Renders test tones through OfflineRenderer with speed, stretch and pitch effects and measures
 * what comes out. The parameterised test asks the renderer for the altered length, adds room for a
 * tail, and then checks the buffer's size, where the sound ends, its frequency and the silence
 * behind it. The remaining tests cover short targets, stereo, empty input, refused arguments and a
 * stop requested beforehand. Samples are interleaved floats, while targets are counted in frames,
 * so the two agree only for mono.
 */
#include "media/MediaError.h"
#include "media/OfflineRenderer.h"
#include "media/testing/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sonark {
namespace {

using test::MediaFixtures;

constexpr int kRate = 16000;
constexpr std::int64_t kTwelveSeconds = 12 * kRate;  // 192,000 frames
// About two seconds at kRate. Even if the longest case, 208,695 frames, ended 1 % late, some 2,087
// frames, the last 1,000 frames would still lie well past the sound.
constexpr std::int64_t kTail = 32768;                // the copies' room past the altered length

struct RenderCase {
    const char* name;
    RenderEffect effect;
    double lengthFactor;  // of the altered sound to the source
    double pitchFactor;   // of the tone's frequency
};

// Holds no state; it only ties the test body to the table of cases below.
class RenderEffects : public ::testing::TestWithParam<RenderCase> {};

// A 12 s tone rendered as the track copies render it: the buffer has the
// frame count asked for, the sound in it lasts source / rate, and the tone
// moves by the pitch factor (zero crossings, within 1 %).
TEST_P(RenderEffects, GiveTheExpectedLengthAndFrequency) {
    const RenderCase c = GetParam();
    const auto tone = MediaFixtures::tone(440, 12, kRate, 1, 0.5f);
    const OfflineRenderer renderer(kRate, 1, c.effect);
    const std::int64_t target = renderer.alteredFrames(kTwelveSeconds) + kTail;
    // The cast drops the fraction: 192,000 / 1.08 is 177,777.8 and must give 177,777 frames.
    EXPECT_EQ(renderer.alteredFrames(kTwelveSeconds), static_cast<std::int64_t>(kTwelveSeconds / c.effect.rate));

    const auto out = renderer.render(tone.samples, target);
    ASSERT_EQ(static_cast<std::int64_t>(out.size()), target);
    const double sounding = static_cast<double>(MediaFixtures::audibleEnd(out, 0.05f));
    EXPECT_NEAR(sounding, kTwelveSeconds * c.lengthFactor, kTwelveSeconds * c.lengthFactor * 0.01) << c.name;
    // Measured in the steady middle, away from the edges.
    const auto middle = std::span<const float>(out).subspan(kRate, static_cast<std::size_t>(sounding) - 2 * kRate);
    // The tolerance is relative, so at a factor of 1.08 the tone must lie within about 4.75 Hz of
    // 475.2 Hz.
    EXPECT_NEAR(MediaFixtures::zeroCrossingHz(middle, kRate), 440 * c.pitchFactor, 440 * c.pitchFactor * 0.01)
        << c.name;
    // Past the sound comes silence, not noise.
    EXPECT_LT(MediaFixtures::rms(std::span<const float>(out).last(1000)), 1e-3) << c.name;
}

// About 1.0595; twelve such steps double the frequency. The cases pair it with a pitch argument of
// 100, so that argument counts hundredths of a semitone.
const double kSemitone = std::pow(2.0, 1.0 / 12);

// Varispeed changes length and pitch together, while timePitch changes one and must leave the
// other at 1.0. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Copies, RenderEffects,
    ::testing::Values(RenderCase{"varispeed108", RenderEffect::varispeed(1.08), 1 / 1.08, 1.08},
                      RenderCase{"varispeed092", RenderEffect::varispeed(0.92), 1 / 0.92, 0.92},
                      RenderCase{"stretch108", RenderEffect::timePitch(1.08, 0), 1 / 1.08, 1.0},
                      RenderCase{"stretch092", RenderEffect::timePitch(0.92, 0), 1 / 0.92, 1.0},
                      RenderCase{"pitchUpOneSemitone", RenderEffect::timePitch(1.0, 100), 1.0, kSemitone},
                      RenderCase{"pitchDownOneSemitone", RenderEffect::timePitch(1.0, -100), 1.0, 1 / kSemitone}),
    [](const auto& info) { return std::string(info.param.name); });

// At 1.08 the two-second tone still fills about 29,629 frames, so 8,000 falls inside the sound and
// the level must stay high.
TEST(OfflineRenderer, ATargetShorterThanTheSoundCutsItThere) {
    const auto tone = MediaFixtures::tone(440, 2, kRate);
    for (const auto effect : {RenderEffect::varispeed(1.08), RenderEffect::timePitch(1.0, 100)}) {
        const auto out = OfflineRenderer(kRate, 1, effect).render(tone.samples, 8000);
        ASSERT_EQ(out.size(), 8000u);
        EXPECT_GT(MediaFixtures::rms(out), 0.2);
    }
}

TEST(OfflineRenderer, StereoStaysStereo) {
    auto sound = MediaFixtures::tone(440, 2, 44100, 2);
    // Odd indexes are the right channel of the interleaved pairs.
    for (std::size_t i = 1; i < sound.samples.size(); i += 2) sound.samples[i] = 0;  // right channel silent
    for (const auto effect : {RenderEffect::varispeed(0.92), RenderEffect::timePitch(1.08, 0)}) {
        const OfflineRenderer renderer(44100, 2, effect);
        const auto out = renderer.render(sound.samples, renderer.alteredFrames(sound.frames()));
        ASSERT_EQ(out.size() % 2, 0u);
        double left = 0, right = 0;
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            left += std::fabs(out[i]);
            right += std::fabs(out[i + 1]);
        }
        // Allows the right channel less than 1 % of the left's total. Being strict, it also fails
        // if both channels are silent.
        EXPECT_GT(left, 100 * right);
    }
}

TEST(OfflineRenderer, NothingInGivesSilenceOfTheAskedLength) {
    const auto out = OfflineRenderer(kRate, 1, RenderEffect::timePitch(1.08, 0)).render({}, 100);
    EXPECT_EQ(out, std::vector<float>(100, 0.0f));
}

TEST(OfflineRenderer, RefusesWhatItCannotRender) {
    const auto tone = MediaFixtures::tone(440, 0.5, kRate);
    // Gives the number of the MediaError thrown, or 0 when nothing was thrown.
    auto code = [](auto make) {
        try {
            make();
        } catch (const MediaError& e) {
            return e.number();
        }
        return 0;
    };
    const int badArgument = static_cast<int>(MediaCode::badArgument);
    EXPECT_EQ(code([] { OfflineRenderer(kRate, 1, RenderEffect::varispeed(0)); }), badArgument);
    // NaN needs a case of its own because every ordered comparison with it is false, so a plain
    // check for rate <= 0 lets it through.
    EXPECT_EQ(code([] { OfflineRenderer(kRate, 1, RenderEffect::varispeed(NAN)); }), badArgument);
    EXPECT_EQ(code([] { OfflineRenderer(kRate, 1, RenderEffect::timePitch(1, 5000)); }), badArgument);
    EXPECT_EQ(code([] { OfflineRenderer(0, 1, RenderEffect::varispeed(1.08)); }), badArgument);
    EXPECT_EQ(code([&] { OfflineRenderer(kRate, 1, RenderEffect::varispeed(1.08)).render(tone.samples, -1); }),
              badArgument);
    // Three samples are one and a half stereo frames.
    EXPECT_EQ(code([&] { OfflineRenderer(kRate, 2, RenderEffect::varispeed(1.08)).render(
                             std::span<const float>(tone.samples).first(3), 10); }),
              badArgument);
}

TEST(OfflineRenderer, AStopEndsTheRendering) {
    const auto tone = MediaFixtures::tone(440, 2, kRate);
    std::stop_source stop;
    // Requested before rendering starts, so the outcome does not depend on timing.
    stop.request_stop();
    for (const auto effect : {RenderEffect::varispeed(1.08), RenderEffect::timePitch(1.0, 100)}) {
        try {
            OfflineRenderer(kRate, 1, effect).render(tone.samples, 40000, stop.get_token());
            ADD_FAILURE() << "rendered after a stop";
        } catch (const MediaError& e) {
            EXPECT_TRUE(e.is(MediaCode::interrupted));
        }
    }
}

}  // namespace
}  // namespace sonark
