// The partial-read file: what keeping writes, which pieces loading finds
// again, every malformed file read as absent without allocating past it, and
// the prune of "Dropbox Partial".
#include "dropbox/remote/DropboxPlans.h"

#include "support/JournalRecorder.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace sonark::partial_file_test {

namespace Plans = dropbox::DropboxPlans;
using RemoteAudio::Range;
using Bodies = Plans::Bodies;

const QString key = QStringLiteral("0123456789abcdef01234567");

// Spells out the file name the store uses, so the tests can read what was kept or plant a file of
// their own in its place.
QString partialPath(const QString& k = key) { return Plans::partialFolder() + u'/' + k + QStringLiteral(".partial"); }

QByteArray body(const Range& r, char fill) { return QByteArray(r.length(), fill); }

// Appends eight bytes, the highest first: 258 becomes six zeros, then 1 and 2. The tests build
// their files with this instead of the code under test, so the byte order is checked too.
void put(QByteArray& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.append(char(v >> shift));
}

// A file of the given pieces (lower, upper) and bodies laid back to back.
QByteArray fileOf(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pieces, const QByteArray& bodies,
                  std::optional<std::uint64_t> count = std::nullopt) {
    QByteArray out;
    // `count` lets the header disagree with the table, such as a count of 2 over a single pair.
    put(out, count.value_or(pieces.size()));
    for (const auto& [lower, upper] : pieces) {
        put(out, lower);
        put(out, upper);
    }
    return out + bodies;
}

// Decodes from memory, which tests the format apart from finding and opening the file.
Bodies decoded(const QByteArray& bytes, const std::vector<Range>& ranges) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return Plans::decodePartial(buffer, ranges);
}

// A failed ASSERT leaves only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class PartialFileTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(Plans::partialFolder()).removeRecursively(); }
    void TearDown() override {
        // One case puts a plain file where the folder belongs, which removeRecursively() would not
        // delete; on a real folder this line has no effect and the next one clears it.
        QFile::remove(Plans::partialFolder());
        QDir(Plans::partialFolder()).removeRecursively();
    }
    // Bodies are keyed by the index into this list, so piece 4 is the single byte 400-401; upper
    // bounds are exclusive.
    const std::vector<Range> six{{0, 10}, {100, 120}, {200, 205}, {300, 330}, {400, 401}, {500, 600}};
};

TEST_F(PartialFileTest, KeepingWritesTheTableThenTheBodiesInIndexOrder) {
    test::JournalRecorder journal;
    // Handed over as 4, then 1, yet the file must list 100-120 before 400-401: 8 bytes of count,
    // two pairs of 16 and 21 bytes of bodies. Those 21 bytes are also why the journal's `kb` is 0.
    Plans::keepPartial(key, six, {{4, body(six[4], 'd')}, {1, body(six[1], 'a')}});
    QFile file(partialPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fileOf({{100, 120}, {400, 401}}, body(six[1], 'a') + body(six[4], 'd')));
    const auto lines = journal.named(QStringLiteral("dropbox.partialKept"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("pieces")).toInt(), 2);
    EXPECT_EQ(lines[0].value(QStringLiteral("of")).toInt(), 6);
    EXPECT_EQ(lines[0].value(QStringLiteral("kb")).toInt(), 0);
    EXPECT_EQ(lines[0].value(QStringLiteral("written")).toString(), QStringLiteral("yes"));
    // Read back whole, and never consumed.
    const Bodies back = Plans::loadPartial(key, six);
    EXPECT_EQ(back, (Bodies{{1, body(six[1], 'a')}, {4, body(six[4], 'd')}}));
    EXPECT_EQ(Plans::loadPartial(key, six), back);
}

TEST_F(PartialFileTest, WhatLoadingFinds) {
    const std::vector<Range> wanted{{0, 4}, {10, 12}, {20, 23}};
    const QByteArray b0("AAAA"), b1("BB"), b2("CCC");
    QByteArray many;  // 100,000 one-byte pieces, the last one wanted
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
        for (std::uint64_t i = 0; i < 100'000; ++i) pieces.push_back({1000 + i, 1001 + i});
        // The wanted piece sits at the very end, so it is found only if all 99,999 before it are
        // read and stepped over.
        pieces.back() = {10, 11};
        many = fileOf(pieces, QByteArray(100'000, 'm'));
    }
    QByteArray tooMany = many;
    // 100,000 is 0x0186A0 and the count is stored highest byte first, so changing its last byte
    // from a0 to a1 adds one. The 16 bytes appended below make the file as long as one more table
    // entry requires.
    tooMany[7] = char(0xa1);  // 100,001
    tooMany.append(16, '\0');
    const std::vector<Range> lastWanted{{10, 11}};
    struct Row {
        const char* what;
        QByteArray bytes;
        Bodies expected;
        std::vector<Range> ranges = {};
    };
    // A skipped piece still takes up its bytes: with 50-52 unwanted, "BB" must be passed over
    // before "CCC" is read. The malformed rows yield nothing, not even their good pieces. In the
    // negative row, ~0 reads as -1 and 3 - (-1) is 4, matching the four bytes supplied, so the
    // length alone would not give it away. Three bodies of 2^62 exceed what a signed 64-bit sum
    // can hold.
    const Row rows[] = {
        {"all three", fileOf({{0, 4}, {10, 12}, {20, 23}}, b0 + b1 + b2), {{0, b0}, {1, b1}, {2, b2}}},
        {"a piece no longer wanted is skipped, the later ones load", fileOf({{0, 4}, {50, 52}, {20, 23}}, b0 + b1 + b2),
         {{0, b0}, {2, b2}}},
        {"an upper bound that differs is skipped", fileOf({{10, 13}, {20, 23}}, "BBB" + b2), {{2, b2}}},
        {"a later piece of the same range wins", fileOf({{10, 12}, {10, 12}}, b1 + "bb"), {{1, "bb"}}},
        {"bytes after the last body are ignored", fileOf({{20, 23}}, b2 + "trailing"), {{2, b2}}},
        {"100,000 pieces are read", many, {{0, "m"}}, lastWanted},
        {"100,001 pieces are ignored", tooMany, {}, lastWanted},
        {"8 bytes of count 0", fileOf({}, {}), {}},
        {"fewer than 8 bytes", QByteArray(7, '\0'), {}},
        {"empty", QByteArray(), {}},
        {"the table runs past the end", fileOf({{0, 4}}, {}, 2), {}},
        {"cut in the last body: nothing at all", fileOf({{0, 4}, {20, 23}}, b0 + "CC"), {}},
        {"a body of 2^62 bytes", fileOf({{0, 4}, {20, (1ull << 62) + 20}}, b0 + b2), {}},
        {"lower not below upper", fileOf({{0, 4}, {23, 23}}, b0), {}},
        {"upper below lower", fileOf({{0, 4}, {23, 20}}, b0), {}},
        {"a negative lower offset", fileOf({{0, 4}, {~0ull, 3}}, b0 + "CCCC"), {}},
        {"bodies whose sum overflows", fileOf({{0, 1ull << 62}, {0, 1ull << 62}, {0, 1ull << 62}}, b0), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<Range>& ranges = row.ranges.empty() ? wanted : row.ranges;
        // Every row goes through the decoder alone and then through a file on disk; both must
        // agree.
        EXPECT_EQ(decoded(row.bytes, ranges), row.expected);
        writeFile(partialPath(), row.bytes);
        EXPECT_EQ(Plans::loadPartial(key, ranges), row.expected);
        EXPECT_TRUE(QFile::exists(partialPath())) << "loading never deletes";
    }
}

TEST_F(PartialFileTest, AFailedWriteIsJournaledAsOne) {
    auto keptLine = [&] {
        test::JournalRecorder journal;
        Plans::keepPartial(key, six, {{0, body(six[0], 'x')}});
        const auto lines = journal.named(QStringLiteral("dropbox.partialKept"));
        // Without exactly one line this gives an empty map, so the expectations below fail instead
        // of reading past the end of the list.
        return lines.size() == 1 ? lines[0] : QVariantMap{};
    };
    // A file where the folder should be: the write cannot happen. (A folder
    // made read-only would be made ours again, 0700, before the write.)
    writeFile(Plans::partialFolder(), "not a folder");
    const QVariantMap line = keptLine();
    EXPECT_EQ(line.value(QStringLiteral("written")).toString(), QStringLiteral("no"));
    EXPECT_EQ(line.value(QStringLiteral("pieces")).toInt(), 1);
    EXPECT_EQ(line.value(QStringLiteral("of")).toInt(), 6);
}

TEST_F(PartialFileTest, BodiesThatDoNotFitTheirRangesAreLeftOut) {
    // Range 0 needs 10 bytes and gets 9, index 9 is beyond the six ranges, and only range 2 has
    // its exact 5 bytes. The misfits are dropped one by one without losing the good piece.
    Plans::keepPartial(key, six, {{0, QByteArray(9, 'x')}, {9, QByteArray(1, 'y')}, {2, body(six[2], 'c')}});
    EXPECT_EQ(Plans::loadPartial(key, six), (Bodies{{2, body(six[2], 'c')}}));
    test::JournalRecorder journal;
    // A key of its own, with nothing that fits: no journal line is written, not even one with 0
    // pieces.
    Plans::keepPartial(QStringLiteral("0000000000000000000000ff"), six, {{0, QByteArray(9, 'x')}});
    EXPECT_TRUE(journal.named(QStringLiteral("dropbox.partialKept")).empty()) << "nothing to keep";
}

TEST_F(PartialFileTest, DropRemovesAndIgnoresAMissingFile) {
    Plans::keepPartial(key, six, {{0, body(six[0], 'x')}});
    ASSERT_TRUE(QFile::exists(partialPath()));
    Plans::dropPartial(key);
    EXPECT_FALSE(QFile::exists(partialPath()));
    // Dropping again, and dropping a key whose path would lead out of the folder, give no result
    // to check; both calls just have to return quietly.
    Plans::dropPartial(key);
    Plans::dropPartial(QStringLiteral("../escape"));
    EXPECT_TRUE(Plans::loadPartial(key, six).empty());
}

TEST_F(PartialFileTest, KeepingPrunesAt256MiBAnd14Days) {
    auto aged = [](const QString& k, qint64 size, double age) {
        writeFile(partialPath(k), {});
        QFile file(partialPath(k));
        ASSERT_TRUE(file.resize(size));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the resize, which would itself renew the modification time the prune goes by.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(qint64(-age)),
                                     QFileDevice::FileModificationTime));
    };
    const QString a = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaa"), b = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbb"),
                  c = QStringLiteral("cccccccccccccccccccccccc"), d = QStringLiteral("dddddddddddddddddddddddd");
    aged(a, 100 << 20, 3000);       // oldest: goes for the budget
    aged(b, 100 << 20, 2000);
    aged(c, 100 << 20, 1000);
    aged(d, 10, 15 * 86'400);       // small but older than 14 days... and the oldest of all
    // Keeping sets off the prune. The 15-day-old file goes for its age, though its 10 bytes hardly
    // matter to the budget. The other three hold 300 MiB, over the 256 allowed; removing the
    // oldest leaves 200 MiB plus the new 34-byte file, so the rest stay.
    Plans::keepPartial(key, six, {{0, body(six[0], 'x')}});
    EXPECT_FALSE(QFile::exists(partialPath(d)));
    EXPECT_FALSE(QFile::exists(partialPath(a)));
    EXPECT_TRUE(QFile::exists(partialPath(b)));
    EXPECT_TRUE(QFile::exists(partialPath(c)));
    EXPECT_TRUE(QFile::exists(partialPath()));
}

}  // namespace sonark::partial_file_test
