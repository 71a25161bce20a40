#include "RecognitionTestKit.h"
#include "recognition/VariantMaker.h"
#include "recognition/VariantsError.h"

#include "media/MediaError.h"
#include "media/testing/MediaFixtures.h"
#include "signature/CustomCatalog.h"
#include "media/testing/MusicSynth.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST_F(VariantsOfATrack, ExcerptPlayedFastMatchesTheFastSpeedCopy) {
    CustomCatalog catalog;
    for (const Variants::Stored& copy : *copies_) {
        MediaItem item;
        item.set("sonark.family", Variants::toText(copy.family).toStdString());
        item.set("sonark.rate", double(copy.rate));
        item.set("sonark.pitch", double(copy.pitch));
        catalog.addReference(signatureOf(copy.signature), item);
    }
    // 12 s of the track played at 1.08 from its 40th second.
    const std::vector<float> excerpt = test::renderRange(*score_, 1.08, 1.08, 40 / 1.08, 12);
    Session session(catalog);
    bool found = false;
    for (const MatchedMediaItem& match : session.result(SignatureGenerator::sign(excerpt))) {
        if (match.properties.text("sonark.family") != "speed" || match.properties.number("sonark.rate") < 1) continue;
        found = true;
        const double rate = *match.properties.number("sonark.rate");
        EXPECT_NEAR(match.predictedCurrentMatchOffset * rate, 40, 0.3);
        EXPECT_NEAR(match.frequencySkew, 0, 0.01);
    }
    EXPECT_TRUE(found);
}
