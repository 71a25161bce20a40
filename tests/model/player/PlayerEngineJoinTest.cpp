// The join on the real engine: two engine players without a sound device on
// one virtual clock, the kept sound playing first from a sound-only file and
// a Dropbox stream (scripted ready) serving the movie. The picture joins the
// sound, which never stops.
#include "model/player/testing/EngineJoinRig.h"

#include "media/testing/MediaFixtures.h"
#include "model/ModelTestKit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sonark {
namespace {

EngineJoinRig::Files engineJoinFiles(const test::TempDir& dir) {
    constexpr double seconds = 10;
    EngineJoinRig::Files files;
    files.movie = dir.file(QStringLiteral("clip.mov")).toStdString();
    files.keptSound = dir.file(QStringLiteral("clip-sound.m4a")).toStdString();
    files.seconds = seconds;
    const test::Sound tone = test::MediaFixtures::tone(440, seconds, 48000, 2);
    test::MediaFixtures::MovieLayout layout;
    layout.seconds = seconds;
    layout.sound = tone;
    test::MediaFixtures::writeVideo(files.movie, layout);
    test::MediaFixtures::writeAudio(files.keptSound, tone, test::MediaFixtures::Kind::m4a);
    return files;
}

TEST(PlayerEngineJoin, ThePictureJoinsTheKeptSoundWhichNeverStops) {
    test::application();
    const test::TempDir dir;
    EngineJoinRig rig(engineJoinFiles(dir));
    const EngineJoinRig::Outcome outcome = rig.play(2, 8, 1);
    bool handOver = false;
    for (const auto& [event, fields] : outcome.journal) {
        EXPECT_FALSE(fields.contains(QStringLiteral("neverPlayed")) || fields.contains(QStringLiteral("unreadable")) ||
                     fields.contains(QStringLiteral("gaveUp")))
            << event.toStdString();
        if (event == QLatin1String("dropbox.soundFirst") && fields.contains(QStringLiteral("handOver"))) handOver = true;
    }
    EXPECT_TRUE(handOver);
    ASSERT_TRUE(outcome.joined);
    EXPECT_LE(std::abs(outcome.driftMs), 100);
    EXPECT_FALSE(outcome.soundStopped);
}

}  // namespace
}  // namespace sonark
