/*
 * Pins the thresholds that turn the facts about a find into a confidence band, and the index, rank
 * and name of a band. Most tests pass the facts straight to judgeConfidence, while the last one
 * goes through confidenceOf, which reads them from a Clip and its state.
 */
#include "core/Confidence.h"
#include "core/Rows.h"

#include <gtest/gtest.h>

#include <QList>

#include <limits>

using namespace sonark;

TEST(Confidence, Bands) {
    // The facts are filled by position, so the order of fields in ConfidenceFacts matters to each
    // row. Neighbouring rows sit on either side of a limit: looped finds with 3, 4 and 5 windows
    // climb from maybe to likely to strong, and two windows are strong at 14.9 seconds but only
    // likely at 15. Negative counts come out like counts of 0.
    struct Row {
        ConfidenceFacts facts;
        Confidence band;
    };
    // confirmed, windows, familyWindows, looped, playedRate, halvesAgree, duration
    const QList<Row> rows = {
        {{true, 0, 0, false, 0, false, 0}, Confidence::confirmed},
        {{false, 6, 6, false, 0, false, 120}, Confidence::strong},  // a rejected find keeps its band
        {{false, 1, 3, false, 0, false, 120}, Confidence::strong},
        {{false, 0, 3, false, 0, false, 120}, Confidence::strong},
        {{false, 3, 0, true, 0, false, 120}, Confidence::maybe},
        {{false, 4, 0, true, 0, false, 120}, Confidence::likely},
        {{false, 5, 0, true, 0, false, 120}, Confidence::strong},
        {{false, 3, 0, true, 1.06, false, 120}, Confidence::strong},
        {{false, 1, 1, false, 0, true, 120}, Confidence::likely},
        {{false, 1, 0, false, 0, false, 120}, Confidence::maybe},
        {{false, 1, 0, true, 0, true, 120}, Confidence::maybe},
        {{false, 2, 0, false, 0, false, 14.9}, Confidence::strong},
        {{false, 2, 0, false, 0, false, 15}, Confidence::likely},
        {{false, 2, 0, false, 0, false, 0}, Confidence::strong},
        {{false, 0, 0, false, 0, true, 120}, Confidence::maybe},
        {{false, -3, -1, false, 0, true, 120}, Confidence::maybe},
    };
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(judgeConfidence(rows[i].facts), rows[i].band) << "row " << i;
}

// Lengths no video has: chosen so that nothing overflows and a length that is
// unknown counts like a length of 0.
TEST(Confidence, TwoWindowsWithAbsurdLengths) {
    const double inf = std::numeric_limits<double>::infinity();
    auto band = [](double duration) { return judgeConfidence({false, 2, 0, false, 0, false, duration}); };
    EXPECT_EQ(band(inf), Confidence::likely);
    EXPECT_EQ(band(1e300), Confidence::likely);
    EXPECT_EQ(band(-inf), Confidence::strong);
    // NaN compares false with every number, so the way the length check is phrased decides its
    // band. It has to land with 0, not with infinity.
    EXPECT_EQ(band(std::numeric_limits<double>::quiet_NaN()), Confidence::strong);
    EXPECT_EQ(band(-20), Confidence::strong);
}

// The index starts at 0 with confirmed, while the rank runs the other way and is 0 for maybe.
TEST(Confidence, IndexRankAndName) {
    EXPECT_EQ(confidenceIndex(Confidence::confirmed), 0);
    EXPECT_EQ(confidenceRank(Confidence::confirmed), 3);
    EXPECT_EQ(confidenceRank(Confidence::maybe), 0);
    EXPECT_EQ(confidenceName(Confidence::strong), QStringLiteral("Strong"));
    EXPECT_EQ(confidenceName(Confidence::likely), QStringLiteral("Likely"));
    EXPECT_EQ(confidenceName(Confidence::maybe), QStringLiteral("Maybe"));
    EXPECT_EQ(confidenceName(Confidence::confirmed), QStringLiteral("Confirmed"));
}

TEST(Confidence, OfAFindRecord) {
    // One clip is changed step by step, so each expectation also rests on the fields set before
    // it.
    Clip clip;
    clip.windows = 1;
    clip.halvesAgree = true;
    clip.duration = 120;
    EXPECT_EQ(confidenceOf(clip), Confidence::likely);
    clip.state = ClipState::rejected;
    EXPECT_EQ(confidenceOf(clip), Confidence::likely);
    clip.state = ClipState::confirmed;
    EXPECT_EQ(confidenceOf(clip), Confidence::confirmed);
    clip.state = ClipState::open;
    clip.familyWindows = 2;
    clip.duration = 14.9;
    EXPECT_EQ(confidenceOf(clip), Confidence::strong);
    // Looping alone takes the clip from strong to maybe, with the counts and the short length
    // unchanged.
    clip.looped = true;
    EXPECT_EQ(confidenceOf(clip), Confidence::maybe);
}
