/*
 * Checks how Audio::decode turns media files into 16 kHz mono float samples, and the rules that
 * sort its failures. Most decode tests write a generated sound into a temporary directory, decode
 * it and compare length or pitch within a tolerance, since resampling and lossy codecs alter the
 * samples. The tests of the failure rules need no files: they build errors, some with a chain of
 * causes, and ask whether a partial read is kept and whether a failure is lasting.
 */
#include "media/Audio.h"
#include "media/MediaFile.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"
#include "WavBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace sonark {
namespace {

using test::MediaFixtures;
using test::Sound;

std::string pathIn(const test::TempDir& dir, const char* name) { return dir.file(QString::fromUtf8(name)).toStdString(); }

// from and to are sample positions at 16 kHz, to excluded: 16000 and 144000 pick out seconds 1 to
// 9, away from the edges where codecs and resampling disturb a tone. to must not lie past the end,
// as subspan requires.
double hzOf(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    return MediaFixtures::zeroCrossingHz(std::span<const float>(samples).subspan(from, to - from), 16000);
}

// Every container and codec we read gives 16 kHz mono of the right length and
// pitch, whatever the source's rate and channel count.
struct FormatCase {
    const char* name;
    MediaFixtures::Kind kind;
    int rate;
    int channels;
};

class DecodeFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodeFormats, TenSecondsGiveOneHundredSixtyThousandFramesAtTheSourcePitch) {
    const FormatCase c = GetParam();
    test::TempDir dir;
    const std::string path = pathIn(dir, c.name);
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 10, c.rate, c.channels), c.kind);

    const auto samples = Audio::decode(path, 1200);
    ASSERT_TRUE(samples);
    // Ten seconds at 16000 a second are 160000; the 32 samples of slack are 2 ms, for codec
    // padding and resampler edges.
    EXPECT_NEAR(static_cast<double>(samples->size()), 160000, 32) << c.name;
    EXPECT_NEAR(hzOf(*samples, 16000, 144000), 440, 4.4) << c.name;
    // A 0.5 sine stays at 0.5 whether it came as one channel or as the
    // average of two identical ones.
    EXPECT_NEAR(MediaFixtures::rms(std::span<const float>(*samples).subspan(16000, 128000)), 0.5 / std::sqrt(2), 0.02)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, DecodeFormats,
    ::testing::Values(FormatCase{"stereo44.wav", MediaFixtures::Kind::wav, 44100, 2},
                      FormatCase{"float48.wav", MediaFixtures::Kind::wavFloat, 48000, 1},
                      FormatCase{"stereo.aiff", MediaFixtures::Kind::aiff, 44100, 2},
                      FormatCase{"stereo.flac", MediaFixtures::Kind::flac, 96000, 2},
                      FormatCase{"stereo.mp3", MediaFixtures::Kind::mp3, 44100, 2},
                      FormatCase{"stereo.ogg", MediaFixtures::Kind::ogg, 22050, 2},
                      FormatCase{"stereo.opus", MediaFixtures::Kind::opus, 48000, 2},
                      FormatCase{"mono.m4a", MediaFixtures::Kind::m4a, 44100, 1},
                      FormatCase{"stereo8k.m4a", MediaFixtures::Kind::m4a, 8000, 2}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so stereo44.wav becomes
        // stereo44_wav. The cast matters because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(AudioDecode, AnAiffDecodesToTheSameSamplesAsTheWavItCameFrom) {
    test::TempDir dir;
    const Sound sound = MediaFixtures::join(MediaFixtures::chord({220, 330, 550}, 1.5, 44100, 2),
                                            MediaFixtures::noise(1.5, 44100, 2, 0.3f));
    MediaFixtures::writeAudio(pathIn(dir, "a.wav"), sound, MediaFixtures::Kind::wav);
    MediaFixtures::writeAudio(pathIn(dir, "a.aiff"), sound, MediaFixtures::Kind::aiff);
    const auto wav = Audio::decode(pathIn(dir, "a.wav"), std::nullopt);
    const auto aiff = Audio::decode(pathIn(dir, "a.aiff"), std::nullopt);
    ASSERT_TRUE(wav && aiff);
    // Both files hold the same sound uncompressed, so exact equality is asked, noise included; a
    // mistake in AIFF's big-endian byte order would break it.
    EXPECT_EQ(*wav, *aiff);
}

TEST(AudioDecode, AMovieWithFortyEightKilohertzAacGivesOneHundredSixtyThousandFrames) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "movie.mp4");
    MediaFixtures::writeMovie(path, 10, {MediaFixtures::tone(1000, 10, 48000, 2)});
    const auto samples = Audio::decode(path, std::nullopt);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(static_cast<double>(samples->size()), 160000, 32);
    EXPECT_NEAR(hzOf(*samples, 16000, 144000), 1000, 10);
}

TEST(AudioDecode, AMovieWithoutSoundGivesNoneNotAnError) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "silent-film.mp4");
    MediaFixtures::writeMovie(path, 2);
    EXPECT_FALSE(MediaFile::open(path).hasAudio());
    EXPECT_TRUE(MediaFile::open(path).hasVideo());
    // Having no sound is an ordinary answer, an empty optional, which a caller can tell from a
    // failure because failures are thrown as MediaError.
    EXPECT_EQ(Audio::decode(path, std::nullopt), std::nullopt);
}

TEST(AudioDecode, AFileOfSilenceStillGivesItsSamples) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "quiet.wav");
    MediaFixtures::writeAudio(path, MediaFixtures::silence(1, 8000), MediaFixtures::Kind::wav);
    const auto samples = Audio::decode(path, std::nullopt);
    ASSERT_TRUE(samples);
    // The 8000 source samples become 16000. Silence counts as sound: its samples are returned, not
    // an empty optional.
    EXPECT_NEAR(static_cast<double>(samples->size()), 16000, 4);
}

TEST(AudioDecode, AnEmptyTrackGivesNone) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "empty.wav");
    MediaFixtures::writeAudio(path, MediaFixtures::silence(0, 44100, 2), MediaFixtures::Kind::wav);
    // A track that exists but holds no frames gives the same answer as a file with no sound track.
    EXPECT_EQ(Audio::decode(path, std::nullopt), std::nullopt);
}

TEST(AudioDecode, TheFirstAudioTrackInContainerOrderIsRead) {
    test::TempDir dir;
    // The picture first, then a quiet mono track, then a richer stereo one
    // that a "best stream" pick would prefer.
    const std::string path = pathIn(dir, "two-tracks.mp4");
    MediaFixtures::writeMovie(path, 3, {MediaFixtures::tone(440, 3, 22050, 1, 0.2f),
                                        MediaFixtures::tone(1500, 3, 48000, 2, 0.8f)});
    const MediaFile file = MediaFile::open(path);
    ASSERT_EQ(file.audioTracks().size(), 2u);
    // streamIndex counts the container's streams, picture included, while the position in
    // audioTracks counts sound alone: the first sound track is entry 0 but stream 1.
    EXPECT_EQ(file.audioTracks()[0].streamIndex, 1);
    EXPECT_EQ(file.audioTracks()[0].sampleRate, 22050);
    EXPECT_EQ(file.audioTracks()[0].channels, 1);
    EXPECT_EQ(file.audioTracks()[1].sampleRate, 48000);
    EXPECT_EQ(file.audioTracks()[1].channels, 2);

    const auto samples = Audio::decode(path, std::nullopt);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(hzOf(*samples, 8000, 40000), 440, 4.4);
}

TEST(AudioDecode, SoundBeforeThePictureIsReadToo) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "sound-first.mp4");
    MediaFixtures::writeMovie(path, 2, {MediaFixtures::tone(660, 2, 44100, 2)}, /*videoFirst=*/false);
    const MediaFile file = MediaFile::open(path);
    ASSERT_EQ(file.audioTracks().size(), 1u);
    EXPECT_EQ(file.audioTracks()[0].streamIndex, 0);
    const auto samples = Audio::decode(path, std::nullopt);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(hzOf(*samples, 4000, 28000), 660, 6.6);
}

TEST(AudioDecode, MaxSecondsBoundsTheDecode) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "long.flac");
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 5, 44100, 2), MediaFixtures::Kind::flac);
    const auto samples = Audio::decode(path, 2.5);
    ASSERT_TRUE(samples);
    // 2.5 s times 16000 is 40000, with no tolerance: the bound is cut to the sample, although the
    // file holds 5 s.
    EXPECT_EQ(samples->size(), 40000u);
}

// A file cut short keeps what came before the cut when at least 90 % of its
// declared length decoded; the cut is a lasting failure either way.
TEST(AudioDecode, AFileCutAtNinetyFivePercentKeepsTheSamplesBeforeTheCut) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "cut.wav");
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 10, 44100, 2), MediaFixtures::Kind::wav);
    // Decoded before the cut, because truncate shortens this same file.
    const auto whole = Audio::decode(path, std::nullopt);
    ASSERT_TRUE(whole);
    MediaFixtures::truncate(path, 0.95);

    const auto kept = Audio::decode(path, std::nullopt);
    ASSERT_TRUE(kept);
    // 95 % of 160000 is 152000, above the 144000 that the 90 % rule asks for. The slack covers the
    // header, which counts towards the size being cut.
    EXPECT_NEAR(static_cast<double>(kept->size()), 152000, 200);
    // The samples before the cut are the same as those of the whole file.
    const std::size_t n = kept->size() - 100;
    for (std::size_t i = 0; i < n; i += 997) ASSERT_FLOAT_EQ((*kept)[i], (*whole)[i]) << i;
}

TEST(AudioDecode, AFileCutAtEightyFivePercentIsALastingFailure) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "cut.wav");
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 10, 44100, 2), MediaFixtures::Kind::wav);
    // About 136000 of 160000 samples remain, under the 144000 needed, so decode throws instead of
    // returning them.
    MediaFixtures::truncate(path, 0.85);
    try {
        Audio::decode(path, std::nullopt);
        FAIL() << "a cut file decoded whole";
    } catch (const MediaError& e) {
        EXPECT_TRUE(e.is(MediaCode::truncated)) << e.why();
        EXPECT_TRUE(Audio::isLastingDecodeFailure(e));
    }
}

TEST(AudioDecode, AnM4aCutBeforeItsIndexIsALastingFailure) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "cut.m4a");
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 3, 44100, 2), MediaFixtures::Kind::m4a);
    MediaFixtures::truncate(path, 0.95);  // the index of an MP4 written in one pass comes last
    try {
        Audio::decode(path, std::nullopt);
        FAIL() << "a cut M4A decoded";
    } catch (const MediaError& e) {
        EXPECT_TRUE(Audio::isLastingDecodeFailure(e)) << e.why();
    }
}

TEST(AudioDecode, AFileThatIsNotMediaIsALastingFailure) {
    test::TempDir dir;
    const std::string path = pathIn(dir, "notes.mp3");
    MediaFixtures::writeText(path, std::string(4096, 'x'));
    try {
        Audio::decode(path, std::nullopt);
        FAIL() << "text decoded as sound";
    } catch (const MediaError& e) {
        EXPECT_TRUE(e.is(MediaCode::cannotOpen)) << e.why();
        EXPECT_TRUE(Audio::isLastingDecodeFailure(e));
    }
}

TEST(AudioDecode, AMissingFileCannotBeOpened) {
    test::TempDir dir;
    try {
        Audio::decode(pathIn(dir, "gone.wav"), std::nullopt);
        FAIL();
    } catch (const MediaError& e) {
        // A missing file gives the same code as a file that is not media, and userText must have
        // something to show.
        EXPECT_TRUE(e.is(MediaCode::cannotOpen)) << e.why();
        EXPECT_FALSE(e.userText().empty());
    }
}

// The kept-read rule, case by case.
struct KeptCase {
    const char* what;
    std::shared_ptr<std::exception> error;
    // The declared length in seconds; 0 when it is not known.
    double expected;
    // Counted at 16 kHz, so 152000 is 9.5 s.
    std::int64_t samples;
    bool kept;
};

std::shared_ptr<std::exception> media(MediaCode code, std::shared_ptr<const MediaError> cause = nullptr) {
    return std::make_shared<MediaError>(code, "x", std::move(cause));
}
// An error in the network domain. Put in as the cause of another error, it turns a lasting failure
// into a passing one.
std::shared_ptr<const MediaError> network() {
    return std::make_shared<MediaError>(MediaDomain::network, ETIMEDOUT, "timed out");
}

// Two conditions must both hold: at least 90 % of the expected samples, and no passing reason in
// the error or its causes. For 10 s the line is 144000 of 160000, so exactly 144000 is kept and
// 136000 is not. An unknown length gives nothing to measure against, so the read is dropped. A
// foreign exception is not a passing reason, so 152000 samples survive it.
TEST(AudioKeptRead, KeepsOnlyLongEnoughReadsThatDidNotFailForAPassingReason) {
    const KeptCase cases[] = {
        {"lasting at 95 %", media(MediaCode::truncated), 10, 152000, true},
        {"lasting at exactly 90 %", media(MediaCode::decodeFailed), 10, 144000, true},
        {"lasting at 85 %", media(MediaCode::decodeFailed), 10, 136000, false},
        {"no error at 95 %", nullptr, 10, 152000, true},
        {"interrupted at 95 %", media(MediaCode::interrupted), 10, 152000, false},
        {"device lost at 95 %", media(MediaCode::sourceLost), 10, 152000, false},
        {"network cause at 95 %", media(MediaCode::decodeFailed, network()), 10, 152000, false},
        {"unknown length", media(MediaCode::decodeFailed), 0, 152000, false},
        {"another domain", std::make_shared<std::runtime_error>("x"), 10, 152000, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Audio::keepsFailedRead(c.error.get(), c.expected, c.samples), c.kept) << c.what;
}

// This is not the reverse of the rule above: a std::runtime_error does not spoil a kept read, yet
// it is not lasting either. A network cause overrides a code such as decodeFailed, which is
// lasting by itself. Lack of memory or disk space and POSIX errors are not lasting, since they say
// nothing about the file's content.
TEST(AudioFailures, LastingOrPassing) {
    struct Case {
        const char* what;
        std::shared_ptr<std::exception> error;
        bool lasting;
    };
    const Case cases[] = {
        {"Audio domain", std::make_shared<MediaError>(MediaError::audio(AudioCode::endedIncomplete)), true},
        {"decode failed", media(MediaCode::decodeFailed), true},
        {"cut file", media(MediaCode::truncated), true},
        {"refused", media(MediaCode::refused), true},
        {"no decoder", media(MediaCode::noDecoder), true},
        {"interrupted", media(MediaCode::interrupted), false},
        {"device lost", media(MediaCode::sourceLost), false},
        {"out of memory", media(MediaCode::outOfMemory), false},
        {"disk full", media(MediaCode::diskFull), false},
        {"network cause", media(MediaCode::decodeFailed, network()), false},
        {"POSIX", std::make_shared<MediaError>(MediaDomain::system, ENOENT, "x"), false},
        {"not ours", std::make_shared<std::runtime_error>("x"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Audio::isLastingDecodeFailure(*c.error), c.lasting) << c.what;
}

TEST(AudioFailures, NetworkCauseIsLookedForInTheFirstFourErrors) {
    // depth counts the errors in the chain, with the network one innermost. Depth 4 is three
    // decodeFailed wrappers around it, so it sits fourth and is found; at depth 5 it sits fifth,
    // past the limit.
    auto chain = [](int depth) {
        std::shared_ptr<const MediaError> e = network();
        for (int i = 1; i < depth; ++i) e = std::make_shared<MediaError>(MediaCode::decodeFailed, "x", e);
        return e;
    };
    EXPECT_TRUE(Audio::hasNetworkCause(chain(1).get()));
    EXPECT_TRUE(Audio::hasNetworkCause(chain(4).get()));
    EXPECT_FALSE(Audio::hasNetworkCause(chain(5).get()));
    EXPECT_FALSE(Audio::hasNetworkCause(nullptr));
    const std::runtime_error other("x");
    EXPECT_FALSE(Audio::hasNetworkCause(&other));
}

TEST(AudioFormat, TheSharedFormatAndSettingsAreSixteenKilohertzMonoFloat) {
    EXPECT_EQ(Audio::format16k().sampleRate, 16000);
    EXPECT_EQ(Audio::format16k().channels, 1);
    EXPECT_TRUE(Audio::format16k().isFloat);
    // The same address twice: the format is one shared object, not built for each call.
    EXPECT_EQ(&Audio::format16k(), &Audio::format16k());
    const OutputSettings& s = Audio::outputSettings();
    EXPECT_EQ(s.formatID, 0x6C70636Du);
    EXPECT_EQ(s.sampleRate, 16000);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.bitDepth, 32);
    EXPECT_TRUE(s.isFloat);
    EXPECT_FALSE(s.isNonInterleaved);
    EXPECT_FALSE(s.isBigEndian);
    // The order counts in this comparison. outOfMemory and diskFull are not in the list although
    // the test above finds them not lasting, so "passing code" and "not lasting" are separate
    // questions.
    EXPECT_EQ(Audio::passingCodes(), (std::vector<MediaCode>{MediaCode::interrupted, MediaCode::sourceLost}));
}

}  // namespace
}  // namespace sonark

// A damaged WAV header claiming about two billion samples a second made the
// resampler ask for gigabytes before reading a sample; such sound is refused.
TEST(AudioDecode, AnAbsurdSampleRateIsRefusedNotResampled) {
    sonark::test::TempDir dir;
    const std::string path = sonark::pathIn(dir, "absurd.wav");
    using sonark::test::le16, sonark::test::le32;
    // The rate is 1,946,205,056. Four times that does not fit in 32 bits and wraps to
    // 3,489,852,928, which is well defined for unsigned values.
    const std::uint32_t rate = 0x7400bb80, dataBytes = 4000;
    // The RIFF size counts what follows its own eight bytes: 36 bytes of headers plus 4000 of
    // data.
    std::string wav = "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16);
    wav += le16(1);               // PCM
    wav += le16(2);               // stereo
    wav += le32(rate);
    wav += le32(rate * 4);        // bytes a second (wraps: damaged anyway)
    // Two channels of 16 bits make 4 bytes a frame, so the 4000 data bytes are 1000 frames.
    wav += le16(4) + le16(16);
    wav += "data" + le32(dataBytes);
    wav.append(dataBytes, '\0');
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(wav.data(), 1, wav.size(), file), wav.size());
    // Closing flushes the buffered bytes; decode opens the path by itself and could otherwise find
    // a short file.
    std::fclose(file);
    EXPECT_ANY_THROW(sonark::Audio::decode(path, std::nullopt));
}
