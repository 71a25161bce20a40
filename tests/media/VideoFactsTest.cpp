/*
 * Checks the facts read from whole movies: size, rate, duration, codec, timecode, camera tags and
 * bit rate, and the error codes for input that must not be read. Most tests describe a movie as a
 * layout, have it written and compare what VideoFacts::read returns with that layout. Timecodes
 * are tested twice, as bare sample bytes and as movies whose bytes are patched on disk before the
 * read. The patching tests write their movie themselves, because they change it.
 */
#include "media/MediaError.h"
#include "media/VideoFacts.h"
#include "media/testing/MediaFixtures.h"
#include "Movies.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace sonark {
namespace {

using test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;

// A file that cannot be opened gives an empty vector. In the patch tests the search then finds
// nothing and their count check stops them.
std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The patches keep its length, so the offsets stored inside the movie
// stay right.
void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every place `needle` occurs in `hay`.
std::vector<std::size_t> find(const std::vector<char>& hay, const std::vector<char>& needle) {
    std::vector<std::size_t> at;
    // The sum is on the left because the sizes are unsigned: hay.size() - needle.size() would wrap
    // to a huge number for a needle longer than the hay.
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) at.push_back(i);
    return at;
}

// The number is 4 bytes wide for tmcd and 8 for tc64, most significant byte first: 00 01 A5 74 is
// 65,536 + 42,356 = 107,892. Further bytes are ignored, too few give no timecode, and a negative
// number becomes 0. Only the lowest flag bit means drop frame, so 0x0F sets it and 0x02 does not.
TEST(TimecodeSample, ReadsBigEndianFrameNumbersAndTheDropFlag) {
    const auto tmcd = VideoFacts::tag('t', 'm', 'c', 'd');
    const auto tc64 = VideoFacts::tag('t', 'c', '6', '4');
    using T = VideoFacts::Timecode;
    struct Case {
        const char* what;
        std::uint32_t fourcc;
        std::vector<std::uint8_t> bytes;
        std::uint32_t flags;
        std::optional<T> want;
    };
    const Case cases[] = {
        {"tmcd one hour drop frame", tmcd, {0x00, 0x01, 0xA5, 0x74}, 0x0F, T{107892, true}},
        {"tmcd extra bytes ignored", tmcd, {0x00, 0x00, 0x00, 0x19, 0xFF}, 0x02, T{25, false}},
        {"tmcd negative gives 0", tmcd, {0xFF, 0xFF, 0xFF, 0xFE}, 0, T{0, false}},
        {"tmcd too short", tmcd, {0x00, 0x01, 0xA5}, 0, std::nullopt},
        {"tc64 wide number", tc64, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}, 1, T{4294967298, true}},
        {"tc64 negative gives 0", tc64, {0x80, 0, 0, 0, 0, 0, 0, 1}, 0, T{0, false}},
        {"tc64 four bytes are too few", tc64, {0x00, 0x01, 0xA5, 0x74}, 0, std::nullopt},
        {"another code", VideoFacts::tag('a', 'v', 'c', '1'), {0, 0, 0, 1}, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoFacts::timecodeSample(c.fourcc, c.bytes, c.flags), c.want) << c.what;
}

Layout plain25() {
    Layout s;
    s.width = 1920;
    s.height = 1080;
    s.rateNum = 25;
    s.seconds = 1;
    s.gop = 25;
    s.sound = MediaFixtures::tone(440, 1, 48000, 2);
    return s;
}

TEST(VideoFacts, APlainMovieWithSound) {
    const auto& path = test::sharedMovie("plain25.mov", plain25());
    const VideoFacts f = VideoFacts::read(path);
    EXPECT_TRUE(f.hasVideo);
    EXPECT_TRUE(f.hasAudio);
    EXPECT_EQ(f.width, 1920);
    EXPECT_EQ(f.height, 1080);
    // The picture rate has to come out as 25 almost exactly, while the duration may be off by 0.05
    // seconds.
    EXPECT_NEAR(f.measuredRate, 25, 1e-9);
    EXPECT_NEAR(f.duration, 1, 0.05);
    EXPECT_FALSE(f.hasTimecode);
    EXPECT_EQ(f.tcStart, 0);
    EXPECT_FALSE(f.dropFrame);
    EXPECT_EQ(f.codec, "avc1");
}

TEST(VideoFacts, DropFrameTimecodeTrackAtOneHour) {
    Layout s;
    s.rateNum = 30000;
    s.rateDen = 1001;
    s.seconds = 0.5;
    s.timecode = "01:00:00;00";
    const VideoFacts f = VideoFacts::read(test::sharedMovie("df2997.mov", s));
    EXPECT_TRUE(f.hasTimecode);
    // Counting 30 frames a second, an hour has 108,000 numbers. Drop frame skips two in each
    // minute except every tenth, which is 54 * 2 = 108, and leaves 107,892.
    EXPECT_EQ(f.tcStart, 107892);
    EXPECT_TRUE(f.dropFrame);
    EXPECT_NEAR(f.measuredRate, 29.97, 0.01);
    EXPECT_FALSE(f.hasAudio);
}

// A 25 fps movie with the timecode 10:11:12:13, written anew for patching.
std::string timecode25(const std::string& name) {
    Layout s;
    s.rateNum = 25;
    s.seconds = 0.4;
    s.timecode = "10:11:12:13";
    const std::string path = test::sharedMoviePath(name);
    // Written on each call, so the bytes patched by an earlier run are gone before the next
    // search.
    MediaFixtures::writeVideo(path, s);
    return path;
}

TEST(VideoFacts, PatchedTimecodeTracks) {
    const std::int64_t frame = ((10 * 3600 + 11 * 60 + 12) * 25) + 13;  // 916813 = 0x000DFD4D
    // The frame number as it lies in the file, most significant byte first. The cast is needed
    // because 0xFD does not fit a signed char, and a braced list refuses the narrowing.
    const std::vector<char> sample = {0x00, 0x0D, static_cast<char>(0xFD), 0x4D};
    {
        const auto path = timecode25("tc25.mov");
        const VideoFacts f = VideoFacts::read(path);
        EXPECT_EQ(f.tcStart, frame);
        EXPECT_FALSE(f.dropFrame);
    }
    {
        // The sample description of the track: "tmcd", six reserved bytes,
        // data reference 1, four reserved bytes, then the flags.
        const auto path = timecode25("tc25-flag.mov");
        auto bytes = bytesOf(path);
        const auto at = find(bytes, {'t', 'm', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 1});
        // Exactly one match is required, since a second one would leave open which bytes to patch.
        // The needle goes on past the four letters because those alone can occur in other boxes of
        // the movie.
        ASSERT_EQ(at.size(), 1u);
        // Four letters, six reserved bytes, two of data reference and four more reserved put the
        // flags at bytes 16 to 19. They are big-endian, so the lowest bit is in byte 19.
        bytes[at[0] + 19] |= 1;
        writeBytes(path, bytes);
        const VideoFacts f = VideoFacts::read(path);
        EXPECT_EQ(f.tcStart, frame);
        EXPECT_TRUE(f.dropFrame);  // as the file says; the export keeps it only at 29.97 and 59.94
    }
    {
        const auto path = timecode25("tc25-negative.mov");
        auto bytes = bytesOf(path);
        const auto at = find(bytes, sample);
        ASSERT_EQ(at.size(), 1u);
        // Four bytes of 0xFF read as -1. The track is still there, so hasTimecode stays true while
        // the start becomes 0.
        for (int i = 0; i < 4; ++i) bytes[at[0] + static_cast<std::size_t>(i)] = static_cast<char>(0xFF);
        writeBytes(path, bytes);
        const VideoFacts f = VideoFacts::read(path);
        EXPECT_TRUE(f.hasTimecode);
        EXPECT_EQ(f.tcStart, 0);
    }
}

TEST(VideoFacts, ATurnedPhoneMovieShowsUpright) {
    Layout s;
    s.width = 1920;
    s.height = 1080;
    s.seconds = 0.4;  // as the pictures' test makes it: one file for both
    s.turn = 90;
    const VideoFacts f = VideoFacts::read(test::sharedMovie("turned1080.mov", s));
    // The facts give the size as shown: a quarter turn swaps the stored 1920 by 1080.
    EXPECT_EQ(f.width, 1080);
    EXPECT_EQ(f.height, 1920);
}

TEST(VideoFacts, CoverArtIsNoPicture) {
    test::TempDir dir;
    const auto path = dir.file("cover.m4a").toStdString();
    MediaFixtures::writeCoverArtAudio(path, MediaFixtures::tone(440, 0.5, 44100, 1));
    const VideoFacts f = VideoFacts::read(path);
    EXPECT_FALSE(f.hasVideo);
    EXPECT_TRUE(f.hasAudio);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.height, 0);
    // Without a picture track the rate is 30 and not 0, and the cover must not lend its size or
    // codec either.
    EXPECT_EQ(f.measuredRate, 30);
    EXPECT_TRUE(f.codec.empty());
}

TEST(VideoFacts, HevcTenBitIsHvc1AndBitRateMatchesTheBytes) {
    Layout s;
    s.codec = Layout::Codec::hevc10;
    s.width = 320;
    s.height = 240;
    s.seconds = 1;
    s.noise = true;
    s.container = "mp4";
    const auto& path = test::sharedMovie("hevc10-noise.mp4", s);
    const VideoFacts f = VideoFacts::read(path);
    EXPECT_EQ(f.codec, "hvc1");
    // The duration is the divisor below, so a zero has to stop the test first.
    ASSERT_GT(f.duration, 0);
    // Bits of the whole file over its seconds: 500,000 bytes in one second would be 4,000,000, and
    // the fact may then be off by 200,000.
    const double expected = static_cast<double>(MediaFixtures::fileSize(path)) * 8 / f.duration;
    EXPECT_NEAR(static_cast<double>(f.bitrate), expected, expected * 0.05);
}

// Spaces around a value are trimmed, as " Apple " shows. Where both key sets name a maker the
// QuickTime one wins, and a tag that is absent leaves an empty string or a false location.
TEST(VideoFacts, CameraTagsFromEitherKeySet) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> tags;
        bool quickTimeKeys;
        std::string make, model;
        bool location;
    };
    const Case cases[] = {
        {"quicktime keys",
         {{"com.apple.quicktime.make", " Apple "},
          {"com.apple.quicktime.model", "iPhone 15"},
          {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950+035.000/"}},
         true, "Apple", "iPhone 15", true},
        {"classic items", {{"make", "Canon"}, {"model", "EOS R6"}, {"location", "+35.6586+139.7454/"}}, false,
         "Canon", "EOS R6", true},
        {"quicktime keys win", {{"com.apple.quicktime.make", "Sony"}, {"make", "Other"}}, true, "Sony", "", false},
        {"no tags", {}, false, "", "", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        Layout s;
        s.seconds = 0.2;
        s.tags = c.tags;
        s.quickTimeKeys = c.quickTimeKeys;
        // The running number gives each case a file of its own.
        const VideoFacts f = VideoFacts::read(test::sharedMovie("tags" + std::to_string(n++) + ".mov", s));
        EXPECT_EQ(f.make, c.make) << c.what;
        EXPECT_EQ(f.model, c.model) << c.what;
        EXPECT_EQ(f.hasLocation, c.location) << c.what;
    }
}

TEST(VideoFacts, BadInputThrowsMediaError) {
    test::TempDir dir;
    const auto noise = dir.file("noise.mp4").toStdString();
    std::vector<char> junk(4096);
    // A fixed seed makes the same junk on each run. The top byte is taken because the low bits of
    // such a generator repeat after a short period.
    std::uint32_t x = 7;
    for (char& c : junk) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    writeBytes(noise, junk);
    const auto playlist = dir.file("list.m3u8").toStdString();
    MediaFixtures::writeText(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n");
    const auto concat = dir.file("list.txt").toStdString();
    // This text and the playlist above are lists that name another source to open. They have to
    // end as refused, a different code from the cannotOpen given for junk and absent files.
    MediaFixtures::writeText(concat, "ffconcat version 1.0\nfile '/etc/passwd'\n");
    struct Case {
        std::string path;
        MediaCode code;
    };
    const Case cases[] = {
        {noise, MediaCode::cannotOpen},
        {playlist, MediaCode::refused},
        {concat, MediaCode::refused},
        {"http://127.0.0.1:9/a.mp4", MediaCode::cannotOpen},  // a file name, and no such file
        {dir.file("none.mov").toStdString(), MediaCode::cannotOpen},
    };
    for (const auto& c : cases) {
        // Caught by hand because the code inside the error matters, not just its type. The failure
        // after the read is reached only if the read returned.
        try {
            (void)VideoFacts::read(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const MediaError& e) {
            EXPECT_TRUE(e.is(c.code)) << c.path << ": " << e.why();
        }
    }
}

}  // namespace
}  // namespace sonark
