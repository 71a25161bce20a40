/*
 * Checks the small value types that describe a match: how a copy sorts, compares and hashes, how
 * an observation names the copy it matched, and which text a hit shows for its playing speed.
 * Copies are used as sort keys and as members of hashed sets, so order, equality and hash have to
 * agree with one another.
 */
#include "recognition/FingerprintCopy.h"
#include "recognition/FingerprintObservation.h"
#include "recognition/FingerprintPlayedText.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <unordered_set>
#include <vector>

using namespace sonark;
using Fingerprint::Copy;

TEST(FingerprintCopy, OrdersByFamilyTextThenRateThenPitch) {
    std::vector<Copy> copies{{"stretch", 0.92, 1},     {"speed", 1.08, 1.08}, {"pitch", 1, 1.0595},
                             {"speed", 0.92, 0.92},    {"orig", 1, 1},        {"pitch", 1, 0.94384146},
                             {"stretch", 1.08, 1}};
    std::sort(copies.begin(), copies.end());
    const std::vector<Copy> expected{{"orig", 1, 1},       {"pitch", 1, 0.94384146}, {"pitch", 1, 1.0595},
                                     {"speed", 0.92, 0.92}, {"speed", 1.08, 1.08},    {"stretch", 0.92, 1},
                                     {"stretch", 1.08, 1}};
    EXPECT_EQ(copies, expected);
    // A default copy does not sort before the original.
    EXPECT_FALSE(Copy() < Copy::original());
    // The family decides first: the lower rate and pitch of the speed copy do not bring it before
    // "orig".
    EXPECT_TRUE(Copy({"speed", 1, 1}) > Copy({"orig", 2, 2}));
}

TEST(FingerprintCopy, EqualityAndHashCoverAllFieldsAndZeroSigns) {
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash over the raw bits would part
    // two equal keys.
    const Copy plus{"speed", 0.0, 1};
    const Copy minus{"speed", -0.0, 1};
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(qHash(plus), qHash(minus));
    EXPECT_EQ(std::hash<Copy>()(plus), std::hash<Copy>()(minus));

    // Five are listed and the second original is dropped. The others near 1.08 differ in just the
    // pitch or just the family, and each still counts.
    const QSet<Copy> set{{"orig", 1, 1}, {"speed", 1.08, 1.08}, {"speed", 1.08, 1.0}, {"stretch", 1.08, 1.08},
                         {"orig", 1, 1}};
    EXPECT_EQ(set.size(), 4);
    const std::unordered_set<Copy> stdSet(set.begin(), set.end());
    EXPECT_EQ(stdSet.size(), 4u);
}

TEST(FingerprintObservation, CopyDefaultsToTheOriginal) {
    Fingerprint::Observation observation;
    EXPECT_EQ(observation.copy(), Copy::original());
    observation.family = "pitch";
    observation.variantPitch = 1.0595;
    EXPECT_EQ(observation.copy(), (Copy{"pitch", 1, 1.0595}));
}

TEST(FingerprintPlayedText, SpeedAndKeyLock) {
    struct Case {
        std::optional<double> rate;
        std::optional<double> pitch;
        bool looped;
        std::optional<QString> text;
    };
    // The rate is a factor with 1 as normal, the pitch a difference with 0 as normal. A pitch near
    // 0 at a changed rate means key lock on; a pitch that moves with the rate, as 0.92 with -0.08,
    // means off. Without a pitch the key lock part is left out, and looped outranks the speed.
    const Case cases[] = {
        {1.004, 0.0, false, std::nullopt},
        {1.005, std::nullopt, false, std::nullopt},  // 0.5 % itself is still normal speed
        {std::nullopt, std::nullopt, false, std::nullopt},
        {1.08, 0.001, false, QStringLiteral("+8.0% · key lock on")},
        {1.01, 0.01, false, QStringLiteral("+1.0% · key lock off")},
        {0.92, -0.08, false, QStringLiteral("-8.0% · key lock off")},
        {0.965, 0.0, false, QStringLiteral("-3.5% · key lock on")},
        {1.08, std::nullopt, false, QStringLiteral("+8.0%")},
        {1.08, 0.08, true, QStringLiteral("looped")},
        {std::nullopt, std::nullopt, true, QStringLiteral("looped")},
    };
    for (const Case& c : cases) {
        Fingerprint::Hit hit;
        hit.playedRate = c.rate;
        hit.playedPitch = c.pitch;
        hit.looped = c.looped;
        EXPECT_EQ(Fingerprint::playedText(hit), c.text) << c.rate.value_or(0) << " " << c.pitch.value_or(0);
    }
}
