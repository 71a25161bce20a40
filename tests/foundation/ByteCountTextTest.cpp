#include "foundation/Wording.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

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
