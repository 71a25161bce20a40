#include "RecognitionTestKit.h"
#include "recognition/HitsGrouping.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sonark;
using Fingerprint::Hit;
using Fingerprint::Observation;

namespace {

Observation obs(qint64 index, double trackTime, const QString& family = QStringLiteral("orig"), double rate = 1,
                double pitch = 1, double skew = 0) {
    Observation o;
    o.index = index;
    o.windowStart = 6.0 * double(index);
    o.trackTime = trackTime;
    o.skew = skew;
    o.family = family;
    o.variantRate = rate;
    o.variantPitch = pitch;
    return o;
}

// A track playing at `rate` from `offset` (track time at video time 0), seen
// in windows first..last.
std::vector<Observation> along(qint64 first, qint64 last, double rate, double offset,
                               const QString& family = QStringLiteral("orig"), double copyRate = 1) {
    std::vector<Observation> list;
    for (qint64 k = first; k <= last; ++k)
        list.push_back(obs(k, rate * 6.0 * double(k) + offset, family, copyRate, copyRate));
    return list;
}

using test::range;

}  // namespace

TEST(HitsGrouping, ThreeWindowsOnATrackPlayingFromThirtySeconds) {
    const auto hit = Fingerprint::groupHit("T", {obs(0, 30), obs(1, 36), obs(2, 42)});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->trackID, "T");
    EXPECT_EQ(hit->windows, 3);
    EXPECT_EQ(hit->windowIndices, range(0, 2));
    EXPECT_DOUBLE_EQ(hit->clipStart, 0);
    EXPECT_DOUBLE_EQ(hit->trackOffset, 30);
    ASSERT_TRUE(hit->playedRate && hit->playedPitch);
    EXPECT_DOUBLE_EQ(*hit->playedRate, 1);
    EXPECT_DOUBLE_EQ(*hit->playedPitch, 0);
    EXPECT_EQ(hit->family, "orig");
    EXPECT_EQ(hit->heldWindows, 0);
    EXPECT_FALSE(hit->looped);
    EXPECT_FALSE(hit->halvesAgree);
}

TEST(HitsGrouping, OneOrNoObservation) {
    EXPECT_FALSE(Fingerprint::groupHit("T", {}));

    struct Case {
        double trackTime;
        QString family;
        double rate;
        std::optional<double> offset;  // none: no hit
        double clipStart = 24;           // the window's start
    };
    const std::vector<Case> cases{
        {47.5, "orig", 1, 47.5},
        {-2, "orig", 1, 0, 26},  // never below 0: the clip starts where the track does
        {40, "speed", 0.92, std::nullopt},  // the one-point line has rate 1
        {40, "speed", 1.08, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trackTime);
        const auto hit = Fingerprint::groupHit("T", {obs(4, c.trackTime, c.family, c.rate, c.rate)});
        ASSERT_EQ(hit.has_value(), c.offset.has_value());
        if (!hit)
            continue;
        EXPECT_EQ(hit->windows, 1);
        EXPECT_DOUBLE_EQ(hit->clipStart, c.clipStart);
        EXPECT_DOUBLE_EQ(hit->trackOffset, *c.offset);
        EXPECT_FALSE(hit->playedRate);
        EXPECT_FALSE(hit->playedPitch);
    }
}

TEST(HitsGrouping, HeldRunAfterTheHitIsLooped) {
    const std::vector<Observation> line = along(10, 12, 1, -30);  // track 30, 36, 42 s
    struct Case {
        const char* name;
        std::vector<double> after;  // track times of windows 13, 14, ...
        qint64 windows;
        qint64 held;
    };
    const std::vector<Case> cases{
        {"five held windows", {45.0, 45.6, 45.2, 45.9, 45.4}, 3, 5},
        {"only two held windows", {45.0, 45.6}, 3, 0},
        {"first one within 2.5 s joins the line", {45.5, 45.6, 45.2, 45.9, 45.4}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Observation> all = line;
        for (std::size_t i = 0; i < c.after.size(); ++i)
            all.push_back(obs(13 + qint64(i), c.after[i]));
        const auto hit = Fingerprint::groupHit("T", all);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->windows, c.windows);
        EXPECT_EQ(hit->windowIndices, range(10, 9 + c.windows));
        EXPECT_EQ(hit->heldWindows, c.held);
        EXPECT_EQ(hit->looped, c.held > 0);
        EXPECT_DOUBLE_EQ(hit->trackOffset, 30);
    }
}

TEST(HitsGrouping, TieBetweenCopiesOfEqualCostGoesToTheFirstInCopyOrder) {
    // Each window matched by the track and by a pitch copy that fits exactly
    // as well (rate 1, pitch 1): the track itself wins, window by window.
    std::vector<Observation> all;
    for (qint64 k = 0; k < 3; ++k) {
        all.push_back(obs(k, 30 + 6.0 * double(k), "stretch", 1, 1));
        all.push_back(obs(k, 30 + 6.0 * double(k), "pitch", 1, 1));
        all.push_back(obs(k, 30 + 6.0 * double(k), "orig", 1, 1));
    }
    const auto hit = Fingerprint::groupHit("T", all);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->windows, 3);
    EXPECT_EQ(hit->family, "orig");
}

TEST(HitsGrouping, SpeedCopyGivesRateAndPitchOfTheCopy) {
    // Played 8 % fast from the track's 40 s point at video time 20 s: matched
    // on the speed copy 1.08, whose offsets the matching has turned into track
    // time already.
    std::vector<Observation> all;
    for (qint64 k = 4; k <= 13; ++k) {
        const double trackTime = 40 + (6.0 * double(k) - 20) * 1.08;
        all.push_back(obs(k, trackTime, "speed", 1.08, 1.08, 0.001));
        // The stretch copy at the same rate fits as well in time but is
        // further off in key.
        all.push_back(obs(k, trackTime, "stretch", 1.08, 1, 0.07));
    }
    const auto hit = Fingerprint::groupHit("T", all);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->family, "speed");
    EXPECT_EQ(hit->windows, 10);
    EXPECT_NEAR(*hit->playedRate, 1.08, 1e-9);
    EXPECT_NEAR(*hit->playedPitch, 1.08 * 1.001 - 1, 1e-9);
    EXPECT_NEAR(hit->skew, 0.001, 1e-12);
    EXPECT_NEAR(hit->trackOffset, 40 + 4 * 1.08, 1e-9);
}

TEST(HitsGrouping, StrayMatchesOffTheLineAreNotKept) {
    std::vector<Observation> all = along(0, 5, 1, 100);
    all.push_back(obs(2, 12));    // another place of the track in the same window
    all.push_back(obs(3, 300));   // a chance match
    const auto hit = Fingerprint::groupHit("T", all);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->windows, 6);
    EXPECT_DOUBLE_EQ(hit->trackOffset, 100);
}

// Two neighbouring windows on one line and a window heard at another place of
// the track: the fit of all three is implausible, so groupHit places the track
// nowhere, and the pair is the last resort's hit. With more windows elsewhere
// than on the pair, the pair not neighbours, or a fit that stands, none.
TEST(HitsGrouping, TwoNeighbouringWindowsBesideAStray) {
    const std::vector<Observation> stray{obs(4, 18.06), obs(8, 66.07), obs(9, 72.05)};
    EXPECT_FALSE(Fingerprint::groupHit("T", stray));
    const auto hit = Fingerprint::neighbourPair("T", stray);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->windowIndices, (QList<qint64>{8, 9}));
    EXPECT_NEAR(hit->trackOffset, 66.07, 0.05);

    EXPECT_FALSE(Fingerprint::neighbourPair("T", {obs(1, 0), obs(4, 18.06), obs(5, 60), obs(8, 66.07), obs(9, 72.05)}));
    EXPECT_FALSE(Fingerprint::neighbourPair("T", {obs(4, 18.06), obs(7, 60.07), obs(9, 72.05)}));
    EXPECT_FALSE(Fingerprint::neighbourPair("T", along(3, 5, 1, 10)));
}

TEST(HitsGrouping, TwoRunsKeepTheWholeSetHitUnlessARunHasMoreWindows) {
    // Windows 3-5 and 40-45 of the same track, both on one line of rate 1:
    // the whole set's hit holds all nine windows.
    std::vector<Observation> same = along(3, 5, 1, 10);
    const auto later = along(40, 45, 1, 10);
    same.insert(same.end(), later.begin(), later.end());
    auto hit = Fingerprint::groupHit("T", same);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->windows, 9);

    // The second run on another part of the track: the run with more windows
    // (and two adjacent ones) replaces the whole-set hit.
    std::vector<Observation> apart = along(3, 5, 1, 10);
    const auto elsewhere = along(40, 45, 1, -100);
    apart.insert(apart.end(), elsewhere.begin(), elsewhere.end());
    hit = Fingerprint::groupHit("T", apart);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->windowIndices, range(40, 45));
    EXPECT_DOUBLE_EQ(hit->trackOffset, 140);
}

TEST(HitsGrouping, TheilSenAndAdjacentWindows) {
    EXPECT_FALSE(Fingerprint::theilSenLine({}));
    const auto one = Fingerprint::theilSenLine({obs(2, 20)});
    EXPECT_EQ(*one, (Fingerprint::Line{1, 8}));
    // All at one time: rate 1, median intercept (the upper middle one).
    const auto sameTime = Fingerprint::theilSenLine({obs(2, 20), obs(2, 30), obs(2, 10), obs(2, 40)});
    EXPECT_EQ(*sameTime, (Fingerprint::Line{1, 18}));
    // One outlier does not move the line.
    const auto robust = Fingerprint::theilSenLine({obs(0, 5), obs(1, 11), obs(2, 17), obs(3, 90), obs(4, 29)});
    EXPECT_DOUBLE_EQ(robust->rate, 1);
    EXPECT_DOUBLE_EQ(robust->offset, 5);

    EXPECT_TRUE(Fingerprint::hasAdjacentWindows({3, 5, 6}));
    EXPECT_FALSE(Fingerprint::hasAdjacentWindows({30, 32, 34}));
    EXPECT_FALSE(Fingerprint::hasAdjacentWindows({}));
}

// Two neighbouring windows a second off each other's line: the line through
// both plays the track 16 % fast, off both copies' rates, so neither fits it;
// the line through one of them at its copy's rate holds both. Past the inlier
// reach no line holds both.
TEST(HitsGrouping, TwoWindowsASecondOffEachOtherStayOneHit) {
    struct Case {
        double secondPlace;
        qint64 windows;
    };
    const Case cases[] = {{134.0, 2}, {134.66, 2}, {131.9, 2}, {137.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondPlace);
        const std::vector<Observation> two{obs(4, 127.72, "pitch", 1, 1.06), obs(5, c.secondPlace, "orig", 1.05, 1.05)};
        const auto hit = Fingerprint::groupHit("T", two);
        if (c.windows == 0) {
            EXPECT_TRUE(!hit || hit->windows < 2);
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->windows, c.windows);
        EXPECT_EQ(hit->windowIndices, range(4, 5));
        ASSERT_TRUE(hit->playedRate);
        EXPECT_NEAR(*hit->playedRate, 1.0, 0.055);
        EXPECT_NEAR(hit->trackOffset, 127.72, 1.0);
    }
}
