// The read-plan cache on the test run's own data folder: keys, the memory
// bounds, rebuilding from disk with every check, files that do not decode,
// the prune, and keys that name no file.
#include "dropbox/remote/DropboxPlans.h"
#include "RemoteTestKit.h"

#include "foundation/OwnFolder.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::plans_cache_test {

using namespace test;
namespace Plans = dropbox::DropboxPlans;
namespace RA = RemoteAudio;

// The same number gives the same key on every call, so a test can save under keyOf(1) and name
// that key again later; different numbers give different paths and so separate entries.
QString keyOf(int i) { return Plans::cacheKey(QStringLiteral("/v/%1.mov").arg(i), QStringLiteral("1000|")); }

// A plan of a small movie (one 100-byte chunk); `padding` bytes of "free"
// inside its moov make it as heavy as wanted.
Plans::Plan planOf(std::size_t padding = 0) {
    const Bytes file = fastStart(ftypBox(), padding ? std::vector<Bytes>{HandMoov::box("free", Bytes(padding, 0))}
                                                    : std::vector<Bytes>{});
    const Bytes ftyp = ftypBox();
    // The moov is cut out as what lies between the ftyp and the last 208 bytes of the file. That
    // tail is a fixed number here, so a change to the sound data fastStart() appends has to be
    // matched in it.
    const std::size_t moovSize = file.size() - ftyp.size() - 208;
    Bytes moov(file.begin() + qsizetype(ftyp.size()), file.begin() + qsizetype(ftyp.size() + moovSize));
    return std::make_shared<const RA::Prepared>(RA::planFromMoov(qint64(file.size()), ftyp, std::move(moov), 8, 1 << 20));
}

QString planPath(const QString& key) { return Plans::plansFolder() + u'/' + key + QStringLiteral(".plan"); }

// Returns nothing because the ASSERT macros need a void function. A failed one leaves this helper
// but not the calling test, which goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A sparse file of `size` bytes, last changed `age` seconds ago.
void agedFile(const QString& path, qint64 size, double age) {
    writeFile(path, {});
    QFile file(path);
    ASSERT_TRUE(file.resize(size));
    // ReadWrite keeps the size just set, where WriteOnly alone would truncate the file to nothing.
    // The time is set last, as resizing would move it to now, and setFileTime() needs an open
    // file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addMSecs(qint64(-age * 1000)),
                                 QFileDevice::FileModificationTime));
}

// Names that start with a dot are left out, so the tests compare just the visible files. A folder
// that does not exist gives an empty list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name).filter(
        QRegularExpression(QStringLiteral("^[^.]")));
}

class DropboxPlansTest : public ::testing::Test {
protected:
    // The plans in memory outlive a fixture object, and the files outlive the run, so both are
    // cleared before each test; otherwise a plan saved earlier under the same keyOf() number could
    // answer a load.
    void SetUp() override {
        Plans::forgetMemory();
        QDir(Plans::plansFolder()).removeRecursively();
        QDir(Plans::partialFolder()).removeRecursively();
    }
    void TearDown() override { Plans::forgetMemory(); }
};

TEST_F(DropboxPlansTest, KeyIsTheFirst24HexDigitsOfTheJoinedTexts) {
    EXPECT_EQ(Plans::cacheKey(QStringLiteral("x"), QStringLiteral("y")), QStringLiteral("791a886d455a84781e210fdc"));
    EXPECT_TRUE(Plans::isKey(QStringLiteral("791a886d455a84781e210fdc")));
    // One digit short, upper case, one character too many, a path and nothing. The path is exactly
    // 24 characters long, so a check of the length alone would let it through.
    for (const char* bad : {"791a886d455a84781e210fd", "791A886D455A84781E210FDC", "791a886d455a84781e210fdcx",
                            "../../../../etc/passwd00", ""})
        EXPECT_FALSE(Plans::isKey(QString::fromLatin1(bad))) << bad;
}

TEST_F(DropboxPlansTest, ThePlan257KeysAgoLeavesMemoryButNotTheDisk) {
    const Plans::Plan plan = planOf();
    // Memory holds 256 entries and memoryKeys() lists the oldest first: the save of key 256 pushes
    // out key 0 and leaves key 1 in front.
    for (int i = 0; i < 257; ++i) Plans::save(keyOf(i), plan);
    std::vector<QString> keys = Plans::memoryKeys();
    ASSERT_EQ(keys.size(), 256u);
    EXPECT_EQ(keys.front(), keyOf(1));
    EXPECT_TRUE(QFile::exists(planPath(keyOf(0))));

    const Plans::Plan again = Plans::load(keyOf(0), 536'870'912);
    ASSERT_TRUE(again);
    EXPECT_NE(again, plan);  // rebuilt from the file
    EXPECT_EQ(again->chunks, plan->chunks);
    EXPECT_EQ(again->moov, plan->moov);
    EXPECT_EQ(again->ftyp, plan->ftyp);
    EXPECT_EQ(again->audioBytes, 100);
    EXPECT_EQ(again->requests, 0);
    // Loading from disk puts key 0 back as the newest entry, which makes 257 again, so key 1 goes
    // and key 2 is now in front.
    keys = Plans::memoryKeys();
    EXPECT_EQ(keys.back(), keyOf(0));
    EXPECT_EQ(keys.front(), keyOf(2));
    EXPECT_EQ(Plans::load(keyOf(0), 1), again) << "a memory hit is returned as stored";
}

TEST_F(DropboxPlansTest, SavingAKeyTwiceKeepsOneEntryAndOneFile) {
    Plans::save(keyOf(1), planOf());
    Plans::save(keyOf(1), planOf(16));
    EXPECT_EQ(Plans::memoryKeys(), std::vector<QString>{keyOf(1)});
    EXPECT_EQ(filesIn(Plans::plansFolder()), QStringList{keyOf(1) + QStringLiteral(".plan")});
    Plans::forgetMemory();
    EXPECT_EQ(Plans::load(keyOf(1), 1 << 20)->moov, planOf(16)->moov) << "the later save wins on disk";
}

TEST_F(DropboxPlansTest, MemoryIsBoundedByBytesOldestOutFirst) {
    // The four entries share one plan object, yet each counts with its full weight: 4 x 40 is 160
    // MiB, while the three that stay make about 120.
    const Plans::Plan heavy = planOf(40 << 20);
    for (int i = 0; i < 4; ++i) Plans::save(keyOf(i), heavy);
    // Four plans of 40 MiB are above 128 MiB: the first goes.
    EXPECT_EQ(Plans::memoryKeys(), (std::vector<QString>{keyOf(1), keyOf(2), keyOf(3)}));
}

TEST_F(DropboxPlansTest, APlanThatFailsItsChecksIsDeletedOnLoad) {
    // Compressed index.
    const Plans::Plan plain = planOf();
    Bytes cmovMoov = soundMoov(28, {HandMoov::box("cmov", Bytes(8, 0))});
    writeFile(planPath(keyOf(1)), *Plans::encodeKept({1000, 8, {}, cmovMoov}));
    // Sound above the cap.
    Plans::save(keyOf(2), plain);
    // Without this, key 2 would be answered from memory and its cap never checked. Read from disk,
    // its 100 bytes of sound are one above the cap of 99.
    Plans::forgetMemory();
    EXPECT_FALSE(Plans::load(keyOf(1), 1 << 20));
    EXPECT_FALSE(QFile::exists(planPath(keyOf(1))));
    EXPECT_FALSE(Plans::load(keyOf(2), 99));
    EXPECT_FALSE(QFile::exists(planPath(keyOf(2))));
    // The same plan in memory comes back whatever the cap.
    Plans::save(keyOf(3), plain);
    EXPECT_EQ(Plans::load(keyOf(3), 1), plain);
}

TEST_F(DropboxPlansTest, AFileThatDoesNotDecodeGivesNoPlanAndStays) {
    // The rows below patch this file by offset: magic from 0, version at 4, file length in 8 bytes
    // from 5, header size at 13, ftyp length in 4 bytes from 14, then the ftyp itself and the moov
    // length. The 20 in the moov row is the size of the default ftypBox(), so the two must change
    // together.
    const QByteArray good = *Plans::encodeKept({1000, 8, ftypBox(), planOf()->moov});
    auto withByte = [&](int at, char value) {
        QByteArray b = good;
        b[at] = value;
        return b;
    };
    // Writes the number with its highest byte first, as the format does: 0x7fffffff in 4 bytes
    // becomes 7f ff ff ff.
    auto withBig = [&](int at, int bytes, std::uint64_t value) {
        QByteArray b = good;
        for (int i = 0; i < bytes; ++i) b[at + i] = char(value >> (8 * (bytes - 1 - i)));
        return b;
    };
    const std::pair<const char*, QByteArray> rows[] = {
        {"truncated", good.left(good.size() - 1)},
        {"foreign", QByteArray("just some text a user left here")},
        {"empty", QByteArray()},
        {"another magic", withByte(0, 'X')},
        {"another version", withByte(4, 2)},
        {"a header of 9", withByte(13, 9)},
        {"a file length past 2^63", withBig(5, 8, 1ull << 63)},
        {"an ftyp length of 2^32 - 1", withBig(14, 4, 0xffff'ffffu)},
        {"a moov length past the end", withBig(14 + 4 + 20, 4, 0x7fff'ffffu)},
        {"an ftyp above 4 KiB", *Plans::encodeKept({1000, 8, Bytes(4097, 0), planOf()->moov})},
        {"bytes after the moov", good + "x"},
    };
    int i = 10;
    for (const auto& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        const QString key = keyOf(i++);
        writeFile(planPath(key), bytes);
        EXPECT_FALSE(Plans::load(key, 1 << 20));
        // Unlike a plan that decodes but fails its checks, an unreadable file is left in place.
        EXPECT_TRUE(QFile::exists(planPath(key)));
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // Decoding the same bytes without load() shows that the decoder itself refuses them.
        EXPECT_FALSE(Plans::decodeKept(buffer));
    }
    // The untouched file loads.
    writeFile(planPath(keyOf(99)), good);
    EXPECT_TRUE(Plans::load(keyOf(99), 1 << 20));
}

TEST_F(DropboxPlansTest, KeptPlansReadBackAsWritten) {
    // The file length does not fit in 32 bits, and the header size is 16 where the other tests use
    // 8, so a field stored too narrow would show here.
    const Plans::Kept kept{123'456'789'012, 16, ftypBox(4096), planOf()->moov};
    QBuffer buffer;
    buffer.setData(*Plans::encodeKept(kept));
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(Plans::decodeKept(buffer), kept);
}

TEST_F(DropboxPlansTest, SavesPastTheBudgetPruneOldestFirst) {
    // Three older plan files of 30 MiB (sparse), then one save: 90 MiB is
    // above 64 MiB; without the two oldest the folder is within it.
    agedFile(planPath(keyOf(1)), 30 << 20, 300);
    agedFile(planPath(keyOf(2)), 30 << 20, 200);
    agedFile(planPath(keyOf(3)), 30 << 20, 100);
    // The new file is a little over 4 MiB, since the padding comes on top of the rest of the moov.
    // Dropping key 1 alone would leave 30 + 30 + 4 and a bit, still above 64 MiB, so key 2 has to
    // go too.
    Plans::save(keyOf(4), planOf(4 << 20));
    QStringList left = filesIn(Plans::plansFolder());
    // File names are hashes, so their order says nothing about the key numbers; both lists are
    // sorted before they are compared.
    left.sort();
    QStringList expected{keyOf(3) + QStringLiteral(".plan"), keyOf(4) + QStringLiteral(".plan")};
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(DropboxPlansTest, PlansOlderThan60DaysGo) {
    QDir().mkpath(Plans::plansFolder());
    // One day to either side of the limit, at 10 bytes each, so that age decides and not the size
    // budget.
    agedFile(planPath(keyOf(1)), 10, 61 * 86'400);
    agedFile(planPath(keyOf(2)), 10, 59 * 86'400);
    Plans::save(keyOf(3), planOf());
    EXPECT_FALSE(QFile::exists(planPath(keyOf(1))));
    EXPECT_TRUE(QFile::exists(planPath(keyOf(2))));
}

TEST_F(DropboxPlansTest, AFolderOfSomeoneElsesFilesIsNeitherWrittenNorPruned) {
    // A folder by that name holding a file of the user's is not ours.
    writeFile(Plans::plansFolder() + QStringLiteral("/notes.txt"), QByteArray(100 << 10, 'n'));
    // At a year old this plan would be pruned in a folder of our own; here it has to survive the
    // save.
    agedFile(planPath(keyOf(1)), 10, 365 * 86'400);
    Plans::save(keyOf(2), planOf());
    EXPECT_TRUE(QFile::exists(Plans::plansFolder() + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFile::exists(planPath(keyOf(1))));
    EXPECT_FALSE(QFile::exists(planPath(keyOf(2))));
    // Even a direct call with both limits at 0 must leave the user's file alone.
    Plans::prune(Plans::plansFolder(), 0, 0);
    EXPECT_TRUE(QFile::exists(Plans::plansFolder() + QStringLiteral("/notes.txt")));
}

TEST_F(DropboxPlansTest, AKeyThatIsNotOneNamesNoFile) {
    const QString bad = QStringLiteral("../../escaped");
    Plans::save(bad, planOf());
    EXPECT_TRUE(filesIn(Plans::plansFolder()).isEmpty());
    EXPECT_FALSE(QFile::exists(Plans::plansFolder() + QStringLiteral("/../../escaped.plan")));
    // Makes the load look past memory, so the key has to be turned down on the way to the disk.
    Plans::forgetMemory();
    EXPECT_FALSE(Plans::load(bad, 1 << 20));
}

}  // namespace sonark::plans_cache_test
