/*
 * Checks how sound becomes a stored reference: a 64-point waveform, a signature and a duration,
 * made from samples in memory or from a file. The waveform tests work out their points by hand;
 * the reference tests use generated audio and read the signature back to compare its length.
 * Failures are told apart by exception type, according to whether decoding, the search for sound
 * or the signing refused the input.
 */
#include "RecognitionTestKit.h"
#include "recognition/FingerprintError.h"
#include "recognition/FingerprintReference.h"

#include "media/MediaError.h"
#include "media/testing/MediaFixtures.h"
#include "signature/Signature.h"
#include "signature/SignatureFailure.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <limits>
#include <vector>

using namespace sonark;
using test::MediaFixtures;

namespace {

// The waveform is a row of 4-byte little-endian floats. Bytes at the end that do not fill a float
// are ignored, and an empty array gives no points.
std::vector<float> pointsOf(const QByteArray& waveform) {
    std::vector<float> points;
    for (qsizetype at = 0; at + 4 <= waveform.size(); at += 4)
        points.push_back(qFromLittleEndian<float>(waveform.constData() + at));
    return points;
}

using test::signatureOf;

}  // namespace

TEST(FingerprintWaveform, HundredFramesAreOnePointEach) {
    std::vector<float> samples(100);
    // The signs alternate so that a point taken without the absolute value would show. Loudness
    // grows to the end, so scaling by the unused last sample, 0.5, instead of 0.32 would fail as
    // well.
    for (int i = 0; i < 100; ++i) samples[i] = (i % 2 ? -1.0f : 1.0f) * float(i + 1) / 200.0f;
    const std::vector<float> points = pointsOf(Fingerprint::waveform(samples));
    ASSERT_EQ(points.size(), 64u);
    // step 1: |x| of the first 64 samples over the largest of them (64 / 200)
    for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(points[i], float(i + 1) / 64.0f) << i;
}

TEST(FingerprintWaveform, StepsOfWholeFramesScaledToTheLoudest) {
    // 130 frames: step 2, frames 128 and 129 unused (they are loud and must not count).
    std::vector<float> samples(130, 0.1f);
    // Frames 10 and 11 are the two of point 10 / 2 = 5. The others become 0.1 / 0.4 = 0.25; had
    // the loud tail counted, they would be 0.1 and point 5 would be 0.4.
    samples[10] = samples[11] = 0.4f;
    samples[128] = samples[129] = 1.0f;
    const std::vector<float> points = pointsOf(Fingerprint::waveform(samples));
    ASSERT_EQ(points.size(), 64u);
    EXPECT_FLOAT_EQ(points[5], 1.0f);
    EXPECT_FLOAT_EQ(points[0], 0.25f);
    EXPECT_FLOAT_EQ(points[63], 0.25f);
}

TEST(FingerprintWaveform, FewFramesSilenceAndNothing) {
    // Two frames are fewer than the 64 points, where 2 / 64 in whole numbers would give a step of
    // 0. Each frame still gets its own point, scaled by 0.5, and zeros fill the rest.
    const std::vector<float> few{0.5f, -0.25f};
    const std::vector<float> fewPoints = pointsOf(Fingerprint::waveform(few));
    ASSERT_EQ(fewPoints.size(), 64u);
    EXPECT_FLOAT_EQ(fewPoints[0], 1.0f);
    EXPECT_FLOAT_EQ(fewPoints[1], 0.5f);
    for (int i = 2; i < 64; ++i) EXPECT_EQ(fewPoints[i], 0.0f);

    // The loudest sample is 0 here, and dividing by it would give NaN; the points have to be plain
    // zeros.
    const std::vector<float> silent(16000, 0.0f);
    const std::vector<float> silentPoints = pointsOf(Fingerprint::waveform(silent));
    ASSERT_EQ(silentPoints.size(), 64u);
    for (float p : silentPoints) EXPECT_EQ(p, 0.0f);

    // No samples give no bytes at all, unlike silence, which gives 64 zeros.
    EXPECT_TRUE(Fingerprint::waveform({}).isEmpty());
}

TEST(FingerprintReference, FromBufferSignsTheWholeSound) {
    const test::Sound chord = MediaFixtures::chord({220, 330, 440}, 4.0, 16000);
    const Fingerprint::Reference reference = Fingerprint::referenceFromBuffer(chord.samples);
    EXPECT_DOUBLE_EQ(reference.duration, 4.0);
    // 64 points of 4 bytes each, whatever the length of the sound.
    EXPECT_EQ(reference.waveform.size(), 256);
    EXPECT_DOUBLE_EQ(signatureOf(reference.signature).duration(), 4.0);
}

TEST(FingerprintReference, RefusedSoundFailsWithTheEnginesError) {
    std::vector<float> samples(16000, 0.1f);
    // One sample that is not a number among 16000 is enough for the whole buffer to be refused.
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(Fingerprint::referenceFromBuffer(samples), SignatureFailure);
}

TEST(FingerprintReference, LongFileIsCutAtTwentyMinutes) {
    test::TempDir dir;
    const QString path = dir.file("set.wav");
    // 1,300 s at 8 kHz keeps the file small; the decoder brings it to 16 kHz.
    MediaFixtures::writeAudio(path.toStdString(), MediaFixtures::tone(440, 1300, 8000), MediaFixtures::Kind::wav);
    // The 1300 s are cut to 1200 without an error. That also keeps the reference shorter than the
    // 22 minutes at which building a catalog fails.
    const Fingerprint::Reference reference = Fingerprint::reference(path);
    EXPECT_DOUBLE_EQ(reference.duration, 1200);
    EXPECT_NEAR(signatureOf(reference.signature).duration(), 1200, 0.01);
    EXPECT_EQ(reference.waveform.size(), 256);
}

TEST(FingerprintReference, FileWithoutSoundFails) {
    test::TempDir dir;
    const QString path = dir.file("silent film.mp4");
    MediaFixtures::writeMovie(path.toStdString(), 2.0);
    // Caught by hand because the number, code and user text are all checked, which EXPECT_THROW
    // cannot do. An exception of another type is not caught here and fails the test.
    try {
        Fingerprint::reference(path);
        FAIL() << "a movie without sound gave a reference";
    } catch (const FingerprintError& error) {
        EXPECT_EQ(error.number(), FingerprintError::Code::noSound);
        EXPECT_EQ(error.code(), "Fingerprint.1");
        EXPECT_EQ(error.userText(),
                  "Sonark found no sound in it. Export the track again with its audio and add that copy.");
    }
}

TEST(FingerprintReference, DecodingErrorsPassUnchanged) {
    test::TempDir dir;
    EXPECT_THROW(Fingerprint::reference(dir.file("missing.wav")), MediaError);
    const QString text = dir.file("notes.wav");
    MediaFixtures::writeText(text.toStdString(), "not a sound file at all");
    // The file exists and is named as a sound, but its content decides. The decoder's own error
    // type reaches the caller, not a FingerprintError.
    EXPECT_THROW(Fingerprint::reference(text), MediaError);
}
