/*
 * Tests the conversion between raw file name bytes and QString, which must give back the same
 * bytes even where they aren't valid UTF-8. fromFileSystemName decodes and fileSystemName encodes;
 * hasEscapedBytes and shownFileName then work on the decoded name.
 */
#include "core/FileNames.h"

#include <gtest/gtest.h>

#include <random>

using namespace sonark;

namespace {

struct Case {
    const char* name;
    QByteArray bytes;
    QString decoded;  // empty: not checked
};

}  // namespace

TEST(FileNames, DecodeAndEncodeGiveTheSameBytes) {
    // A byte that can't be decoded becomes the character 0xF700 plus its value, so 0xE9 turns into
    // U+F7E9. Valid UTF-8 for a character in that range has to be escaped too: if EF 9E 80 were
    // decoded to U+F780, it would look the same as a stray 0x80 byte and encode back to the wrong
    // bytes.
    const Case cases[] = {
        {"plain ASCII", "clip 01.mov", QStringLiteral("clip 01.mov")},
        {"UTF-8", "caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5.mp4", QString::fromUtf8("caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB5.mp4")},
        {"Latin-1 byte", "caf\xE9.mov", QStringLiteral("caf") + QChar(0xF7E9) + QStringLiteral(".mov")},
        {"lone continuation byte", "a\x80z", QStringLiteral("a") + QChar(0xF780) + u'z'},
        {"cut-short sequence at the end", "a\xE2\x99", QStringLiteral("a") + QChar(0xF7E2) + QChar(0xF799)},
        {"overlong slash", "a\xC0\xAFz", QStringLiteral("a") + QChar(0xF7C0) + QChar(0xF7AF) + u'z'},
        {"encoded surrogate", "\xED\xA0\x80", QString(QChar(0xF7ED)) + QChar(0xF7A0) + QChar(0xF780)},
        {"past U+10FFFF", "\xF4\x90\x80\x80", QString(QChar(0xF7F4)) + QChar(0xF790) + QChar(0xF780) + QChar(0xF780)},
        {"a real character of the escape range", "\xEF\x9E\x80", QString(QChar(0xF7EF)) + QChar(0xF79E) + QChar(0xF780)},
        {"U+FFFD itself stays a character", "\xEF\xBF\xBD", QString(QChar(0xFFFD))},
        {"empty", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString decoded = fromFileSystemName(c.bytes);
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(fileSystemName(decoded), c.bytes);
    }
}

TEST(FileNames, RandomBytesRoundTrip) {
    // The fixed seed makes a failing name come up again on the next run.
    std::mt19937 random(7);
    // Bytes start at 1 because a file name can't hold a zero byte; a length of 0 also tries the
    // empty name.
    std::uniform_int_distribution<int> byte(1, 255), length(0, 24);
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes;
        for (int n = length(random); n > 0; --n) bytes.append(char(byte(random)));
        ASSERT_EQ(fileSystemName(fromFileSystemName(bytes)), bytes) << bytes.toHex().constData();
    }
}

TEST(FileNames, ValidNamesDecodeAsUtf8AndShowEscapesAsReplacements) {
    const QByteArray valid = "Vid\xC3\xA9o \xE2\x80\x94 take 2.mov";
    EXPECT_EQ(fromFileSystemName(valid), QString::fromUtf8(valid));
    EXPECT_FALSE(hasEscapedBytes(fromFileSystemName(valid)));
    const QString odd = fromFileSystemName("caf\xE9.mov");
    EXPECT_TRUE(hasEscapedBytes(odd));
    // The shown form is for display only: the replacement character no longer tells which byte
    // stood there, so it can't be encoded back to the file's name.
    EXPECT_EQ(shownFileName(odd), QStringLiteral("caf") + QChar(QChar::ReplacementCharacter) + QStringLiteral(".mov"));
}
