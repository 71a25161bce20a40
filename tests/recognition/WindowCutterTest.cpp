/*
 * Feeds a cutter made-up 16 kHz sound in blocks and compares the signatures it returns, byte for
 * byte, with signing the same stretch of samples directly. The expected cut is a 12 s window every
 * 6 s, plus a shorter one wherever at least 3 s of sound remain after a start. Small helpers make
 * the sound, sign a stretch and run a cutter from first block to finish; the tests that look at it
 * mid-stream append the blocks themselves.
 */
#include "recognition/WindowCutter.h"

#include "foundation/concurrency/ReadFailure.h"
#include "media/testing/MediaFixtures.h"
#include "signature/Signature.h"
#include "signature/SignatureGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace sonark {
namespace {

// Music-like sound at 16 kHz: a chord with a little noise, so every window
// carries peaks and signs to bytes of its own.
std::vector<float> sound(std::int64_t samples) {
    // One second more than asked for is made, so the resize at the end only ever cuts and never
    // pads with silence.
    const double seconds = static_cast<double>(samples) / 16000.0 + 1;
    auto chord = test::MediaFixtures::chord({220, 330, 523, 1200}, seconds, 16000, 1, 0.4f).samples;
    const auto noise = test::MediaFixtures::noise(seconds, 16000, 1, 0.05f, 7).samples;
    // The noise tells the windows apart: a steady chord of whole-number frequencies repeats every
    // second, so windows 6 s apart would sound alike. Its gain swings between 0 and 1 about every
    // 18,850 samples (1.2 s).
    for (std::size_t i = 0; i < chord.size(); ++i) chord[i] += noise[i] * (0.5f + 0.5f * std::sin(i / 3000.0f));
    chord.resize(static_cast<std::size_t>(samples));
    return chord;
}

// The reference the cutter is held to. The caller keeps start + length within the samples, since
// subspan does not check it.
QByteArray signatureOf(const std::vector<float>& samples, std::int64_t start, std::int64_t length) {
    const auto bytes = SignatureGenerator::signQuery(std::span<const float>(samples).subspan(
                                                         static_cast<std::size_t>(start), static_cast<std::size_t>(length)))
                           .dataRepresentation();
    // The array copies the bytes; the buffer they come from ends with this function.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The block must be above zero, or the loop would not advance.
WindowReader::Output cut(const std::vector<float>& samples, std::size_t block, double assetSeconds = 0) {
    WindowCutter cutter(static_cast<double>(samples.size()) / 16000.0);
    // The last block is cut to what is left: 150,000 samples in blocks of 4,096 make 36 whole
    // blocks and one of 2,544.
    for (std::size_t at = 0; at < samples.size(); at += block)
        cutter.append(std::span<const float>(samples).subspan(at, std::min(block, samples.size() - at)));
    return cutter.finish(assetSeconds);
}

struct Window {
    std::int64_t start;
    std::int64_t length;
};

struct CutCase {
    std::int64_t total;
    std::vector<Window> windows;
};

class WindowCutterTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(WindowCutterTable, CutsTheWindowsAtTheirStartsAndLengths) {
    const CutCase& c = GetParam();
    const std::vector<float> samples = sound(c.total);
    // 42.5 is the length of no row (the longest is 25 s), so a result that mixed up the sound's
    // own length and the asset's would show.
    const WindowReader::Output output = cut(samples, 4096, 42.5);

    ASSERT_EQ(output.signatures.size(), qsizetype(c.windows.size()));
    for (std::size_t k = 0; k < c.windows.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(output.signatures[qsizetype(k)], signatureOf(samples, c.windows[k].start, c.windows[k].length));
        const auto bytes = output.signatures[qsizetype(k)];
        // Reads the bytes back to check that the signature itself records the window's length, a
        // short tail's included.
        const Signature back = Signature::fromData(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        EXPECT_EQ(back.samples(), std::uint32_t(c.windows[k].length));
    }
    EXPECT_DOUBLE_EQ(output.seconds, static_cast<double>(c.total) / 16000.0);
    EXPECT_DOUBLE_EQ(output.assetSeconds, 42.5);
}

// At 240,000 samples the start at 192,000 leaves exactly 48,000, the shortest window kept. At
// 400,000 the start at 384,000 would leave 16,000, so the windows end with the one at 288,000.
INSTANTIATE_TEST_SUITE_P(
    Totals, WindowCutterTable,
    ::testing::Values(CutCase{40000, {}},  // 2.5 s: no window, still a result
                      CutCase{47999, {}},
                      CutCase{48000, {{0, 48000}}},
                      CutCase{150000, {{0, 150000}, {96000, 54000}}},
                      CutCase{192000, {{0, 192000}, {96000, 96000}}},
                      CutCase{240000, {{0, 192000}, {96000, 144000}, {192000, 48000}}},
                      CutCase{280000, {{0, 192000}, {96000, 184000}, {192000, 88000}}},
                      CutCase{400000, {{0, 192000}, {96000, 192000}, {192000, 192000}, {288000, 112000}}}));

TEST(WindowCutter, BlockSizesDoNotChangeTheWindows) {
    const std::vector<float> samples = sound(500000);
    const WindowReader::Output whole = cut(samples, samples.size());
    ASSERT_EQ(whole.signatures.size(), 5);
    // 96,001 is one sample more than the step between windows, so the block edges drift against
    // the window starts.
    for (std::size_t block : {std::size_t(1024), std::size_t(4096), std::size_t(96001)}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(cut(samples, block), whole);
    }
}

TEST(WindowCutter, SignsDuringTheStreamAndKeepsNinetySecondsForMusic) {
    WindowCutter cutter(100);
    const std::vector<float> block = sound(100000);
    // 15 blocks: 1,500,000 samples, crossing the 1,440,000 cap inside a block.
    for (int i = 0; i < 15; ++i) {
        cutter.append(block);
        // Each full window is out once the sound of its last frame's
        // neighbourhood is in: 704 samples past its end.
        const std::int64_t fed = 100000 * (i + 1);
        // The step is added before dividing so that too little sound counts as none: 100,000 fed
        // gives 3,296 / 96,000 = 0, and 200,000 gives 103,296 / 96,000 = 1.
        EXPECT_EQ(cutter.signatures().size(), (fed - 192704 + 96000) / 96000) << i;
    }
    EXPECT_EQ(cutter.musicHeld(), std::size_t(WindowCutter::musicCap));
    // Only the sound held for music stops at the cap; the count of samples and the windows go on.
    EXPECT_EQ(cutter.total(), 1500000);
    // Full windows were signed during the stream, not at the end.
    EXPECT_EQ(cutter.signatures().size(), (1500000 - 192000) / 96000 + 1);
}

TEST(WindowCutter, NoSampleIsNoSoundAndAnySampleIsAResult) {
    WindowCutter empty(10);
    empty.append({});
    // EXPECT_THROW checks only the type, so the inner catch compares the value and throws again
    // for the outer check to see.
    EXPECT_THROW(
        {
            try {
                empty.finish(10);
            } catch (const WindowReader::Failure& f) {
                EXPECT_EQ(f, WindowReader::Failure::noSound());
                throw;
            }
        },
        WindowReader::Failure);

    WindowCutter one(std::numeric_limits<double>::infinity());  // a wild expectation only sizes a reservation
    const float sample = 0.25f;
    one.append(std::span(&sample, 1));
    const WindowReader::Output output = one.finish(0);
    EXPECT_TRUE(output.signatures.isEmpty());
    EXPECT_DOUBLE_EQ(output.seconds, 1.0 / 16000.0);
    EXPECT_EQ(output.musicness, 0);
}

TEST(WindowCutter, AWindowTheEngineRefusesIsLeftOutAndTheOthersMoveUp) {
    std::vector<float> samples = sound(288000);  // windows 0, 6, 12 s, tail at 18 s
    samples[1000] = std::numeric_limits<float>::quiet_NaN();  // only in the first window
    // 288,000 samples give starts at 0, 96,000 and 192,000. The bad sample lies before the second
    // start, so just the first window is lost and the list closes up without a gap.
    const WindowReader::Output output = cut(samples, 4096);
    ASSERT_EQ(output.signatures.size(), 2);
    EXPECT_EQ(output.signatures[0], signatureOf(samples, 96000, 192000));
    EXPECT_EQ(output.signatures[1], signatureOf(samples, 192000, 96000));
}

TEST(WindowReaderFailure, ComparesCaseAndPayload) {
    using F = WindowReader::Failure;
    EXPECT_EQ(F::tooSlow(30), F::tooSlow(30));
    EXPECT_FALSE(F::tooSlow(30) == F::tooSlow(15));
    EXPECT_FALSE(F::tooSlow(30) == F::cancelled());
    EXPECT_FALSE(F::noSound() == F::cancelled());
    EXPECT_EQ(F::unreadable("start"), F::unreadable("start"));
    EXPECT_FALSE(F::unreadable("start") == F::unreadable("status 3"));
}

}  // namespace
}  // namespace sonark
