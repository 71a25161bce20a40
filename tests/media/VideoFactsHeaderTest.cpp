/*
 * Holds the header-only read of a movie against the full probe, with movies written into a
 * temporary directory. One test reads each layout both ways and compares the facts, taking the
 * full probe as the reference. The other reads a heavy movie both ways and compares how many bytes
 * the process took in. Together they keep the short read from getting its speed by giving other
 * facts, or its facts by reading the media.
 */
#include "media/MediaError.h"
#include "media/VideoFacts.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sonark {
namespace {

using test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;

// The header alone gives the facts the full probe gives, for every kind of
// movie the near-copy pass meets, however the movie is laid out.
TEST(VideoFactsHeader, SameFactsAsTheFullProbe) {
    test::TempDir dir;
    struct Case {
        const char* what;
        Layout movie;
    };
    // Starts each case from the same small one-second movie, so that a case states only what is
    // different about it.
    auto layout = [](auto change) {
        Layout m;
        m.width = 160;
        m.height = 96;
        m.seconds = 1;
        change(m);
        return m;
    };
    const Case cases[] = {
        {"header last", layout([](Layout&) {})},
        {"header first mp4", layout([](Layout& m) {
             m.headerFirst = true;
             m.container = "mp4";
         })},
        {"turned phone movie with keys", layout([](Layout& m) {
             m.turn = 90;
             m.quickTimeKeys = true;
             m.tags = {{"com.apple.quicktime.make", "Apple"},
                       {"com.apple.quicktime.model", "iPhone 15"},
                       {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950/"}};
         })},
        {"classic tags and sound", layout([](Layout& m) {
             m.tags = {{"make", "Canon"}, {"location", "+35.6586+139.7454/"}};
             m.sound = MediaFixtures::tone(440, 1, 48000, 2);
         })},
        {"hevc 10-bit", layout([](Layout& m) { m.codec = Layout::Codec::hevc10; })},
    };
    for (const Case& c : cases) {
        // The case's own text, with dashes for spaces, gives it a separate file. The name ends in
        // .mov for the mp4 layout too.
        const std::string path = dir.file(QString::fromUtf8(c.what).replace(' ', '-') + ".mov").toStdString();
        MediaFixtures::writeVideo(path, c.movie);
        const VideoFacts full = VideoFacts::read(path);
        const VideoFacts header = VideoFacts::readHeader(path);
        // Checked against true and not against the full probe, so that two reads which both miss
        // the picture cannot agree their way through.
        EXPECT_TRUE(header.hasVideo) << c.what;
        EXPECT_EQ(header.hasAudio, full.hasAudio) << c.what;
        EXPECT_EQ(header.width, full.width) << c.what;
        EXPECT_EQ(header.height, full.height) << c.what;
        EXPECT_EQ(header.codec, full.codec) << c.what;
        EXPECT_EQ(header.make, full.make) << c.what;
        EXPECT_EQ(header.model, full.model) << c.what;
        EXPECT_EQ(header.hasLocation, full.hasLocation) << c.what;
        // The rates may differ by 2 percent and one bit: at 1,000,000 bits a second, by 20,001.
        // The next line rules out a rate of 0, which this tolerance would accept if the full probe
        // gave 0 as well.
        EXPECT_NEAR(double(header.bitrate), double(full.bitrate), 0.02 * double(full.bitrate) + 1) << c.what;
        EXPECT_GT(header.bitrate, 0) << c.what;
    }

    // Not a movie of the QuickTime family: read as in full.
    const std::string sound = dir.file("sound.ogg").toStdString();
    MediaFixtures::writeAudio(sound, MediaFixtures::tone(440, 0.5), MediaFixtures::Kind::ogg);
    EXPECT_EQ(VideoFacts::readHeader(sound).hasAudio, VideoFacts::read(sound).hasAudio);
    // A file that isn't there has to end in a MediaError, not in empty facts.
    EXPECT_THROW(VideoFacts::readHeader(dir.file("missing.mov").toStdString()), MediaError);
}

// The header of a heavy movie is a sliver of it; the full probe reads (and
// decodes) its first packets, the header read must not.
TEST(VideoFactsHeader, ReadsTheHeaderNotTheMedia) {
    test::TempDir dir;
    Layout m;
    m.width = 640;
    m.height = 360;
    m.seconds = 4;
    m.gop = 120;
    // Noise compresses badly, which makes four seconds of small pictures heavy enough for the size
    // check below.
    m.noise = true;
    const std::string path = dir.file("heavy.mov").toStdString();
    MediaFixtures::writeVideo(path, m);
    // With a small file both reads could stay below the bound and the comparison would prove
    // nothing, so the test stops here.
    ASSERT_GT(MediaFixtures::fileSize(path), 4'000'000);

    // The counter covers the whole process, so only differences mean anything, and no other
    // reading may come between a pair of calls.
    std::int64_t before = MediaFixtures::processBytesRead();
    VideoFacts::read(path);
    const std::int64_t probed = MediaFixtures::processBytesRead() - before;
    before = MediaFixtures::processBytesRead();
    VideoFacts::readHeader(path);
    const std::int64_t header = MediaFixtures::processBytesRead() - before;
    // The bound is 262,144 bytes, at most about a fifteenth of the file. The second check holds
    // the header read below the full probe even where the probe itself reads little.
    EXPECT_LT(header, 256 * 1024) << "the full probe read " << probed;
    EXPECT_LT(header, probed);
}

}  // namespace
}  // namespace sonark
