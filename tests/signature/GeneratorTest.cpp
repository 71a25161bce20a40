#include "signature/Analysis.h"
#include "signature/Framer.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureFailure.h"
#include "signature/SignatureGenerator.h"
#include "signature/Spectrogram.h"
#include "signature/WindowSigner.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>

namespace sonark {
namespace {

std::vector<float> sine(double hz, double seconds, double amp) {
    std::vector<float> out(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = float(amp * std::sin(2 * std::numbers::pi * hz * double(i) / 16000));
    return out;
}

struct FrameRecorder : FrameSink {
    std::vector<float> firstSamples;
    void consume(std::span<const float> frame) override {
        ASSERT_EQ(frame.size(), std::size_t(analysis::frameSize));
        firstSamples.push_back(frame[0]);
    }
};

struct PeakRecorder : PeakSink {
    std::vector<Peak> peaks;
    void consume(const Peak& p, float) override { peaks.push_back(p); }
};

TEST(Framer, FramesStartEveryHopWhateverTheBlocks) {
    std::vector<float> ramp(5000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(160), std::size_t(2048), std::size_t(2100), ramp.size()}) {
        FrameRecorder rec;
        Framer framer(rec);
        for (std::size_t i = 0; i < ramp.size(); i += block)
            framer.consume(ramp.data() + i, std::min(block, ramp.size() - i));
        // (5000 - 2048) / 160 + 1 = 19 whole frames.
        ASSERT_EQ(rec.firstSamples.size(), 19u) << block;
        for (std::size_t k = 0; k < rec.firstSamples.size(); ++k)
            EXPECT_EQ(rec.firstSamples[k], float(k * analysis::hop)) << block;
        EXPECT_EQ(framer.samples(), ramp.size());
    }
}

// Golden values from sound made here: a steady sine gives peaks at its own
// frequency and nowhere else; the quiet floor keeps faint sound out.
TEST(PeakPicker, SteadySineGivesPeaksAtItsFrequency) {
    struct Case {
        double hz, amp;
        bool expectPeaks;
    };
    for (const Case c : {Case{440.0, 0.3, true}, Case{1234.5, 0.05, true}, Case{3000.0, 0.5, true},
                         Case{1000.0, 0.0001, false}, Case{100.0, 0.5, false}, Case{6500.0, 0.5, false}}) {
        PeakRecorder rec;
        PeakPicker picker(rec);
        Spectrogram spectrum(picker);
        Framer framer(spectrum);
        const auto s = sine(c.hz, 2.0, c.amp);
        framer.consume(s.data(), s.size());
        picker.finish();
        EXPECT_EQ(!rec.peaks.empty(), c.expectPeaks) << c.hz;
        for (const Peak& p : rec.peaks)
            EXPECT_NEAR(p.hz(), c.hz, 1.5) << c.hz;
    }
}

// The picker offers its ring's memory for the next spectrum; a sink in
// between that offers none has each spectrum copied in. Both give the same
// peaks: the place offered holds no frame still being judged.
TEST(PeakPicker, SpectraWrittenInItsRingOrCopiedGiveTheSamePeaks) {
    struct Copied : SpectrumSink {
        PeakPicker& picker;
        explicit Copied(PeakPicker& p) : picker(p) {}
        void consume(std::span<const float> power) override { picker.consume(power); }
    };
    const auto sound = test::excerpt(test::render(test::makeSong(13, 10)), 0, 6);
    std::vector<Peak> found[2];
    for (int copied = 0; copied < 2; ++copied) {
        PeakRecorder rec;
        PeakPicker picker(rec);
        Copied copy(picker);
        Spectrogram spectrum(copied ? static_cast<SpectrumSink&>(copy) : picker);
        Framer framer(spectrum);
        framer.consume(sound.data(), sound.size());
        picker.finish();
        found[copied] = rec.peaks;
    }
    ASSERT_GT(found[0].size(), 100u);
    EXPECT_EQ(found[0], found[1]);
}

TEST(SignatureGenerator, RaggedBlocksGiveTheSameSignature) {
    const auto sound = test::excerpt(test::render(test::makeSong(11, 10)), 0, 8);
    const Signature whole = SignatureGenerator::sign(sound);
    ASSERT_GT(whole.peaks().size(), 40u);
    test::Rng rng(5);
    for (int pass = 0; pass < 3; ++pass) {
        SignatureGenerator g;
        std::size_t i = 0;
        while (i < sound.size()) {
            const std::size_t n = std::min<std::size_t>(sound.size() - i, pass == 0 ? 1000 : 1 + rng.below(5000));
            g.append(sound.data() + i, n);
            i += n;
        }
        EXPECT_EQ(g.signature(), whole) << pass;
    }
}

TEST(SignatureGenerator, SameSoundSameBits) {
    const auto sound = test::excerpt(test::render(test::makeSong(12, 8)), 1, 6);
    EXPECT_EQ(SignatureGenerator::sign(sound).dataRepresentation(), SignatureGenerator::sign(sound).dataRepresentation());
}

TEST(SignatureGenerator, RefusesSamplesThatAreNotNumbers) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SignatureGenerator g;
        std::vector<float> block(4000, 0.1f);
        block[1234] = bad;
        EXPECT_THROW(g.append(block), SignatureFailure);
        // The refused block left nothing behind.
        g.append(std::vector<float>(2000, 0.0f));
        EXPECT_EQ(g.signature().samples(), 2000u);
    }
}

TEST(SignatureGenerator, EndsOnce) {
    SignatureGenerator g;
    g.append(std::vector<float>(48000, 0.0f));
    const Signature s = g.signature();
    EXPECT_DOUBLE_EQ(s.duration(), 3.0);
    EXPECT_EQ(g.signature(), s);
    EXPECT_THROW(g.append(std::vector<float>(10, 0.0f)), SignatureFailure);
}

TEST(SignatureGenerator, ShortSoundHasNoPeaks) {
    const Signature s = SignatureGenerator::sign(sine(440, 0.05, 0.5));
    EXPECT_EQ(s.samples(), 800u);
    EXPECT_TRUE(s.peaks().empty());
}

// Windows signed in one pass must be exactly the windows signed alone: the
// catalog matches them against references signed alone. Cases cover windows
// whose edges cut the neighbourhood of a peak, tail windows shorter than 12 s,
// windows too short for a frame, windows given out of order and a window
// ending at the end of the sound.
TEST(WindowSigner, OnePassGivesEachWindowsOwnSignature) {
    const auto song = test::render(test::makeSong(14, 34));
    const auto sound = test::mixAt(test::excerpt(song, 1, 32), test::speechLike(3, 32), 0);
    constexpr std::uint64_t s = 16000;
    const std::vector<SoundWindow> windows = {
        {0, 12 * s},       {6 * s, 12 * s},  {12 * s, 12 * s}, {18 * s, 12 * s}, {24 * s, 8 * s},
        {30 * s, 2 * s},   {3 * s, 5 * s},   {160 * 7, 1000},  {160 * 9, 1024},  {20 * s + 160 * 3, 4 * s},
        {31 * s, 1 * s},   {0, 32 * s},
    };
    const auto together = WindowSigner::sign(sound, windows);
    ASSERT_EQ(together.size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto alone = SignatureGenerator::signQuery(std::span(sound.data() + windows[i].start, windows[i].samples));
        EXPECT_EQ(together[i], alone) << i;
    }
    EXPECT_GT(together[0].peaks().size(), 100u);
    // Windows are queries: under a voice they keep more peaks than the same
    // sound signed as a reference.
    const auto asReference = SignatureGenerator::sign(std::span(sound.data(), windows[0].samples));
    EXPECT_GT(together[0].peaks().size(), asReference.peaks().size());
    EXPECT_TRUE(WindowSigner::sign(sound, std::vector<SoundWindow>{}).empty());
}

TEST(WindowSigner, RefusesWindowsItCannotSign) {
    std::vector<float> sound(64000, 0.1f);
    struct Case {
        std::uint64_t start;
        std::uint32_t samples;
        const char* why;
    };
    for (const Case c : {Case{100, 16000, "off the analysis grid"}, Case{32000, 32001, "past the end"},
                         Case{80000, 10, "starts past the end"}}) {
        EXPECT_THROW(WindowSigner::sign(sound, std::vector<SoundWindow>{{c.start, c.samples}}), SignatureFailure)
            << c.why;
    }
    sound[40000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(WindowSigner::sign(sound, std::vector<SoundWindow>{{32000, 16000}}), SignatureFailure);
    // Also in a window too short to give a frame.
    EXPECT_THROW(WindowSigner::sign(sound, std::vector<SoundWindow>{{39840, 500}}), SignatureFailure);
    // A window that does not hold the bad sample is signed.
    EXPECT_NO_THROW(WindowSigner::sign(sound, std::vector<SoundWindow>{{0, 32000}}));
}

// The windows a stream of sound is cut into must be exactly those windows
// signed alone, however the sound arrives, and each must come out as soon as
// its sound and the 50 ms after it are in: the program reads a video's sound
// once, block by block, and matches the windows while it reads.
struct StreamCase {
    const char* name;
    std::uint64_t total;                  // samples of sound
    std::vector<std::size_t> blocks;      // block sizes, used in turn
    WindowStreamSigner::Grid grid;
    bool finishes = true;                 // false: the read stops and drops the stream

    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class WindowStreamTable : public ::testing::TestWithParam<StreamCase> {};

TEST_P(WindowStreamTable, EachWindowAsSignedAloneAsSoonAsItsSoundIsIn) {
    const StreamCase& c = GetParam();
    static const auto sound = test::mixAt(test::excerpt(test::render(test::makeSong(14, 34)), 1, 32),
                                          test::speechLike(3, 32), 0);
    ASSERT_LE(c.total, sound.size());

    WindowStreamSigner stream(c.grid);
    std::vector<WindowStreamSigner::Signed> got;
    std::vector<std::uint64_t> cameAt;  // samples given when each window came out
    std::uint64_t fed = 0;
    for (std::size_t k = 0; fed < c.total; ++k) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(c.blocks[k % c.blocks.size()], c.total - fed));
        for (auto& w : stream.consume(std::span(sound.data() + fed, n))) {
            got.push_back(std::move(w));
            cameAt.push_back(fed + n);
        }
        fed += n;
    }
    EXPECT_EQ(stream.samples(), c.total);
    if (c.finishes) {
        for (auto& w : stream.finish()) {
            got.push_back(std::move(w));
            cameAt.push_back(c.total);
        }
        EXPECT_TRUE(stream.finish().empty());
    }

    // The windows of the grid in this much sound.
    std::vector<SoundWindow> want;
    for (std::uint64_t start = 0; start < c.total; start += c.grid.step) {
        const auto samples = std::uint32_t(std::min<std::uint64_t>(c.grid.length, c.total - start));
        if (samples < c.grid.least)
            break;
        // A stream that never ends gives only the windows wholly in its sound.
        if (!c.finishes && samples < c.grid.length)
            break;
        want.push_back({start, samples});
    }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].start, want[i].start);
        EXPECT_EQ(got[i].samples, want[i].samples);
        ASSERT_TRUE(got[i].signature);
        EXPECT_EQ(*got[i].signature,
                  SignatureGenerator::signQuery(std::span(sound.data() + want[i].start, want[i].samples)));
        // Out with the block that brought the sound of its last frame's neighbourhood.
        const std::uint64_t lastFrame = want[i].start / analysis::hop + analysis::framesIn(want[i].samples) - 1;
        const std::uint64_t due = std::min<std::uint64_t>(
            c.total, (lastFrame + PeakPicker::timeReach) * analysis::hop + analysis::frameSize);
        EXPECT_GE(cameAt[i], due);
        if (due < c.total) {
            const std::size_t block = c.blocks.size() == 1 ? c.blocks[0] : *std::max_element(c.blocks.begin(), c.blocks.end());
            EXPECT_LT(cameAt[i], due + block);
        }
    }
}

constexpr std::uint32_t kS = 16000;
constexpr WindowStreamSigner::Grid kVideo{12 * kS, 6 * kS, 3 * kS};

INSTANTIATE_TEST_SUITE_P(
    Shapes, WindowStreamTable,
    ::testing::Values(StreamCase{"FullWindowsThenATail", 31 * kS, {4096}, kVideo},
                      StreamCase{"RaggedBlocks", 31 * kS, {1, 1023, 96001, 7, 4096}, kVideo},
                      StreamCase{"OneBlock", 31 * kS, {31 * kS}, kVideo},
                      StreamCase{"EndsOnAWindowsLastSample", 24 * kS, {3000}, kVideo},
                      StreamCase{"ShorterThanAWindow", 150000, {4096}, kVideo},
                      StreamCase{"ShorterThanTheLeast", 40000, {4096}, kVideo},
                      StreamCase{"StopsMidWay", 20 * kS + 777, {4096}, kVideo, false},
                      StreamCase{"SlicesOfFiveSecondsEveryThree", 20 * kS + 160 * 40, {2000}, {5 * kS, 3 * kS, kS}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStreamSigner, AWindowHoldingASampleThatIsNotANumberIsRefusedAlone) {
    const auto sound = test::render(test::makeSong(9, 26));
    std::vector<float> damaged(sound.begin(), sound.begin() + 25 * kS);
    for (std::size_t i = 7 * kS; i < 7 * kS + 50; ++i)  // in the windows at 0 and 6 s only
        damaged[i] = std::numeric_limits<float>::quiet_NaN();
    damaged[24 * kS + 5] = std::numeric_limits<float>::infinity();  // in the tail at 18 s only

    WindowStreamSigner stream(kVideo);
    std::vector<WindowStreamSigner::Signed> got;
    for (std::size_t at = 0; at < damaged.size(); at += 5000)
        for (auto& w : stream.consume(std::span(damaged).subspan(at, std::min<std::size_t>(5000, damaged.size() - at))))
            got.push_back(std::move(w));
    for (auto& w : stream.finish())
        got.push_back(std::move(w));

    ASSERT_EQ(got.size(), 4u);  // 0, 6, 12 s and the 7 s tail at 18 s
    EXPECT_FALSE(got[0].signature);
    EXPECT_FALSE(got[1].signature);
    ASSERT_TRUE(got[2].signature);
    EXPECT_EQ(*got[2].signature, SignatureGenerator::signQuery(std::span(damaged.data() + 12 * kS, 12 * kS)));
    EXPECT_EQ(got[3].start, 18u * kS);
    EXPECT_FALSE(got[3].signature);
}

TEST(WindowStreamSigner, RefusesGridsItCannotCut) {
    for (const WindowStreamSigner::Grid g : {WindowStreamSigner::Grid{12 * kS, 100, kS}, WindowStreamSigner::Grid{12 * kS, 0, kS},
                                              WindowStreamSigner::Grid{12 * kS, 6 * kS, 100},
                                              WindowStreamSigner::Grid{kS, 6 * kS, 2 * kS}})
        EXPECT_THROW(WindowStreamSigner{g}, std::invalid_argument);
    WindowStreamSigner stream(kVideo);
    (void)stream.finish();
    const float x = 0;
    EXPECT_THROW(stream.consume(std::span(&x, 1)), SignatureFailure);
}

TEST(SignatureSlices, CutTheConstellationOnTheGrid) {
    const Signature s = SignatureGenerator::sign(test::excerpt(test::render(test::makeSong(13, 14)), 0, 12));
    const auto slices = s.slices(0, 5, 3);
    ASSERT_EQ(slices.size(), 4u);  // 0-5, 3-8, 6-11, 9-12
    const double expected[] = {5, 5, 5, 3};
    for (std::size_t i = 0; i < slices.size(); ++i) {
        EXPECT_DOUBLE_EQ(slices[i].duration(), expected[i]);
        const std::uint32_t first = std::uint32_t(i * 300);
        std::vector<Peak> inside;
        for (Peak p : s.peaks())
            if (p.frame >= first && p.frame < first + slices[i].frames()) {
                p.frame -= first;
                inside.push_back(p);
            }
        EXPECT_EQ(slices[i].peaks(), inside) << i;
    }
    // A 7.9 s signature still gives its two halves.
    const Signature shorter(std::uint32_t(7.9 * 16000), s.peaks());
    const auto halves = shorter.slices(0, 5, 3);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_NEAR(halves[1].duration(), 4.9, 1e-9);
}

TEST(SignatureSlices, RefusesUnusableArguments) {
    const Signature s(16000 * 4, {});
    EXPECT_THROW(s.slices(-1, 5, 3), SignatureFailure);
    EXPECT_THROW(s.slices(0, 0, 3), SignatureFailure);
    EXPECT_THROW(s.slices(0, 5, 0), SignatureFailure);
    EXPECT_THROW(s.slices(0, std::nan(""), 3), SignatureFailure);
    EXPECT_TRUE(s.slices(10, 5, 3).empty());
}

}  // namespace
}  // namespace sonark
