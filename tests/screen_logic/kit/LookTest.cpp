/*
 * Checks how the stored look setting is read and how looks turn into text and back. look::saved
 * forgives anything it does not know and answers system, while look::fromRaw reports it as no
 * value.
 */
#include "foundation/SettingsStore.h"
#include "screens/kit/logic/Look.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(LookTest, StoredTextReadsAsItsLookOrFollowsTheDesktop) {
    struct Case {
        std::optional<QString> stored;
        Look look;
    };
    const Case cases[] = {
        {QStringLiteral("dark"), Look::dark},     {QStringLiteral("light"), Look::light},
        {QStringLiteral("system"), Look::system}, {QStringLiteral("Dark"), Look::system},
        {QStringLiteral("auto"), Look::system},   {QString(), Look::system},
        {std::nullopt, Look::system},
    };
    // Each case gets a new store, so no earlier value remains. A null string is stored, but a
    // missing value leaves the key unset; both must read as system. Matching is exact, so "Dark"
    // is not dark.
    for (const Case& c : cases) {
        MemorySettingsStore settings;
        if (c.stored) settings.set(QStringLiteral("look"), *c.stored);
        EXPECT_EQ(look::saved(settings), c.look) << (c.stored ? c.stored->toStdString() : "(none)");
    }
}

TEST(LookTest, AStoredNumberIsNoLook) {
    MemorySettingsStore settings;
    // The key is present but holds an integer, so reading must also cope with a wrong type.
    settings.set(QStringLiteral("look"), qint64{1});
    EXPECT_EQ(look::saved(settings), Look::system);
}

TEST(LookTest, RawValuesRoundTripAndNothingElseMakesALook) {
    for (Look l : look::all) EXPECT_EQ(look::fromRaw(look::rawValue(l)), l);
    EXPECT_EQ(look::rawValue(Look::system), QStringLiteral("system"));
    EXPECT_EQ(look::rawValue(Look::dark), QStringLiteral("dark"));
    EXPECT_EQ(look::rawValue(Look::light), QStringLiteral("light"));
    EXPECT_FALSE(look::fromRaw(QStringLiteral("LIGHT")));
    EXPECT_FALSE(look::fromRaw(QStringLiteral(" dark")));
}

}  // namespace
}  // namespace sonark
