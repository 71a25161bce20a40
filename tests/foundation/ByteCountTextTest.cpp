/*
 * Pins two size formats that differ in rounding and wording. byteCountText picks its unit before
 * rounding and stops at TB, while fileSizeText moves to the next unit when rounding reaches 1,000
 * and takes its decimal mark from a locale.
 */
#include "foundation/Wording.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sonark;

TEST(ByteCountText, WritesTheLargestUnitReachedWithOneDecimalBelowTen) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {999, "999 bytes"},
        {1'500, "1.5 KB"},
        {9'960, "10 KB"},       // 9.96 rounds to 10.0: the decimal 0 is dropped
        {12'345'678, "12 MB"},
        {1'000'000, "1 MB"},
        {-5, "0 bytes"},
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {1'000, "1 KB"},
        {1'050, "1.1 KB"},      // a half goes away from zero
        {10'500, "11 KB"},
        {18'000'000, "18 MB"},
        {2'500'000'000, "2.5 GB"},
        {999'999'999'999'999, "1000 TB"},
        {std::numeric_limits<qint64>::max(), "9223372 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(byteCountText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(FileSizeText, WritesKilobytesWholeMegabytesToOneDecimalAndLargerToTwo) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {-5, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},           // a half goes away from zero
        {999'499, "999 KB"},
        {999'500, "1 MB"},         // rounds up to 1,000 KB: written in the next unit
        {4'200'000, "4.2 MB"},
        {4'000'000, "4 MB"},
        {2'000'000'000, "2 GB"},
        {1'500'000'000, "1.5 GB"},
        {1'234'567'890, "1.23 GB"},
        {50'000'000'000, "50 GB"},
        {3'456'000'000'000, "3.46 TB"},
        {999'996'000'000'000'000, "1 EB"},
        {std::numeric_limits<qint64>::max(), "9.22 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileSizeText(c.bytes, english), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(FileSizeText, TakesTheLocalesDecimalMark) {
    // Only the mark changes with the locale; the unit names stay.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(fileSizeText(1'500'000'000, german), QStringLiteral("1,5 GB"));
    EXPECT_EQ(fileSizeText(1'234'567'890, german), QStringLiteral("1,23 GB"));
    EXPECT_EQ(fileSizeText(50'000'000'000, german), QStringLiteral("50 GB"));
}
