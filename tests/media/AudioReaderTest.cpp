/*
 * Reads sound block by block through AudioReader, where Audio::decode returns it in one piece. A
 * read names a track, the output settings and, if wanted, a time range and a stop token, and then
 * calls next until it gives an empty block. That block says only that the read is over; status and
 * error tell how it ended, so they are looked at afterwards. Bad arguments and a stop requested
 * before opening are thrown by the constructor instead.
 */
#include "media/Audio.h"
#include "media/AudioReader.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::MediaFixtures;
using test::Sound;

// Copies each block before asking for the next and ends at the first empty one, whatever the
// reason for it. blocks is counted up from the caller's value, so it must be set beforehand.
std::vector<float> readAll(AudioReader& reader, std::size_t* blocks = nullptr) {
    std::vector<float> all;
    for (auto b = reader.next(); !b.empty(); b = reader.next()) {
        all.insert(all.end(), b.begin(), b.end());
        if (blocks) ++*blocks;
    }
    return all;
}

// 2 s at 440 Hz, then 3 s at 880 Hz, then 2 s at 440 Hz again.
Sound threeParts(int rate, int channels) {
    // The pitch changes at 2 s and 5 s and the sound ends at 7 s; the ranges read below are chosen
    // against these times.
    return MediaFixtures::join(MediaFixtures::join(MediaFixtures::tone(440, 2, rate, channels),
                                                   MediaFixtures::tone(880, 3, rate, channels)),
                               MediaFixtures::tone(440, 2, rate, channels));
}

TEST(AudioReader, ReadsInBlocksThatAddUpToTheWholeDecode) {
    test::TempDir dir;
    const std::string path = dir.file("a.m4a").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::noise(3, 44100, 2, 0.4f), MediaFixtures::Kind::m4a);
    AudioReader reader(path, 0, Audio::outputSettings());
    std::size_t blocks = 0;
    const auto all = readAll(reader, &blocks);
    // Three seconds are 48000 samples, so more than 10 blocks means fewer than 4800 samples each
    // on average.
    EXPECT_GT(blocks, 10u);
    EXPECT_EQ(reader.status(), AudioReader::Status::completed);
    EXPECT_EQ(reader.error(), nullptr);
    EXPECT_EQ(reader.framesRead(), static_cast<std::int64_t>(all.size()));
    // track describes the source, 44100 Hz stereo, not the 16 kHz mono that was asked for.
    EXPECT_EQ(reader.track().sampleRate, 44100);
    EXPECT_EQ(reader.track().channels, 2);
    EXPECT_EQ(all, Audio::decode(path, std::nullopt).value());
}

struct RangeCase {
    const char* name;
    MediaFixtures::Kind kind;
    int rate;
};

class AudioReaderRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(AudioReaderRanges, ATimeRangeGivesThatStretchOfSound) {
    const RangeCase c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file(QString::fromUtf8(c.name)).toStdString();
    MediaFixtures::writeAudio(path, threeParts(c.rate, 2), c.kind);

    // From 2.25 s for 2.5 s: inside the 880 Hz part.
    AudioReader reader(path, 0, Audio::outputSettings(), AudioRange{2.25, 2.5});
    const auto middle = readAll(reader);
    EXPECT_EQ(reader.status(), AudioReader::Status::completed);
    // 2.5 s times 16000 is 40000, with no tolerance, for the lossy kinds too: the range is cut to
    // the sample, not to a packet.
    EXPECT_EQ(middle.size(), 40000u);
    EXPECT_NEAR(MediaFixtures::zeroCrossingHz(middle, 16000), 880, 8.8);

    // From 5.5 s to the end: the last 1.5 s at 440 Hz.
    AudioReader tail(path, 0, Audio::outputSettings(), AudioRange{5.5, std::nullopt});
    const auto end = readAll(tail);
    // Without a length the range runs to the end of the file: 7 less 5.5 is 1.5 s, or 24000
    // samples. The slack is there because an encoder may pad the end.
    EXPECT_NEAR(static_cast<double>(end.size()), 24000, 32);
    EXPECT_NEAR(MediaFixtures::zeroCrossingHz(std::span<const float>(end).subspan(1000, 20000), 16000), 440, 4.4);
}

// The test name drops the first two characters, so r.wav becomes wav; a full stop is not allowed
// there.
INSTANTIATE_TEST_SUITE_P(Containers, AudioReaderRanges,
                         ::testing::Values(RangeCase{"r.wav", MediaFixtures::Kind::wav, 44100},
                                           RangeCase{"r.flac", MediaFixtures::Kind::flac, 48000},
                                           RangeCase{"r.m4a", MediaFixtures::Kind::m4a, 48000},
                                           RangeCase{"r.mp3", MediaFixtures::Kind::mp3, 44100}),
                         [](const auto& info) { return std::string(info.param.name).substr(2); });

TEST(AudioReader, GivesOtherRatesAndChannelCountsWhenAsked) {
    test::TempDir dir;
    const std::string path = dir.file("hi.flac").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(1000, 2, 96000, 2), MediaFixtures::Kind::flac);
    OutputSettings settings = Audio::outputSettings();
    settings.sampleRate = 48000;
    settings.channels = 2;
    AudioReader reader(path, 0, settings);
    const auto all = readAll(reader);
    // Two seconds at 48000 Hz are 96000 frames, and two interleaved channels make that 192000
    // floats.
    EXPECT_EQ(all.size(), 2u * 96000u);
    const Sound mono = MediaFixtures::mono(Sound{all, 48000, 2});
    EXPECT_NEAR(MediaFixtures::zeroCrossingHz(mono.samples, 48000), 1000, 10);
}

TEST(AudioReader, RefusesSettingsItDoesNotProduce) {
    test::TempDir dir;
    const std::string path = dir.file("a.wav").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 0.2, 16000), MediaFixtures::Kind::wav);
    // Starts from settings that are accepted and changes them, so a refusal is due to the change.
    // In the last case below that is isNonInterleaved, as two interleaved channels are accepted in
    // the test before.
    auto with = [](auto change) {
        OutputSettings s = Audio::outputSettings();
        change(s);
        return s;
    };
    const OutputSettings bad[] = {
        with([](OutputSettings& s) { s.isBigEndian = true; }),
        with([](OutputSettings& s) { s.isFloat = false; }),
        with([](OutputSettings& s) { s.bitDepth = 16; }),
        with([](OutputSettings& s) { s.formatID = 0x61616320; }),
        with([](OutputSettings& s) { s.sampleRate = 0; }),
        with([](OutputSettings& s) { s.channels = 0; }),
        with([](OutputSettings& s) { s.channels = 2; s.isNonInterleaved = true; }),
    };
    for (const auto& s : bad) {
        try {
            AudioReader reader(path, 0, s);
            ADD_FAILURE() << "settings accepted";
        } catch (const MediaError& e) {
            EXPECT_TRUE(e.is(MediaCode::badArgument));
        }
    }
    EXPECT_THROW(AudioReader(path, 1, Audio::outputSettings()), MediaError);  // no second track
    EXPECT_THROW(AudioReader(path, 0, Audio::outputSettings(), AudioRange{-1, std::nullopt}), MediaError);
}

TEST(AudioReader, AStopEndsTheReadWithAPassingFailureAfterWhatCame) {
    test::TempDir dir;
    const std::string path = dir.file("a.ogg").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 3, 44100, 2), MediaFixtures::Kind::ogg);
    std::stop_source stop;
    AudioReader reader(path, 0, Audio::outputSettings(), AudioRange(), stop.get_token());
    // One block is read first, so that framesRead has a value which the stopped call must leave
    // alone.
    ASSERT_FALSE(reader.next().empty());
    const auto before = reader.framesRead();
    stop.request_stop();
    EXPECT_TRUE(reader.next().empty());
    EXPECT_EQ(reader.status(), AudioReader::Status::failed);
    ASSERT_NE(reader.error(), nullptr);
    // A stop in the middle of a read is not thrown: next gives an empty block and the error waits
    // in the reader.
    EXPECT_TRUE(reader.error()->is(MediaCode::interrupted));
    EXPECT_TRUE(Audio::hasPassingCode(reader.error()));
    EXPECT_FALSE(Audio::isLastingDecodeFailure(*reader.error()));
    EXPECT_EQ(reader.framesRead(), before);
}

TEST(AudioReader, AStopBeforeOpeningIsAnInterruption) {
    test::TempDir dir;
    const std::string path = dir.file("a.wav").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 0.5, 16000), MediaFixtures::Kind::wav);
    std::stop_source stop;
    stop.request_stop();
    try {
        AudioReader reader(path, 0, Audio::outputSettings(), AudioRange(), stop.get_token());
        ADD_FAILURE() << "a stopped read opened";
    } catch (const MediaError& e) {
        EXPECT_TRUE(e.is(MediaCode::interrupted)) << e.why();
    }
}

TEST(AudioReader, ACancelledReadHasNoOutcome) {
    test::TempDir dir;
    const std::string path = dir.file("a.wav").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 1, 16000), MediaFixtures::Kind::wav);
    AudioReader reader(path, 0, Audio::outputSettings());
    ASSERT_FALSE(reader.next().empty());
    reader.cancel();
    EXPECT_TRUE(reader.next().empty());
    // cancel leaves the status at reading, whereas a stop through the token ends in failed. Code
    // that waits for completed or failed would see neither after a cancel.
    EXPECT_EQ(reader.status(), AudioReader::Status::reading);
}

TEST(AudioReader, ACutFileEndsFailedAfterHandingOutWhatCameBeforeTheCut) {
    test::TempDir dir;
    const std::string path = dir.file("cut.flac").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 4, 44100, 2), MediaFixtures::Kind::flac);
    MediaFixtures::truncate(path, 0.5);
    AudioReader reader(path, 0, Audio::outputSettings());
    const auto got = readAll(reader);
    // Failed does not take back the blocks already handed out. The 90 % rule is applied by
    // Audio::decode, not here.
    EXPECT_EQ(reader.status(), AudioReader::Status::failed);
    ASSERT_NE(reader.error(), nullptr);
    EXPECT_TRUE(reader.error()->is(MediaCode::truncated)) << reader.error()->why();
    // The whole file would give 64000 samples and half of it roughly 32000; the bounds are wide
    // because FLAC's compressed bytes do not map evenly to time.
    EXPECT_GT(got.size(), 16000u);
    EXPECT_LT(got.size(), 48000u);
}

}  // namespace
}  // namespace sonark
