/*
 * Checks how Tune reads its values from a settings store under "tune." keys and how it lowers the
 * ranges per request. Nothing is cached between reads, so a change or removal shows in the next
 * call. A missing key or a value of another type gives the default: 12 parallel, multi-range on,
 * 32 ranges and 1 session.
 */
#include "foundation/Tune.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace sonark {
namespace {

struct Stored {
    const char* key;
    SettingValue value;
};

// The cases fill this by position, so {12, false, 32, 1} differs from the defaults in multiRange
// alone.
struct Read {
    qint64 parallel;
    bool multiRange;
    qint64 rangesPerRequest;
    qint64 sessions;
};

TEST(Tune, ReadsEachValueAfreshAndAnotherTypeGivesTheDefault) {
    struct Case {
        const char* what;
        std::vector<Stored> stored;
        Read expected;
    };
    // Types must match exactly: 8.0 is not taken for the integer 8, nor integer 0 for false.
    // Integers pass unchecked, even 0 ranges.
    const std::vector<Case> cases{
        {"nothing stored", {}, {12, true, 32, 1}},
        {"parallel as text", {{"tune.parallel", QStringLiteral("8")}}, {12, true, 32, 1}},
        {"parallel as 8", {{"tune.parallel", qint64(8)}}, {8, true, 32, 1}},
        {"parallel as a double", {{"tune.parallel", 8.0}}, {12, true, 32, 1}},
        {"multi-range off", {{"tune.multiRange", false}}, {12, false, 32, 1}},
        {"multi-range as an integer", {{"tune.multiRange", qint64(0)}}, {12, true, 32, 1}},
        {"no clamping", {{"tune.rangesPerRequest", qint64(0)}, {"tune.sessions", qint64(9)}}, {12, true, 0, 9}},
    };
    for (const Case& c : cases) {
        MemorySettingsStore settings;
        for (const Stored& s : c.stored) settings.set(QString::fromLatin1(s.key), s.value);
        EXPECT_EQ(Tune::parallel(settings), c.expected.parallel) << c.what;
        EXPECT_EQ(Tune::multiRange(settings), c.expected.multiRange) << c.what;
        EXPECT_EQ(Tune::rangesPerRequest(settings), c.expected.rangesPerRequest) << c.what;
        EXPECT_EQ(Tune::sessions(settings), c.expected.sessions) << c.what;
    }
}

TEST(Tune, AChangeIsSeenByTheNextReadAndADeletionBringsTheDefaultBack) {
    MemorySettingsStore settings;
    settings.set(QStringLiteral("tune.rangesPerRequest"), qint64(8));
    EXPECT_EQ(Tune::rangesPerRequest(settings), 8);
    settings.remove(QStringLiteral("tune.rangesPerRequest"));
    EXPECT_EQ(Tune::rangesPerRequest(settings), 32);
}

// The new value is half the refused count but at least 4, and it is stored only if it is below the
// present one. So 6 refused at 8 gives 3, raised to 4, and is stored; 64 refused at 32 gives 32
// and changes nothing.
TEST(Tune, ARefusedRequestLowersTheRangesOnlyBelowTheValueNow) {
    struct Case {
        const char* what;
        // Empty means the key is not set before the call, so the default of 32 is the value to get
        // below.
        std::optional<SettingValue> before;
        int ranges;
        bool lowered;
        std::optional<qint64> stored;
    };
    const std::vector<Case> cases{
        {"32 refused at the default", std::nullopt, 32, true, 16},
        {"16 refused at 32", SettingValue(qint64(32)), 16, true, 8},
        {"6 refused at 8: never below 4", SettingValue(qint64(8)), 6, true, 4},
        {"64 refused at 32: half is not below", SettingValue(qint64(32)), 64, false, 32},
        {"8 refused at 4", SettingValue(qint64(4)), 8, false, 4},
        {"a text value counts as the default", SettingValue(QStringLiteral("8")), 40, true, 20},
    };
    for (const Case& c : cases) {
        MemorySettingsStore settings;
        if (c.before) settings.set(QStringLiteral("tune.rangesPerRequest"), *c.before);
        EXPECT_EQ(Tune::lowerRangesPerRequest(c.ranges, settings), c.lowered) << c.what;
        const auto stored = settings.value(QStringLiteral("tune.rangesPerRequest"));
        if (c.stored) {
            ASSERT_TRUE(stored) << c.what;
            // std::get throws if the stored value is not an integer, so the last case also shows
            // that the text "8" was replaced by the integer 20.
            EXPECT_EQ(std::get<qint64>(*stored), *c.stored) << c.what;
        } else {
            EXPECT_FALSE(stored) << c.what;
        }
    }
}

}  // namespace
}  // namespace sonark
