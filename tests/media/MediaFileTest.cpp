/*
 * Checks what MediaFile::open reports about a file: length, tracks and tags. Most files come from
 * MediaFixtures, so the expected values are those the fixture was asked to write. The WavLength
 * tests look at one part alone, the walk through WAV chunks that finds the declared size of the
 * sound data, and write their headers byte by byte.
 */
#include "media/MediaFile.h"
#include "media/WavLength.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"
#include "WavBytes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace sonark {
namespace {

using test::MediaFixtures;

TEST(MediaFile, ListsLengthAndTrackFormat) {
    test::TempDir dir;
    const std::string path = dir.file("a.flac").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 2.5, 48000, 2), MediaFixtures::Kind::flac);
    const MediaFile file = MediaFile::open(path);
    EXPECT_EQ(file.path(), path);
    EXPECT_EQ(file.formatName(), "flac");
    EXPECT_NEAR(file.duration(), 2.5, 0.001);
    EXPECT_FALSE(file.hasVideo());
    ASSERT_EQ(file.audioTracks().size(), 1u);
    EXPECT_EQ(file.audioTracks()[0].sampleRate, 48000);
    EXPECT_EQ(file.audioTracks()[0].channels, 2);
    EXPECT_EQ(file.audioTracks()[0].codec, "flac");
}

TEST(MediaFile, AMovieIsAsLongAsItsLongestTrack) {
    test::TempDir dir;
    const std::string path = dir.file("m.mp4").toStdString();
    // The pictures last 3 s and the sound 1.5 s, so the two lengths cannot be mistaken for each
    // other: the file reports the longer one, the track its own.
    MediaFixtures::writeMovie(path, 3, {MediaFixtures::tone(440, 1.5, 48000, 2)});
    const MediaFile file = MediaFile::open(path);
    EXPECT_NEAR(file.duration(), 3.0, 0.11);
    ASSERT_EQ(file.audioTracks().size(), 1u);
    EXPECT_NEAR(file.audioTracks()[0].seconds, 1.5, 0.03);
}

// Tags come back under the common keys, whether the container keeps them
// itself (MP4, MP3, FLAC) or on its sound track (Ogg, Opus).
class MetadataKinds : public ::testing::TestWithParam<MediaFixtures::Kind> {};

TEST_P(MetadataKinds, TitleArtistAndAlbumComeBackUnderCommonKeys) {
    test::TempDir dir;
    // No extension for any kind, so the container has to be recognised from its content.
    const std::string path = dir.file("tagged").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 0.5, 48000), GetParam(),
                              {{"title", "Nocturne — Ünïcode"}, {"artist", "Morva"}, {"album", "Night"},
                               {"album_artist", "Various"}, {"encoder_private", "x"}});
    const MediaFile file = MediaFile::open(path);
    EXPECT_EQ(file.metadataValue("title"), "Nocturne — Ünïcode");
    EXPECT_EQ(file.metadataValue("artist"), "Morva");
    EXPECT_EQ(file.metadataValue("album"), "Night");
    // Written as album_artist and read as albumArtist: callers see one spelling, whatever the
    // container uses.
    EXPECT_EQ(file.metadataValue("albumArtist"), "Various");
    // A tag outside the common keys is left out of the list rather than passed through.
    for (const auto& item : file.metadata()) EXPECT_NE(item.key, "encoder_private");
}

INSTANTIATE_TEST_SUITE_P(Containers, MetadataKinds,
                         ::testing::Values(MediaFixtures::Kind::m4a, MediaFixtures::Kind::mp3,
                                           MediaFixtures::Kind::flac, MediaFixtures::Kind::ogg,
                                           MediaFixtures::Kind::opus));

TEST(MediaFile, AFileWithoutTagsHasNoMetadata) {
    test::TempDir dir;
    const std::string path = dir.file("plain.wav").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 0.2, 16000), MediaFixtures::Kind::wav);
    EXPECT_TRUE(MediaFile::open(path).metadata().empty());  // the encoder's own tag is no common key
}

TEST(MediaFile, ACutWavKeepsTheLengthItsHeaderDeclares) {
    test::TempDir dir;
    const std::string path = dir.file("cut.wav").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 4, 44100, 2), MediaFixtures::Kind::wav);
    // The header still declares 4 s although part of the sound is gone, and the declared length is
    // the one reported.
    MediaFixtures::truncate(path, 0.5);
    EXPECT_NEAR(MediaFile::open(path).duration(), 4.0, 0.001);
}

// The header walk behind that, on hand-made headers.
using test::le32;

TEST(WavLength, FindsTheDataChunkAfterOthersAndRefusesWhatIsNotThere) {
    // The RIFF size stays 1000 although the plain case declares 4000 bytes of data, so the walk
    // must not measure the data chunk against it.
    const std::string riff = "RIFF" + le32(1000) + "WAVE";
    const std::string fmt = "fmt " + le32(16) + std::string(16, '\1');
    struct Case {
        const char* what;
        std::string bytes;
        // The declared size, not the bytes present: no case has any sound behind its data header.
        std::optional<std::uint64_t> data;
    };
    // A chunk of odd size is followed by one padding byte, so after the 3 bytes of LIST the walk
    // has to step 4 to meet "data". In the huge case JUNK's payload starts at offset 44, and
    // adding 0xFFFFFFF0 leads past 4 GiB; in 32 bits the sum would wrap to 28, back inside the fmt
    // chunk. Sizes of zero and 0xFFFFFFFF count as no declared length.
    const Case cases[] = {
        {"plain", riff + fmt + "data" + le32(4000), 4000},
        {"odd chunk padded", riff + fmt + "LIST" + le32(3) + "abc" + std::string(1, '\0') + "data" + le32(88), 88},
        {"streaming size", riff + fmt + "data" + le32(0xFFFFFFFFu), std::nullopt},
        {"zero size", riff + fmt + "data" + le32(0), std::nullopt},
        {"no data chunk", riff + fmt, std::nullopt},
        {"huge chunk before", riff + "JUNK" + le32(0xFFFFFFF0u) + "data" + le32(8), std::nullopt},
        {"not RIFF", "RIFX" + le32(1000) + "WAVE" + fmt + "data" + le32(8), std::nullopt},
        {"not WAVE", "RIFF" + le32(1000) + "AVI " + fmt + "data" + le32(8), std::nullopt},
        {"short", "RIFF", std::nullopt},
        {"empty", "", std::nullopt},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("h.wav").toStdString();
        // The same file is used for all cases, so it is emptied each time; otherwise a short case
        // could keep the tail of a longer one.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(wavDeclaredDataBytes(path), c.data) << c.what;
    }
    // A missing file gives no value instead of an exception.
    EXPECT_EQ(wavDeclaredDataBytes(dir.file("missing.wav").toStdString()), std::nullopt);
}

TEST(WavLength, TheWalkIsBounded) {
    std::string bytes = "RIFF" + le32(0) + "WAVE";
    // Each empty chunk moves the walk on by just 8 bytes. A walk without a limit would pass all
    // 300 and return 8, so no value shows that it gave up before the data chunk.
    for (int i = 0; i < 300; ++i) bytes += "JUNK" + le32(0);
    bytes += "data" + le32(8);
    test::TempDir dir;
    const std::string path = dir.file("many.wav").toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(wavDeclaredDataBytes(path), std::nullopt);
}

}  // namespace
}  // namespace sonark
