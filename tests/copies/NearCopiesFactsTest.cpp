/*
 * Writes small movies and other files into a temporary folder and checks what readFacts gives back
 * for them. A readable movie yields the size as shown, the bitrate, the codec and the camera tags,
 * while a file without a video picture yields an empty result.
 */
#include "copies/NearCopiesFacts.h"
#include "core/FileNames.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::MediaFixtures;

TEST(NearCopiesFacts, ReadsThePictureAndTheCamera) {
    test::TempDir dir;
    MediaFixtures::MovieLayout m;
    m.width = 320;
    m.height = 180;
    m.seconds = 0.5;
    // A quarter turn swaps the sides: the 320x180 picture is expected back as 180 wide and 320
    // high.
    m.turn = 90;
    m.quickTimeKeys = true;
    m.tags = {{"com.apple.quicktime.make", "Apple"},
              {"com.apple.quicktime.model", "iPhone 15"},
              {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950/"}};
    const auto phone = dir.file("phone.mov");
    MediaFixtures::writeVideo(phone.toStdString(), m);
    const auto f = NearCopies::readFacts(phone);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 180);
    EXPECT_EQ(f->height, 320);
    EXPECT_GT(f->bitrate, 0);
    EXPECT_EQ(f->codec, "avc1");
    EXPECT_EQ(f->make, "Apple");
    EXPECT_EQ(f->model, "iPhone 15");
    EXPECT_EQ(f->hasLocation, 1);

    // The layout is reused, so the turn and the tags must be cleared for the second movie. Without
    // a location tag the flag is 0.
    m.turn = 0;
    m.tags.clear();
    const auto plain = dir.file("plain.mov");
    MediaFixtures::writeVideo(plain.toStdString(), m);
    const auto g = NearCopies::readFacts(plain);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 320);
    EXPECT_EQ(g->make, "");
    EXPECT_EQ(g->hasLocation, 0);
}

// A movie named on another system (a Latin-1 byte, not UTF-8) is read too.
TEST(NearCopiesFacts, AMovieWhoseNameIsNotUtf8) {
    test::TempDir dir;
    MediaFixtures::MovieLayout m;
    m.seconds = 0.5;
    const QString movie = dir.file(fromFileSystemName("Caf\xE9.mov"));
    // The writer needs the name's own bytes; QString::toStdString would encode it as UTF-8 and
    // name another file.
    MediaFixtures::writeVideo(fileSystemName(movie).toStdString(), m);
    const auto f = NearCopies::readFacts(movie);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->codec, "avc1");
}

TEST(NearCopiesFacts, NoneWithoutAPictureOrAFile) {
    test::TempDir dir;
    const auto sound = dir.file("sound.m4a");
    MediaFixtures::writeCoverArtAudio(sound.toStdString(), MediaFixtures::tone(440, 0.3));
    const auto text = dir.file("text.mov");
    MediaFixtures::writeText(text.toStdString(), "hello");
    // A missing path fails like an unsuitable file, with an empty result.
    for (const auto& path : {sound, text, dir.file("missing.mov")}) EXPECT_FALSE(NearCopies::readFacts(path)) << path.toStdString();
}

}  // namespace
}  // namespace sonark
