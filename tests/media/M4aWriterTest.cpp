/*
 * Writes AAC sound into M4A files and reads the result back to compare format, length and pitch.
 * Sound goes from a generated WAV file through AudioReader into M4aWriter, which works on a file
 * ending in .part until finish is called. The remaining tests cover a writer dropped early,
 * targets and formats it must reject, and encoder options passed to EncodedWriter.
 */
#include "media/Audio.h"
#include "media/AudioReader.h"
#include "media/EncodedWriter.h"
#include "media/M4aWriter.h"
#include "media/MediaFile.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace sonark {
namespace {

using test::MediaFixtures;

// Streams a file through a reader at the writer's format into an M4A, as a
// track's AAC copy is made.
void transcode(const std::string& from, const std::string& to, int rate, int channels, std::int64_t bitRate) {
    // The reader converts to the writer's rate and channel count, so its buffers can be handed on
    // unchanged.
    OutputSettings settings = Audio::outputSettings();
    settings.sampleRate = rate;
    settings.channels = channels;
    AudioReader reader(from, 0, settings);
    M4aWriter writer(to, rate, channels, bitRate);
    // An empty buffer ends the loop but does not say why the reader stopped, so the status is
    // checked before the file is finished.
    for (auto b = reader.next(); !b.empty(); b = reader.next()) writer.write(b);
    // ASSERT returns from this helper only: the writer is then dropped unfinished and the calling
    // test carries on with its own checks.
    ASSERT_EQ(reader.status(), AudioReader::Status::completed);
    writer.finish();
}

struct WriteCase {
    const char* name;
    int sourceRate;
    int sourceChannels;
    int rate;
    int channels;
    std::int64_t bitRate;
};

class M4aWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(M4aWrites, ReadBackWithTheRateChannelsAndLengthWritten) {
    const WriteCase c = GetParam();
    test::TempDir dir;
    const std::string source = dir.file("source.wav").toStdString();
    const std::string copy = dir.file("copy.m4a").toStdString();
    MediaFixtures::writeAudio(source, MediaFixtures::tone(1000, 3, c.sourceRate, c.sourceChannels),
                              MediaFixtures::Kind::wavFloat);
    transcode(source, copy, c.rate, c.channels, c.bitRate);

    // A finished file stands under its final name alone.
    EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
    const MediaFile file = MediaFile::open(copy);
    ASSERT_EQ(file.audioTracks().size(), 1u);
    EXPECT_EQ(file.audioTracks()[0].codec, "aac");
    EXPECT_EQ(file.audioTracks()[0].sampleRate, c.rate);
    EXPECT_EQ(file.audioTracks()[0].channels, c.channels);
    // One AAC frame of 1024 samples lasts about 46 ms at 22050 Hz, more than the 30 ms allowed, so
    // a whole frame of padding counted as sound would fail there.
    EXPECT_NEAR(file.duration(), 3.0, 0.03);
    const auto sound = Audio::decode(copy, std::nullopt);
    ASSERT_TRUE(sound);
    // Decoding delivers 16000 Hz whatever the track's rate, so 3 s make 48000 samples; 32 samples
    // are 2 ms.
    EXPECT_NEAR(static_cast<double>(sound->size()), 48000, 32);
    // A quarter of a second is left out at each end (4000 of 48000 samples), where the codec's
    // start and end could disturb the count of zero crossings.
    EXPECT_NEAR(MediaFixtures::zeroCrossingHz(std::span<const float>(*sound).subspan(4000, 40000), 16000), 1000, 10);
}

INSTANTIATE_TEST_SUITE_P(Formats, M4aWrites,
                         ::testing::Values(WriteCase{"stereo96to48", 96000, 2, 48000, 2, 256000},
                                           WriteCase{"mono22050", 22050, 1, 22050, 1, 128000},
                                           WriteCase{"sixChannelsToTwo", 44100, 6, 44100, 2, 256000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(M4aWriter, AWriterDroppedBeforeFinishingLeavesNothingBehind) {
    test::TempDir dir;
    const std::string copy = dir.file("copy.m4a").toStdString();
    {
        M4aWriter writer(copy, 44100, 2, 256000);
        const auto tone = MediaFixtures::tone(440, 1, 44100, 2);
        writer.write(tone.samples);
        // Proves the partial file was there, so its absence after the block is the work of the
        // destructor.
        EXPECT_TRUE(std::filesystem::exists(writer.partPath()));
    }
    EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST(M4aWriter, FailsClearlyWhereItCannotWrite) {
    test::TempDir dir;
    try {
        M4aWriter writer(dir.file("no/such/folder/copy.m4a").toStdString(), 44100, 2, 256000);
        FAIL() << "wrote into a missing folder";
    } catch (const MediaError& e) {
        EXPECT_TRUE(e.is(MediaCode::writeFailed)) << e.why();
        EXPECT_FALSE(e.userText().empty());
    }
    // A rate or channel count of zero is rejected in the constructor.
    EXPECT_THROW(M4aWriter(dir.file("a.m4a").toStdString(), 0, 2, 256000), MediaError);
    EXPECT_THROW(M4aWriter(dir.file("a.m4a").toStdString(), 44100, 0, 256000), MediaError);
    M4aWriter writer(dir.file("b.m4a").toStdString(), 44100, 2, 256000);
    // Three floats are one and a half stereo frames.
    const float odd[3] = {0, 0, 0};
    EXPECT_THROW(writer.write(odd), MediaError);  // not whole stereo frames
}

// The encoder's options are set as given; a value or a name it does not
// take is refused when the writer is made, not dropped without a word.
TEST(EncodedWriterOptions, GivenOptionsAreTakenOrRefused) {
    struct Case {
        const char* key;
        const char* value;
        bool taken;
    };
    // The third row is a wrong value for a known option, the fourth a name the encoder does not
    // know.
    const Case cases[] = {{"aac_coder", "fast", true}, {"aac_coder", "twoloop", true}, {"aac_coder", "quickest", false},
                          {"no_such_option", "1", false}};
    test::TempDir dir;
    int made = 0;
    for (const Case& c : cases) {
        EncodedWriter::Layout layout;
        // FFmpeg's name for the muxer that writes M4A.
        layout.container = "ipod";
        layout.audio.push_back({"aac", 44100, 1, 128000, {{c.key, c.value}}});
        // The counter gives each case its own file, so no case meets one left by another.
        const std::string path = dir.file(QStringLiteral("options %1.m4a").arg(++made)).toStdString();
        if (c.taken) {
            EncodedWriter writer(path, layout);
            writer.writeAudio(0, std::vector<float>(44100, 0.1f));
            EXPECT_NO_THROW(writer.finish()) << c.key << "=" << c.value;
        } else {
            // The refusal is due at construction, before any audio has been written.
            EXPECT_THROW(EncodedWriter(path, layout), MediaError) << c.key << "=" << c.value;
        }
    }
}

}  // namespace
}  // namespace sonark
