/*
 * Checks how the index is copied before a risky step and how a copy is put back. A copy is a file
 * beside the index whose name carries the schema, the build and the time, and the list of copies
 * is read from those names alone. backUp checks free space, writes the copy and then trims the
 * older ones; restore moves the current index files into a set-aside folder and the copy into
 * their place, and undoes its moves if one fails. The clock, the free space and the move are
 * passed in, so limits and failures can be hit exactly. Journal entries are checked along with the
 * files.
 */
#include "index/IndexSafety.h"
#include "core/FileNames.h"

#include "index/Index.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

namespace sonark {
namespace {

using IndexSafety::Backup;

// Replaces what the file held before. A failed open ends this helper and marks the test as failed,
// but the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// MARK: names and codes

struct NameCase {
    const char* name;
    bool parses;
    double made;
    std::optional<qint64> schema;
};

TEST(IndexSafetyNames, ParseBackupName) {
    // The part after the last "-" must be a time, or the name is not a copy at all. The schema may
    // be unreadable: "schema9-build7-900" gives schema 9 and time 900, while "schemaX-build1-900"
    // still counts as a copy, with no schema.
    const NameCase cases[] = {
        {"index-backup-schema9-build7-900.sqlite", true, 900, 9},
        {"index-backup-schema10-build41-1700000000.sqlite", true, 1700000000, 10},
        {"index-backup-x-900.sqlite", true, 900, std::nullopt},
        {"index-backup-schema-900.sqlite", true, 900, std::nullopt},
        {"index-backup-schemaX-build1-900.sqlite", true, 900, std::nullopt},
        {"index-backup-schema-3-build1-900.5.sqlite", true, 900.5, std::nullopt},  // "-" splits the sign off
        {"index-backup-schema9-build7-later.sqlite", false, 0, std::nullopt},
        {"index-backup-.sqlite", false, 0, std::nullopt},
        {"index-backup---.sqlite", false, 0, std::nullopt},
        {"index.sqlite", false, 0, std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto backup = IndexSafety::parseBackupName(QString::fromLatin1(c.name), QStringLiteral("/f"));
        ASSERT_EQ(backup.has_value(), c.parses);
        if (!backup) continue;
        EXPECT_EQ(backup->made, c.made);
        EXPECT_EQ(backup->schema, c.schema);
        EXPECT_EQ(backup->url, QStringLiteral("/f/") + QString::fromLatin1(c.name));
    }
}

TEST(IndexSafetyNames, CannotWrite) {
    // SQLite's extended codes keep the primary code in their low eight bits: 261 gives 5 and 1290
    // gives 10, so they belong with those two. In the list below, 2067 gives 19 in the same way.
    for (int code : {5, 261, -1, 6, 8, 10, 11, 13, 14, 26, 1290})
        EXPECT_TRUE(IndexSafety::cannotWrite(code)) << code;
    for (int code : {0, 1, 19, 7, 100, 101, 2067})
        EXPECT_FALSE(IndexSafety::cannotWrite(code)) << code;
}

TEST(IndexSafetyNames, DecimalInteger) {
    EXPECT_EQ(IndexSafety::decimalInteger(QStringLiteral("11")), 11);
    EXPECT_EQ(IndexSafety::decimalInteger(QStringLiteral("+7")), 7);
    EXPECT_EQ(IndexSafety::decimalInteger(QStringLiteral("-3")), -3);
    // This is the largest value a qint64 holds. One more, in the list below, is refused rather
    // than wrapped or capped.
    EXPECT_EQ(IndexSafety::decimalInteger(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    // Spaces, a doubled or lone sign, a decimal point and digits of another script are all
    // refused. The last entry is why the texts are read as UTF-8.
    for (const char* bad : {"", "x", " 11", "11 ", "+-1", "+", "-", "1.0", "9223372036854775808", "١١"})
        EXPECT_EQ(IndexSafety::decimalInteger(QString::fromUtf8(bad)), std::nullopt) << bad;
}

// MARK: copies

class IndexSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        index = dir.file(QStringLiteral("index.sqlite"));
        db = SQLiteDB::open(index);
        db->exec("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2);");
    }

    // The free space is captured by value because the function outlives this call. No value means
    // that the volume does not say how much is free.
    IndexSafety::BackUpOptions options(std::optional<qint64> free = std::nullopt) {
        return {clock.function(), [free](const QString&) { return free; }};
    }

    // Lists folders as well as files, so something else that took a copy's name is counted too.
    QStringList copyNames() const {
        return QDir(dir.path()).entryList({QStringLiteral("index-backup-*")}, QDir::AllEntries, QDir::Name);
    }

    // Times in mixed order, so a result that is sorted by time cannot come from the order the
    // files were made in.
    void placeOldCopies() {
        for (int made : {100, 500, 300, 200, 400})
            writeFile(dir.file(QStringLiteral("index-backup-schema9-build1-%1.sqlite").arg(made)), "old");
    }

    test::TempDir dir;
    test::FakeClock clock;
    test::JournalRecorder journal;
    QString index;
    std::shared_ptr<SQLiteDB> db;
};

TEST_F(IndexSafetyTest, CopyHoldsTheWholeIndex) {
    db->exec("INSERT INTO t VALUES(3)");  // still in the write-ahead log
    const auto copy = IndexSafety::backUp(*db, index, 10, QStringLiteral("41"), options());
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, dir.file(QStringLiteral("index-backup-schema10-build41-1700000000.sqlite")));
    // The rows add up to 1 + 2 + 3; a copy without the last insert would give 3.
    EXPECT_EQ(SQLiteDB::open(*copy)->scalar("SELECT SUM(x) FROM t"), 6);
    EXPECT_EQ(journal.named(QStringLiteral("index.backup")).size(), 1u);
}

TEST_F(IndexSafetyTest, BackupsAreListedNewestFirst) {
    placeOldCopies();
    // The first name has the right ending but no time, the second a time but the wrong ending.
    writeFile(dir.file(QStringLiteral("index-backup-schema9-build7-later.sqlite")), "not a copy");
    writeFile(dir.file(QStringLiteral("index-backup-schema9-build7-50.sqlite.txt")), "not a copy");
    std::vector<double> made;
    for (const Backup& b : IndexSafety::backups(dir.path())) made.push_back(b.made);
    EXPECT_EQ(made, (std::vector<double>{500, 400, 300, 200, 100}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(IndexSafety::backups(dir.file(QStringLiteral("missing"))).empty());
}

TEST_F(IndexSafetyTest, NewCopyLeavesTheThreeNewest) {
    placeOldCopies();
    // Five old copies and the new one make six. The new one, 500 and 400 stay; 300, 200 and 100
    // go.
    ASSERT_TRUE(IndexSafety::backUp(*db, index, 11, QStringLiteral("41"), options()));
    EXPECT_EQ(copyNames(), (QStringList{"index-backup-schema11-build41-1700000000.sqlite",
                                        "index-backup-schema9-build1-400.sqlite", "index-backup-schema9-build1-500.sqlite"}));
}

TEST_F(IndexSafetyTest, TheNewCopySurvivesCopiesWithLaterNames) {
    // Copies named after the clock's time (it was set back since): the one
    // just made is still the one that must not go.
    for (int made : {1800000003, 1800000002, 1800000001})
        writeFile(dir.file(QStringLiteral("index-backup-schema9-build1-%1.sqlite").arg(made)), "later");
    ASSERT_TRUE(IndexSafety::backUp(*db, index, 11, QStringLiteral("41"), options()));
    EXPECT_EQ(copyNames(), (QStringList{"index-backup-schema11-build41-1700000000.sqlite",
                                        "index-backup-schema9-build1-1800000002.sqlite",
                                        "index-backup-schema9-build1-1800000003.sqlite"}));
}

TEST_F(IndexSafetyTest, FailedCopyCostsNoExistingCopy) {
    placeOldCopies();
    // Something already lies where the new copy would go, so VACUUM INTO fails.
    const QString taken = dir.file(QStringLiteral("index-backup-schema11-build41-1700000000.sqlite"));
    QDir().mkpath(taken);
    EXPECT_EQ(IndexSafety::backUp(*db, index, 11, QStringLiteral("41"), options()), std::nullopt);
    // The five old copies and the folder in the way. Trimming has to wait until the new copy is
    // complete, or a failed one would cost an old one.
    EXPECT_EQ(copyNames().size(), 6);
    // Cleaning up after the failure must not remove what was there before.
    EXPECT_TRUE(QFileInfo(taken).isDir());
    const auto failed = journal.named(QStringLiteral("index.backupFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_GT(failed[0].value(QStringLiteral("code")).toInt(), 0);  // SQLite's code, not -1
}

TEST_F(IndexSafetyTest, TooLittleSpaceSkipsTheCopy) {
    placeOldCopies();
    const qint64 size = IndexSafety::indexBytes(index);
    ASSERT_GT(size, 0);
    std::vector<bool> hook;
    IndexSafety::setCopyHook([&](bool making) { hook.push_back(making); });
    // One byte less than twice the size of the index is too little.
    EXPECT_EQ(IndexSafety::backUp(*db, index, 11, QStringLiteral("41"), options(2 * size - 1)), std::nullopt);
    // The hook refers to a local vector, so it is taken out before more copies are made and before
    // the vector goes.
    IndexSafety::setCopyHook({});
    EXPECT_EQ(copyNames().size(), 5);
    // The hook was not called, so the space check comes before any copying starts.
    EXPECT_TRUE(hook.empty());
    const auto skipped = journal.named(QStringLiteral("index.backupSkipped"));
    ASSERT_EQ(skipped.size(), 1u);
    // The sizes here are far below a megabyte, so mb comes out as 0.
    EXPECT_EQ(skipped[0], (QVariantMap{{"why", "space"}, {"mb", qint64(0)}}));
    // Exactly twice the size, or a volume that answers 0, is enough.
    EXPECT_TRUE(IndexSafety::backUp(*db, index, 11, QStringLiteral("41"), options(2 * size)));
    // The copy's name carries the second it was made, and VACUUM INTO does not write over an
    // existing file, so the next copy needs a later time.
    clock.now += 1;
    EXPECT_TRUE(IndexSafety::backUp(*db, index, 11, QStringLiteral("41"), options(0)));
}

TEST_F(IndexSafetyTest, ApostropheInTheFolderIsQuoted) {
    test::TempDir parent;
    const QString folder = parent.file(QStringLiteral("it's here"));
    QDir().mkpath(folder);
    const QString other = folder + QStringLiteral("/index.sqlite");
    auto otherDB = SQLiteDB::open(other);
    otherDB->exec("CREATE TABLE t(x); INSERT INTO t VALUES(7);");
    // The apostrophe is in the build as well as in the folder, so both parts of the path have to
    // come through unchanged.
    const auto copy = IndexSafety::backUp(*otherDB, other, 11, QStringLiteral("o'k"), options());
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, folder + QStringLiteral("/index-backup-schema11-buildo'k-1700000000.sqlite"));
    EXPECT_EQ(SQLiteDB::open(*copy)->scalar("SELECT x FROM t"), 7);
}

// The copy's path is bound, never pasted into the SQL: a folder named on
// another system (a Latin-1 byte) gets its copy beside the library, and the
// copy, like the library and its logs, is for its owner only.
TEST_F(IndexSafetyTest, TheCopyGoesBesideTheLibraryWhateverItsFolderIsNamedAndIsPrivate) {
    test::TempDir parent;
    // The byte E9 on its own is not valid UTF-8. fromFileSystemName has to hold it in the string
    // in such a way that fileSystemName gives the same byte back, or mkdir and the later opens
    // would name different folders.
    const QString folder = parent.file(fromFileSystemName("caf\xE9 'n' \"x\""));
    ASSERT_EQ(::mkdir(fileSystemName(folder).constData(), 0700), 0);
    const QString other = folder + QStringLiteral("/index.sqlite");
    auto otherDB = SQLiteDB::open(other);
    otherDB->exec("CREATE TABLE t(x); INSERT INTO t VALUES(7);");
    const auto copy = IndexSafety::backUp(*otherDB, other, 11, QStringLiteral("1"), options());
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, folder + QStringLiteral("/index-backup-schema11-build1-1700000000.sqlite"));
    EXPECT_EQ(SQLiteDB::open(*copy)->scalar("SELECT x FROM t"), 7);
    // The library is still open at this point. SQLite normally removes its log and shared memory
    // files when the last connection closes, so they could not be checked after that.
    for (const QString& file : {other, other + QStringLiteral("-wal"), other + QStringLiteral("-shm"), *copy}) {
        struct stat st {};
        ASSERT_EQ(::stat(fileSystemName(file).constData(), &st), 0) << file.toStdString();
        // The mask drops the file type bits; 0600 is reading and writing for the owner and nothing
        // for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file.toStdString();
    }
}

TEST_F(IndexSafetyTest, IndexBytesCountTheLogButNotTheSharedMemory) {
    test::TempDir other;
    const QString file = other.file(QStringLiteral("index.sqlite"));
    // An index that does not exist has no bytes and is not an error.
    EXPECT_EQ(IndexSafety::indexBytes(file), 0);
    writeFile(file, QByteArray(10, 'a'));
    writeFile(file + QStringLiteral("-wal"), QByteArray(5, 'b'));
    writeFile(file + QStringLiteral("-shm"), QByteArray(7, 'c'));
    // 10 bytes of index and 5 of log; the 7 of shared memory are left out.
    EXPECT_EQ(IndexSafety::indexBytes(file), 15);
}

// MARK: restore

class IndexRestoreTest : public ::testing::Test {
protected:
    // The files hold plain words instead of a database, because restore moves them without opening
    // them, and the words show which file ended up where. The copy is 7300 seconds old, a little
    // over two hours, and its name carries the same time as its made field.
    void SetUp() override {
        index = dir.file(QStringLiteral("index.sqlite"));
        writeFile(index, "current");
        copy = {dir.file(QStringLiteral("index-backup-schema10-build41-%1.sqlite").arg(qint64(clock.now) - 7300)),
                clock.now - 7300, 10};
        writeFile(copy.url, "saved");
    }

    // The move is left empty, which means that the ordinary one is used.
    IndexSafety::RestoreOptions options() { return {clock.function(), {}}; }
    QStringList setAsideFolders() const {
        return QDir(dir.path()).entryList({QStringLiteral("index-set-aside-*")}, QDir::Dirs, QDir::Name);
    }

    test::TempDir dir;
    test::FakeClock clock;
    test::JournalRecorder journal;
    QString index;
    Backup copy;
};

TEST_F(IndexRestoreTest, PutsTheCopyInPlaceAndSetsTheIndexAside) {
    const QString aside = IndexSafety::restore(copy, index, options());
    EXPECT_EQ(aside, dir.file(QStringLiteral("index-set-aside-1700000000")));
    EXPECT_EQ(test::fileBytes(index), "saved");
    EXPECT_EQ(QDir(aside).entryList(QDir::Files), QStringList{"index.sqlite"});
    EXPECT_EQ(test::fileBytes(aside + QStringLiteral("/index.sqlite")), "current");
    // The copy is first written beside the index under this name and then moved into place; after
    // success nothing may be left of it.
    EXPECT_FALSE(QFile::exists(index + QStringLiteral(".restoring")));
    EXPECT_TRUE(QFile::exists(copy.url));  // the copy itself stays
    const auto restored = journal.named(QStringLiteral("index.restored"));
    ASSERT_EQ(restored.size(), 1u);
    // 7300 seconds are 2 hours and 100 seconds, and the journal gets whole hours.
    EXPECT_EQ(restored[0], (QVariantMap{{"schema", qint64(10)}, {"hoursOld", qint64(2)}}));
}

TEST_F(IndexRestoreTest, SecondRestoreWithinAMinuteIsRefused) {
    writeFile(index + QStringLiteral("-wal"), "wal");
    writeFile(index + QStringLiteral("-shm"), "shm");
    IndexSafety::restore(copy, index, options());
    // 59 seconds after the first restore is still too soon; one second more makes 60, which is
    // allowed.
    clock.now += 59;
    EXPECT_THROW(IndexSafety::restore(copy, index, options()), IndexSafety::TooSoon);
    // The refusal comes before anything is moved: there is no second folder and the index is
    // unchanged.
    EXPECT_EQ(setAsideFolders().size(), 1);
    EXPECT_EQ(test::fileBytes(index), "saved");
    clock.now += 1;
    EXPECT_NO_THROW(IndexSafety::restore(copy, index, options()));
    EXPECT_EQ(setAsideFolders().size(), 2);

    try {
        throw IndexSafety::TooSoon();
    } catch (const IndexSafety::TooSoon& e) {
        EXPECT_EQ(QString::fromStdString(e.userText()),
                  QStringLiteral("The copy was put back less than a minute ago. If the library still won\u2019t open, a "
                                 "copy from before won\u2019t mend it: quit Sonark and write to ") +
                      QString::fromLatin1(IndexSafety::supportAddress) + u'.');
    }
}

TEST_F(IndexRestoreTest, FailedFinalMovePutsEverythingBack) {
    writeFile(index + QStringLiteral("-wal"), "wal");
    writeFile(index + QStringLiteral("-shm"), "shm");
    IndexSafety::RestoreOptions failing = options();
    // Lets the moves into the set-aside folder through and refuses the last one, which is told
    // apart by its source name. The moves that put things back have other sources, so they work as
    // well.
    failing.move = [&](const QString& from, const QString& to) {
        if (from.endsWith(QStringLiteral(".restoring"))) throw IndexSafety::FileFailure("move", from, "refused");
        IndexSafety::renameFile(from, to);
    };
    EXPECT_THROW(IndexSafety::restore(copy, index, failing), IndexSafety::FileFailure);
    EXPECT_EQ(test::fileBytes(index), "current");
    EXPECT_EQ(test::fileBytes(index + QStringLiteral("-wal")), "wal");
    EXPECT_EQ(test::fileBytes(index + QStringLiteral("-shm")), "shm");
    EXPECT_FALSE(QFile::exists(index + QStringLiteral(".restoring")));
    EXPECT_TRUE(setAsideFolders().isEmpty());
    const auto failed = journal.named(QStringLiteral("index.restoreFailed"));
    ASSERT_EQ(failed.size(), 1u);
    // The index, its log and its shared memory had been set aside when the last move failed, which
    // makes three.
    EXPECT_EQ(failed[0], (QVariantMap{{"moved", qint64(3)}}));
    EXPECT_TRUE(journal.named(QStringLiteral("index.restored")).empty());
}

TEST_F(IndexRestoreTest, MissingCopyChangesNothing) {
    copy.url = dir.file(QStringLiteral("index-backup-schema10-build41-1.sqlite"));
    // The copy has to be read before the current index is touched, or a copy that is gone would
    // leave no library in place.
    EXPECT_THROW(IndexSafety::restore(copy, index, options()), IndexSafety::FileFailure);
    EXPECT_EQ(test::fileBytes(index), "current");
    EXPECT_TRUE(setAsideFolders().isEmpty());
    // Not even a failure is noted, since no file had been moved.
    EXPECT_TRUE(journal.all().empty());
}

TEST_F(IndexRestoreTest, RestoredCopyOpensAsTheLibrary) {
    // A real round trip: copy a library, change it, put the copy back, open it.
    {
        // Uses a second path, because the file at index holds a plain word and could not be opened
        // as a library.
        auto db = Index::open(index + QStringLiteral("2"));
        db->setMeta(QStringLiteral("mark"), QStringLiteral("before"));
        const auto made = IndexSafety::backUp(db->db(), index + QStringLiteral("2"), 11, QStringLiteral("1"),
                                              {clock.function(), [](const QString&) { return std::optional<qint64>(); }});
        ASSERT_TRUE(made);
        // Written after the copy was made, so the old value can come back only from the copy.
        db->setMeta(QStringLiteral("mark"), QStringLiteral("after"));
        // Builds the record from the file name, the same way the list of copies does.
        copy = *IndexSafety::parseBackupName(QFileInfo(*made).fileName(), dir.path());
    }
    clock.now += 3600;
    // The block above has ended, so its handle on the library is gone before the files are moved.
    IndexSafety::restore(copy, index + QStringLiteral("2"), options());
    EXPECT_EQ(Index::open(index + QStringLiteral("2"))->meta(QStringLiteral("mark")), QStringLiteral("before"));
}

}  // namespace
}  // namespace sonark
