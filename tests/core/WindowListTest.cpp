/*
 * Pins the byte form of a window list: two bytes a value, low byte first, limited to 0 to 65535.
 */
#include "core/WindowList.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;

TEST(WindowList, WritesLittleEndianAndClamps) {
    EXPECT_EQ(encodeWindowList({0, 7, 70000}), QByteArray::fromHex("00000700ffff"));
    EXPECT_EQ(encodeWindowList({-3, 256, 65535}), QByteArray::fromHex("00000001ffff"));
    EXPECT_EQ(encodeWindowList({}), QByteArray());
}

TEST(WindowList, ReadsWholePairsOnly) {
    // The fifth byte has no partner, so it is dropped and 0 and 7 remain.
    EXPECT_EQ(decodeWindowList(QByteArray::fromHex("0000070001")), (QList<qint64>{0, 7}));
    EXPECT_EQ(decodeWindowList(QByteArray::fromHex("ff")), QList<qint64>{});
    EXPECT_EQ(decodeWindowList(QByteArray()), QList<qint64>{});
    EXPECT_EQ(decodeWindowList(encodeWindowList({1, 300, 65535})), (QList<qint64>{1, 300, 65535}));
}
