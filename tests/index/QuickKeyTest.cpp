/*
 * Compares quickKeyOfFile() with a second computation of the same key from the bytes in memory,
 * and checks how LinkFootage splits a video id. The key tests work on real files in a temporary
 * folder: patterned() makes the content, write() stores it and expectedKey() gives the answer to
 * compare with. Files that must have no key are made on disk too, so the refusals depend on the
 * file system and not on a mock.
 */
#include "index/LinkFootage.h"
#include "index/LocalFiles.h"
#include "index/QuickKey.h"

#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sonark {
namespace {

constexpr qint64 MiB = 1 << 20;

// Bytes that differ at every offset, so a range read from the wrong place
// changes the digest.
QByteArray patterned(qint64 size) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    // i * 131 alone repeats every 256 bytes, so a range off by 256 would go unnoticed. The i / 251
    // term breaks that: offset 0 gives 0, offset 256 gives 1.
    for (qint64 i = 0; i < size; ++i) bytes[static_cast<qsizetype>(i)] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// An ASSERT that fails here returns from this helper only; the failure is recorded, but the
// calling test goes on. The file is closed on return, so its bytes are flushed before a key is
// read.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The key as defined, from the whole content in memory.
QString expectedKey(const QByteArray& bytes) {
    const qint64 size = bytes.size();
    QByteArray input;
    // The size goes in first as eight bytes, lowest byte first: 3 MiB is 0x300000 and gives 00 00
    // 30 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) input.append(static_cast<char>(static_cast<quint64>(size) >> (8 * i)));
    input.append(bytes.left(std::min(size, MiB)));
    if (size > MiB) {
        // Up to 2 MiB the tail starts where the head ended, so no byte is hashed twice: at MiB + 1
        // it is one byte. Above that it is the last MiB, and what lies between is left out.
        const qint64 from = size <= 2 * MiB ? MiB : size - MiB;
        input.append(bytes.mid(from));
    }
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256).left(16);
    return QString::number(size) + u'-' + QString::fromLatin1(digest.toHex());
}

TEST(QuickKey, CoversTheSizeAndBothEndsOfTheFile) {
    test::TempDir dir;
    // The sizes sit on both sides of each boundary: up to MiB there is no tail, MiB + 1 has the
    // shortest one, and 2 * MiB + 1 is the first size that skips a byte.
    for (qint64 size : {qint64(1), MiB - 1, MiB, MiB + 1, 2 * MiB, 2 * MiB + 1, 3 * MiB}) {
        SCOPED_TRACE(size);
        const QString path = dir.file(QStringLiteral("v%1.mov").arg(size));
        const QByteArray bytes = patterned(size);
        write(path, bytes);
        const std::optional<QString> key = quickKeyOfFile(path);
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, expectedKey(bytes));
    }
}

TEST(QuickKey, ThreeMiBFileHasItsSizeAnd32HexDigits) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("a.mov"));
    write(path, patterned(3 * MiB));
    const std::optional<QString> key = quickKeyOfFile(path);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->startsWith(QStringLiteral("3145728-")));
    // The prefix "3145728-" is 8 characters long, so the digits start at index 8.
    const QString hex = key->mid(8);
    EXPECT_EQ(hex.size(), 32);
    EXPECT_EQ(hex, hex.toLower());
    bool ok = false;
    // Only eight digits are parsed because a 32-bit number holds no more; all 32 would overflow
    // and clear ok.
    hex.left(8).toUInt(&ok, 16);
    EXPECT_TRUE(ok);
}

TEST(QuickKey, MiddleBytesOfALargeFileDoNotCount) {
    test::TempDir dir;
    QByteArray bytes = patterned(3 * MiB);
    write(dir.file(QStringLiteral("a.mov")), bytes);
    // Offset MiB + 10 lies between the first and the last MiB of this file, and the size stays the
    // same, so nothing that enters the key changes.
    bytes[static_cast<qsizetype>(MiB + 10)] = static_cast<char>(bytes[static_cast<qsizetype>(MiB + 10)] ^ 0xff);
    write(dir.file(QStringLiteral("b.mov")), bytes);
    // The middle change is still in place, so c.mov differs from b.mov in this one byte, which
    // lies in the hashed head.
    bytes[5] = static_cast<char>(bytes[5] ^ 0xff);
    write(dir.file(QStringLiteral("c.mov")), bytes);
    EXPECT_EQ(quickKeyOfFile(dir.file(QStringLiteral("a.mov"))), quickKeyOfFile(dir.file(QStringLiteral("b.mov"))));
    EXPECT_NE(quickKeyOfFile(dir.file(QStringLiteral("a.mov"))), quickKeyOfFile(dir.file(QStringLiteral("c.mov"))));
}

TEST(QuickKey, NoKeyForWhatIsNotAPlainLocalFile) {
    test::TempDir dir;
    write(dir.file(QStringLiteral("empty.mov")), {});
    write(dir.file(QStringLiteral("real.mov")), patterned(10));
    // Nothing opens the other end of this fifo, so a plain blocking open for reading would hang
    // the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("fifo.mov"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("real.mov")), dir.file(QStringLiteral("link.mov"))));
    for (const char* name : {"empty.mov", "fifo.mov", "link.mov", "absent.mov", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(quickKeyOfFile(dir.file(QString::fromUtf8(name))), std::nullopt);
    }
    // The target of link.mov has a key itself, so the link was refused for being a link.
    EXPECT_TRUE(quickKeyOfFile(dir.file(QStringLiteral("real.mov"))));
}

TEST(QuickKey, NoKeyForAnOnlineOnlyPlaceholder) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("cloud.mov"));
    write(path, patterned(100));
    if (::setxattr(QFile::encodeName(path).constData(), dropboxPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(quickKeyOfFile(path), std::nullopt);
}

TEST(QuickKey, UnreadableFileGivesNone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("locked.mov"));
    write(path, patterned(100));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    EXPECT_EQ(quickKeyOfFile(path), std::nullopt);
}

TEST(LinkVideoID, SplitsAtTheFirstColonAfterThePrefix) {
    using Split = std::optional<std::pair<QString, QString>>;
    // After "l:" the next colon ends the first part, and later colons belong to the second:
    // "l:src:a:b" gives "src" and "a:b". Both parts must be non-empty, and the prefix is
    // case-sensitive.
    const std::vector<std::pair<QString, Split>> cases{
        {"l:src:key", std::pair{QStringLiteral("src"), QStringLiteral("key")}},
        {"l:src:a:b", std::pair{QStringLiteral("src"), QStringLiteral("a:b")}},
        {"l:src:", std::nullopt},
        {"l::key", std::nullopt},
        {"l:srconly", std::nullopt},
        {"l:", std::nullopt},
        {"f:src:key", std::nullopt},
        {"L:src:key", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(LinkFootage::splitVideoID(id), expected);
    }
}

}  // namespace
}  // namespace sonark
