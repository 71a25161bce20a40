#include "recognition/Musicness.h"

#include "media/testing/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace sonark {
namespace {

constexpr double kRate = 16000;

double scoreOf(const std::vector<float>& samples) {
    return musicnessScore(samples.data(), static_cast<std::int64_t>(samples.size()), kRate);
}

std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * kRate), 0.0f); }

std::vector<float> sine(double hz, double seconds) { return test::MediaFixtures::tone(hz, seconds, 16000, 1, 0.5f).samples; }

// Single-sample clicks on silence at the given positions.
std::vector<float> clicks(std::size_t length, const std::vector<std::size_t>& at) {
    std::vector<float> samples(length, 0.0f);
    for (std::size_t i : at)
        if (i < length) samples[i] = 0.8f;
    return samples;
}

std::vector<float> regularClicks(double seconds, std::size_t every) {
    const auto length = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::size_t> at;
    for (std::size_t i = 1000; i < length; i += every) at.push_back(i);
    return clicks(length, at);
}

// Gaps drawn from a fixed-seed generator between 0.12 s and 1.6 s, so no beat
// period stands out.
std::vector<float> irregularClicks(double seconds) {
    const auto length = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::size_t> at;
    std::uint32_t state = 12345;
    for (std::size_t i = 1000; i < length;) {
        at.push_back(i);
        state = state * 1664525u + 1013904223u;
        i += 2000 + (state >> 8) % 24000;
    }
    return clicks(length, at);
}

TEST(Musicness, ShortSilentAndFlatSoundScoresZero) {
    EXPECT_EQ(musicnessScore(nullptr, 100000, kRate), 0);
    EXPECT_EQ(scoreOf(std::vector<float>(16384, 0.5f)), 0);
    EXPECT_EQ(scoreOf(regularClicks(16384 / kRate, 8192)), 0);
    EXPECT_EQ(scoreOf(silence(90)), 0);
    // A quiet sound stays under the silence line.
    std::vector<float> quiet = regularClicks(60, 8192);
    for (float& s : quiet) s *= 0.001f;
    EXPECT_EQ(scoreOf(quiet), 0);
    // A rate that makes no sense gives no score rather than a wrong one.
    const auto tone = sine(100, 10);
    EXPECT_EQ(musicnessScore(tone.data(), std::int64_t(tone.size()), 0), 0);
    EXPECT_EQ(musicnessScore(tone.data(), std::int64_t(tone.size()), std::nan("")), 0);
}

TEST(Musicness, ASteadyBassToneScoresTheBassShareAlone) {
    EXPECT_NEAR(scoreOf(sine(100, 60)), 0.45, 0.02);
    // The same tone above the bass band scores nothing.
    EXPECT_LT(scoreOf(sine(1000, 60)), 0.02);
}

TEST(Musicness, RegularClicksScoreTheBeatAndIrregularOnesDoNot) {
    EXPECT_GE(scoreOf(regularClicks(60, 8192)), 0.5);
    EXPECT_LE(scoreOf(irregularClicks(60)), 0.15);
}

TEST(Musicness, TheFrameCountLeavesOutTheLastHop) {
    // 35,327 samples give 64 frames (too few); 35,328 and 35,839 give 65.
    const auto beat = regularClicks(3, 8192);
    auto upTo = [&](std::size_t n) { return std::vector<float>(beat.begin(), beat.begin() + std::ptrdiff_t(n)); };
    EXPECT_EQ(scoreOf(upTo(35327)), 0);
    EXPECT_GT(scoreOf(upTo(35328)), 0);
    EXPECT_EQ(scoreOf(upTo(35839)), scoreOf(upTo(35328)));
}

TEST(Musicness, OnlyTheFirstNinetySecondsCount) {
    // From 1,441,792 samples on the count stays at 2,812 frames: what follows
    // 1,441,280 samples changes nothing.
    auto first = regularClicks(95, 8192);
    auto second = first;
    for (std::size_t i = 1441280; i < second.size(); ++i) second[i] = 0.9f * std::sin(float(i));
    EXPECT_EQ(scoreOf(first), scoreOf(second));
    EXPECT_GT(scoreOf(first), 0.5);
}

}  // namespace
}  // namespace sonark
