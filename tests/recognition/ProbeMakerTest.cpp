#include "recognition/ProbeMaker.h"

#include "media/testing/MusicSynth.h"
#include "signature/Signature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sonark;

namespace {

double secondsOf(const QByteArray& bytes) {
    return Signature::fromData({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())})
        .duration();
}

}  // namespace

TEST(ProbesMake, SixTwelveSecondProbesSpreadOverALongTrack) {
    // 72 s: 1,152,000 frames, d = 960,000, starts at 80,000, 240,000, ... 880,000 frames.
    const std::vector<float> song = test::render(test::makeSong(5, 72));
    ASSERT_EQ(song.size(), 1152000u);
    const QList<Probes::Probe> probes = Probes::make(song);
    ASSERT_EQ(probes.size(), 6);
    const double starts[] = {5, 15, 25, 35, 45, 55};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(probes[i].at, starts[i]) << i;
        EXPECT_NEAR(secondsOf(probes[i].signature), 12.0, 0.01) << i;
    }
}

TEST(ProbesMake, ShortTracks) {
    struct Case {
        double seconds;
        qsizetype probes;
        double probeSeconds;
    };
    const Case cases[] = {
        {11.0, 1, 11.0},   // one probe of its whole length
        {12.0, 1, 12.0},   // exactly 12 s is still one probe
        {3.0, 1, 3.0},     // 3 s is the least a probe holds
        {2.5, 0, 0},       // shorter: none
        {0.0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<float> sound = test::render(test::makeSong(9, c.seconds));
        const QList<Probes::Probe> probes = Probes::make(sound);
        ASSERT_EQ(probes.size(), c.probes) << c.seconds;
        if (c.probes == 0) continue;
        EXPECT_EQ(probes[0].at, 0.0);
        EXPECT_NEAR(secondsOf(probes[0].signature), c.probeSeconds, 0.01) << c.seconds;
    }
}

TEST(ProbesMake, LastProbesKeepThreeSecondsAtLeast) {
    // 12.5 s: d = 8,000 frames, so all six start in the first half second and are 12 s long.
    const std::vector<float> sound = test::render(test::makeSong(9, 12.5));
    const QList<Probes::Probe> probes = Probes::make(sound);
    ASSERT_EQ(probes.size(), 6);
    EXPECT_NEAR(probes[5].at, 8000 * 11 / 12.0 / 16000, 1.0 / 16000);
}

TEST(ProbesMake, RefusedProbeIsLeftOut) {
    std::vector<float> sound = test::render(test::makeSong(9, 72));
    sound[std::size_t(20 * test::kRate)] = std::nanf("");  // inside the probe at 15 s only
    const QList<Probes::Probe> probes = Probes::make(sound);
    ASSERT_EQ(probes.size(), 5);
    EXPECT_DOUBLE_EQ(probes[0].at, 5);
    EXPECT_DOUBLE_EQ(probes[1].at, 25);
}
