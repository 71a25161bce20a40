#include "RecognitionTestKit.h"
#include "recognition/VariantMaker.h"
#include "recognition/VariantsError.h"

#include "media/MediaError.h"
#include "media/testing/MediaFixtures.h"
#include "signature/CustomCatalog.h"
#include "signature/PeakPicker.h"
#include "media/testing/MusicSynth.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

using namespace sonark;
using Variants::Family;
using Variants::Row;

namespace {

using test::signatureOf;

}  // namespace

TEST(VariantsRows, SixCopiesInTheirOrder) {
    const std::array<Row, 6> expected{{{Family::speed, 0.92f, 0.92f},
                                       {Family::speed, 1.08f, 1.08f},
                                       {Family::stretch, 0.92f, 1.0f},
                                       {Family::stretch, 1.08f, 1.0f},
                                       {Family::pitch, 1.0f, 1.0595f},
                                       {Family::pitch, 1.0f, 0.94384146f}}};
    EXPECT_EQ(Variants::rows(), expected);
}

TEST(VariantsRows, EffectOfEachFamily) {
    const RenderEffect speed = Variants::effectUnit(Family::speed, 1.08f, 1.08f);
    EXPECT_EQ(speed.kind, RenderEffect::Kind::varispeed);
    EXPECT_FLOAT_EQ(float(speed.rate), 1.08f);

    const RenderEffect stretch = Variants::effectUnit(Family::stretch, 0.92f, 1.0f);
    EXPECT_EQ(stretch.kind, RenderEffect::Kind::timePitch);
    EXPECT_FLOAT_EQ(float(stretch.rate), 0.92f);
    EXPECT_EQ(stretch.pitchCents, 0);

    const RenderEffect up = Variants::effectUnit(Family::pitch, 1.0f, 1.0595f);
    EXPECT_EQ(up.kind, RenderEffect::Kind::timePitch);
    EXPECT_EQ(up.rate, 1);
    EXPECT_NEAR(up.pitchCents, 100.06, 0.01);
    EXPECT_NEAR(Variants::effectUnit(Family::pitch, 1.0f, 0.94384146f).pitchCents, -100.06, 0.01);
}

TEST(VariantsRender, LengthIsSourceOverRatePlusTail) {
    const test::Sound tone = test::MediaFixtures::tone(440, 12, 16000);  // 192,000 frames
    const std::vector<float> slow = Variants::render(tone.samples, Family::speed, 0.92f, 0.92f);
    EXPECT_EQ(slow.size(), 208695u + 32768u);
    // The speed copy is lower by the same factor.
    EXPECT_NEAR(test::MediaFixtures::zeroCrossingHz({slow.data() + 16000, 64000}, 16000), 440 * 0.92, 1.0);

    const std::vector<float> up = Variants::render(tone.samples, Family::pitch, 1.0f, 1.0595f);
    EXPECT_EQ(up.size(), 192000u + 32768u);
    EXPECT_NEAR(test::MediaFixtures::zeroCrossingHz({up.data() + 16000, 64000}, 16000), 440 * 1.0595, 2.0);
}

TEST(VariantsRender, RendererErrorsPassUnchanged) {
    const std::vector<float> sound(16000, 0.1f);
    EXPECT_THROW(Variants::render(sound, Family::speed, 0.0f, 0.0f), MediaError);
}

TEST(VariantsMake, FailedCopiesAreLeftOutTheOthersStay) {
    const std::vector<float> sound = test::render(test::makeSong(3, 6));
    int calls = 0;
    const QList<Variants::Stored> copies = Variants::make(sound, [&](std::span<const float> samples, const Row& row) {
        ++calls;
        if (row.family == Family::stretch && row.rate > 1) throw VariantsError(VariantsError::Code::cameOutEmpty);
        if (row.family == Family::pitch && row.pitch < 1) {
            std::vector<float> bad(samples.begin(), samples.end());
            bad[10] = std::nanf("");  // the engine refuses it
            return bad;
        }
        return std::vector<float>(samples.begin(), samples.end());
    });
    EXPECT_EQ(calls, 6);
    ASSERT_EQ(copies.size(), 4);
    const Row kept[] = {Variants::rows()[0], Variants::rows()[1], Variants::rows()[2], Variants::rows()[4]};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(copies[i].family, kept[i].family) << i;
        EXPECT_EQ(copies[i].rate, kept[i].rate) << i;
        EXPECT_EQ(copies[i].pitch, kept[i].pitch) << i;
    }
}

TEST(VariantsError, CodesAndTexts) {
    const VariantsError empty(VariantsError::Code::cameOutEmpty);
    EXPECT_EQ(empty.userText(), "variant came out empty");
    EXPECT_EQ(empty.code(), "Variants.2");
    EXPECT_EQ(VariantsError(VariantsError::Code::noOutputBuffer).code(), "Variants.1");
}

// The six copies of one 72 s track, made once for the suite.
class VariantsOfATrack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        score_ = new test::Score(test::makeSong(17, 72));
        const std::vector<float> song = test::render(*score_);
        copies_ = new QList<Variants::Stored>(Variants::make(song));
    }
    static void TearDownTestSuite() {
        delete copies_;
        delete score_;
    }
    static test::Score* score_;
    static QList<Variants::Stored>* copies_;
};
test::Score* VariantsOfATrack::score_ = nullptr;
QList<Variants::Stored>* VariantsOfATrack::copies_ = nullptr;

TEST_F(VariantsOfATrack, SixCopiesInOrderThatSurviveTheBlob) {
    ASSERT_EQ(copies_->size(), 6);
    for (int i = 0; i < 6; ++i) {
        const Row& row = Variants::rows()[std::size_t(i)];
        EXPECT_EQ((*copies_)[i].family, row.family) << i;
        EXPECT_EQ((*copies_)[i].rate, row.rate) << i;
        EXPECT_EQ((*copies_)[i].pitch, row.pitch) << i;
        // Each copy lasts the track's length over its rate, plus the tail.
        EXPECT_NEAR(signatureOf((*copies_)[i].signature).duration(), 72 / row.rate + 2.048, 0.01) << i;
    }
    const QByteArray blob = Variants::encode(*copies_);
    EXPECT_EQ(blob[5], 6);
    EXPECT_EQ(Variants::decode(blob), *copies_);
}

// Each copy finds 12 s of the track played as that copy plays it (the synth
// plays the score itself so: a sound of its own, not one made from the
// track's), at the right place of the track and without a leftover skew.
TEST_F(VariantsOfATrack, EachCopyFindsTheTrackPlayedSo) {
    ASSERT_EQ(copies_->size(), 6);
    for (int i = 0; i < 6; ++i) {
        const Variants::Stored& copy = (*copies_)[i];
        CustomCatalog catalog;
        catalog.addReference(signatureOf(copy.signature), MediaItem{});
        const double tempo = copy.family == Family::pitch ? 1.0 : double(copy.rate);
        const double key = copy.family == Family::stretch ? 1.0 : double(copy.pitch);
        // From the track's 40th second.
        const std::vector<float> excerpt = test::renderRange(*score_, tempo, key, 40 / tempo, 12);
        Session session(catalog);
        const std::vector<MatchedMediaItem> matches = session.result(SignatureGenerator::sign(excerpt));
        ASSERT_FALSE(matches.empty()) << i;
        EXPECT_NEAR(matches[0].predictedCurrentMatchOffset * double(copy.rate), 40, 0.3) << i;
        EXPECT_NEAR(matches[0].frequencySkew, 0, 0.01) << i;
    }
}

// The copies moved from the track's signature stand for the copies rendered
// from its sound and signed: slices of each moved copy are found in the
// rendered one at their own place, unshifted in key.
TEST_F(VariantsOfATrack, MovedCopiesMatchTheRenderedOnes) {
    const std::vector<float> song = test::render(*score_);
    for (int i = 0; i < 6; ++i) {
        const Row& row = Variants::rows()[std::size_t(i)];
        CustomCatalog catalog;
        catalog.addReference(SignatureGenerator::sign(Variants::render(song, row.family, row.rate, row.pitch)), MediaItem{});
        Session session(catalog);
        // Slices of 12 s every 15 s that lie in the music, not in the tail.
        std::vector<Signature> slices = signatureOf((*copies_)[i].signature).slices(6, 12, 15);
        while (!slices.empty() && 6 + 15.0 * double(slices.size() - 1) + 12 > 72 / double(row.rate)) slices.pop_back();
        ASSERT_GE(slices.size(), 4u) << i;
        for (std::size_t k = 0; k < slices.size(); ++k) {
            const std::vector<MatchedMediaItem> matches = session.result(slices[k]);
            ASSERT_FALSE(matches.empty()) << i << " slice " << k;
            EXPECT_NEAR(matches[0].predictedCurrentMatchOffset, 6 + 15.0 * double(k), 0.15) << i << " slice " << k;
            EXPECT_NEAR(matches[0].frequencySkew, 0, 0.005) << i << " slice " << k;
        }
    }
}

// The speed copies are the sound resampled and signed; the others are moved
// from the sound's signature, whether given or made.
TEST_F(VariantsOfATrack, SpeedCopiesRenderedTheOthersMoved) {
    const std::vector<float> song = test::render(*score_);
    const Signature track = SignatureGenerator::sign(song);
    EXPECT_EQ(*copies_, Variants::make(song, track));
    for (int i = 0; i < 6; ++i) {
        const Row& row = Variants::rows()[std::size_t(i)];
        const Signature expected = row.family == Family::speed
                                       ? SignatureGenerator::sign(Variants::render(song, row.family, row.rate, row.pitch))
                                       : Variants::moved(track, row);
        EXPECT_EQ(signatureOf((*copies_)[i].signature), expected) << i;
    }
}

// Where one peak goes in each copy: times / rate (about the frame's middle,
// 6.4 frames after its start), frequencies x the copy's key factor; out of
// the 250 Hz - 5 kHz band it is dropped.
TEST(VariantsMoved, PeaksMoveByTheCopysRateAndKey) {
    struct Case {
        Row row;
        std::uint32_t frame;
        std::uint16_t quarterHz;
        std::optional<std::pair<std::uint32_t, std::uint16_t>> moved;
    };
    const Case cases[] = {
        {{Family::speed, 0.92f, 0.92f}, 1000, 4000, {{1088, 3680}}},    // (1000 + 6.4) / 0.92 - 6.4
        {{Family::speed, 1.08f, 1.08f}, 1000, 4000, {{925, 4320}}},
        {{Family::stretch, 0.92f, 1.0f}, 1000, 4000, {{1088, 4000}}},
        {{Family::stretch, 1.08f, 1.0f}, 0, 4000, {{0, 4000}}},         // never before the start
        {{Family::pitch, 1.0f, 1.0595f}, 1000, 4000, {{1000, 4238}}},
        {{Family::pitch, 1.0f, 1.0595f}, 1000, 19000, std::nullopt},     // 5,033 Hz: above the band
        {{Family::pitch, 1.0f, 1.0f / 1.0595f}, 1000, 1040, std::nullopt},  // 245 Hz: below it
        {{Family::speed, 0.92f, 0.92f}, 1000, 1080, std::nullopt},
    };
    for (const Case& c : cases) {
        const Signature track(16000 * 60, {Peak{c.frame, c.quarterHz, 20}});
        const Signature copy = Variants::moved(track, c.row);
        if (!c.moved) {
            EXPECT_TRUE(copy.peaks().empty()) << c.frame << " " << c.quarterHz;
            continue;
        }
        ASSERT_EQ(copy.peaks().size(), 1u) << c.frame << " " << c.quarterHz;
        EXPECT_EQ(copy.peaks()[0].frame, c.moved->first) << c.row.rate << " " << c.row.pitch;
        EXPECT_EQ(copy.peaks()[0].quarterHz, c.moved->second) << c.row.rate << " " << c.row.pitch;
        EXPECT_EQ(copy.peaks()[0].strength, 20);
        // As long as the rendered copy: the length / rate plus the tail.
        EXPECT_EQ(copy.samples(), std::uint32_t(16000 * 60 / double(c.row.rate)) + 32768u);
    }
}

// A copy played faster packs more of the track's peaks into each second than a
// signature keeps; it keeps the strongest. One played slower keeps them all.
TEST_F(VariantsOfATrack, FasterCopiesKeepTheSignaturesPeaksPerSecond) {
    const Signature track = SignatureGenerator::sign(test::render(*score_));
    const Signature slow = Variants::moved(track, Variants::rows()[2]);
    const Signature fast = Variants::moved(track, Variants::rows()[3]);
    EXPECT_EQ(slow.peaks().size(), track.peaks().size());
    EXPECT_LT(fast.peaks().size(), track.peaks().size());
    EXPECT_EQ(fast.peaks(), PeakThinner::thin(fast.peaks(), PeakThinner::perSecond));
}
