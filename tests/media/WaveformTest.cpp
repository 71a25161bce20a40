/*
 * Pins down the answers of Waveform::peaks: one value per column of the asked window, measured
 * against the loudest sample, or none when there is nothing to read. The tests write their own
 * files in a temporary folder. Files from wav() have a fixed rate of 8 kHz, so sample n sits at n
 * / 8000 s and the expected columns can be worked out by hand.
 */
#include "media/Waveform.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sonark {
namespace {

using test::MediaFixtures;

TEST(Waveform, EmptyWindowsAnswerNoneWithoutOpening) {
    // A real file that has peaks, so a none below comes from the window.
    test::TempDir dir;
    const auto path = dir.file("tone.wav").toStdString();
    MediaFixtures::writeAudio(path, MediaFixtures::tone(440, 1, 8000), MediaFixtures::Kind::wav);
    ASSERT_TRUE(Waveform::peaks(path, 10, 0, 1));
    struct Case {
        int count;
        double from, to;
    };
    // The ends are equal, then reversed; after that the count is zero, then negative.
    for (const Case c : {Case{10, 0.5, 0.5}, Case{10, 0.6, 0.5}, Case{0, 0, 1}, Case{-3, 0, 1}})
        EXPECT_FALSE(Waveform::peaks(path, c.count, c.from, c.to)) << c.count << " " << c.from << " " << c.to;
    EXPECT_FALSE(Waveform::peaks(dir.file("missing.wav").toStdString(), 10, 0, 1));
}

// Writes 16-bit 8 kHz mono samples as a WAV file.
std::string wav(const test::TempDir& dir, const char* name, const std::vector<float>& samples) {
    test::Sound s;
    s.sampleRate = 8000;
    s.samples = samples;
    const auto path = dir.file(name).toStdString();
    MediaFixtures::writeAudio(path, s, MediaFixtures::Kind::wav);
    return path;
}

TEST(Waveform, ColumnsTable) {
    test::TempDir dir;
    std::vector<float> oneLoud(8000, 0.0f);
    // Four columns over one second take 2000 samples each, so sample 4000 is the first of the
    // third column. Being negative, it gives 1 only if a sample's size counts, not its sign.
    oneLoud[4000] = -1.0f;  // -32,768 once written
    std::vector<float> quiet(8000, 0.01f);
    quiet[7999] = 0.02f;
    const auto silent = wav(dir, "silent.wav", std::vector<float>(8000, 0.0f));
    const auto loud = wav(dir, "loud.wav", oneLoud);
    const auto soft = wav(dir, "soft.wav", quiet);
    const auto ramp = [] {
        std::vector<float> r(10);
        for (int i = 0; i < 10; ++i) r[static_cast<std::size_t>(i)] = 0.05f * static_cast<float>(i + 1);
        return r;
    }();
    const auto shortFile = wav(dir, "short.wav", ramp);

    struct Case {
        const char* what;
        std::string path;
        int count;
        double from, to;
        std::vector<float> want;  // compared within 0.01
    };
    // Peaks are divided by the loudest sample, or by 0.05 if that is larger: soft.wav gives 0.01 /
    // 0.05 = 0.2, while the ramp, loudest at 0.5, starts at 0.05 / 0.5 = 0.1.
    const Case cases[] = {
        {"silence stays flat", silent, 4, 0, 1, {0, 0, 0, 0}},
        {"one loudest sample is 1 in its column", loud, 4, 0, 1, {0, 0, 1, 0}},
        {"quiet sound is measured against 0.05", soft, 2, 0, 1, {0.2f, 0.4f}},
        // 10 samples, 20 columns: one sample a column from the left, then zeros.
        {"fewer samples than columns", shortFile, 20, 0, 10.0 / 8000 * 2,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a window past the end ends in zeros", loud, 4, 0.5, 1.5, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto p = Waveform::peaks(c.path, c.count, c.from, c.to);
        ASSERT_TRUE(p) << c.what;
        // The window comes back as asked, not cut to the sound: 0.5 to 1.5 stays, though loud.wav
        // ends at 1.0.
        EXPECT_EQ(p->from, c.from) << c.what;
        EXPECT_EQ(p->to, c.to) << c.what;
        ASSERT_EQ(p->peaks.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(p->peaks[i], c.want[i], 0.01) << c.what << " " << i;
    }
    // Wholly past the end: nothing was read.
    EXPECT_FALSE(Waveform::peaks(loud, 4, 2, 3));
}

TEST(Waveform, AMovieWithoutSoundHasNoPeaks) {
    test::TempDir dir;
    const auto path = dir.file("mute.mp4").toStdString();
    MediaFixtures::writeMovie(path, 0.5);
    EXPECT_FALSE(Waveform::peaks(path, 10, 0, 0.5));
    const auto withSound = dir.file("tone.mp4").toStdString();
    MediaFixtures::writeMovie(withSound, 1, {MediaFixtures::tone(440, 1, 44100, 2)});
    const auto p = Waveform::peaks(withSound, 8, 0.25, 0.75);
    ASSERT_TRUE(p);
    EXPECT_NEAR(*std::max_element(p->peaks.begin(), p->peaks.end()), 1.0, 1e-6);
    // Each column spans 0.0625 s, about 27 cycles of the tone, so all should come near the
    // loudest; a gap would drop below 0.8.
    EXPECT_GT(*std::min_element(p->peaks.begin(), p->peaks.end()), 0.8f);
}

}  // namespace
}  // namespace sonark
