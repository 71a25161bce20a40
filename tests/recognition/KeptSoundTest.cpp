/*
 * Runs the sound cache against a real folder, an index database and a recorded journal. The
 * fixture writes files of chosen sizes, sets their stamps back from a fixed present and can give a
 * file a sounds row with its own last use. The tests then keep, open or trim files through the
 * fixture's cache and compare what is left in the folder, the table, the running total and the
 * journal.
 */
#include "recognition/KeptSound.h"

#include "foundation/Journal.h"
#include "foundation/OwnFolder.h"
#include "foundation/SettingsStore.h"
#include "index/IndexLinks.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace sonark::test {
namespace {

constexpr double hour = 3600;

class KeptSoundTest : public LibraryTest {
protected:
    KeptSoundTest() { addSource(QStringLiteral("s1"), QStringLiteral("link")); }

    QString folder = dir.file(QStringLiteral("Dropbox Sound"));
    MemorySettingsStore settings;
    // Members are built in the order declared, and the cache takes both the folder and the
    // settings, so it has to stay below them.
    KeptSoundCache cache{folder, settings};
    // Seconds since the epoch, behind the real clock: a file the system stamps during a test is
    // newer than this.
    double now = 1'700'000'000;

    // EXPECT is used because ASSERT cannot leave a function that returns a value. The file is
    // closed on return, so its full size is there for the next step.
    QString write(const QString& path, qint64 bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return path;
    }
    // A kept file whose last stamp lies `hoursAgo` before now.
    QString keptFile(const QString& name, qint64 bytes, double hoursAgo) {
        const QString path = write(folder + u'/' + name, bytes);
        // The stamp is set after the write, which leaves the real time on the file. With hoursAgo
        // 30 it becomes 1'700'000'000 - 108'000 = 1'699'892'000.
        const struct timespec when[2] = {{time_t(now - hoursAgo * hour), 0}, {time_t(now - hoursAgo * hour), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), when, 0);
        return path;
    }
    // A sounds row naming the file, last used `hoursAgo` before now.
    void row(const QString& video, const QString& name, double hoursAgo) {
        addVideo({.id = video, .source = QStringLiteral("s1"), .status = 1});
        // The row's last use is taken from the clock, so the clock moves before keepSound(). It
        // stays moved afterwards; the trim table passes its present as an argument.
        clock.now = now - hoursAgo * hour;
        index->links().keepSound({name, QStringLiteral("r"), 1}, video);
    }
    std::set<QString> filesLeft() const {
        // Hidden files are listed too, so a dot-named temporary copy left in the folder would
        // spoil the comparison.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral(".sonark-folder"));  // the marker that makes the folder ours
        return {names.begin(), names.end()};
    }
    std::set<QString> rowsLeft() {
        const auto names = texts(db(), "SELECT file FROM sounds");
        return {names.begin(), names.end()};
    }
};

TEST_F(KeptSoundTest, NamesComeFromTheTargetAndRevision) {
    EXPECT_EQ(keptSoundName(QStringLiteral("id:abc"), QStringLiteral("r1")), "s-69eabb4ad88b3a674b8b4bf0.mov");
    EXPECT_NE(keptSoundName(QStringLiteral("id:abc"), QStringLiteral("r2")),
              keptSoundName(QStringLiteral("id:abc"), QStringLiteral("r1")));
    // Qt keeps one hex digit per class of user, and 0x0077 selects group and others. A folder of
    // mode 0700 gives 0 here; 0750 would leave 0x0050.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);  // others may not look in
}

TEST_F(KeptSoundTest, AnEmptyRevisionHasNoKeptFile) {
    const QString source = write(dir.file(QStringLiteral("read.mov")), 10);
    // Without a revision the call declines and leaves the source in place, so the caller still has
    // the file.
    EXPECT_EQ(cache.keepSoundFile(QStringLiteral("id:abc"), QString(), source), std::nullopt);
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_EQ(cache.keptSoundURL(QStringLiteral("id:abc"), QString()), std::nullopt);
}

TEST_F(KeptSoundTest, ASourceOnAnotherFileSystemIsKeptAndCounted) {
    // The sound reader's temporary folder often lies on another file system:
    // a rename there fails with EXDEV and the file is copied instead.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()) GTEST_SKIP() << "no tmpfs at /dev/shm";
    // The random part of the name keeps test runs that share /dev/shm from meeting each other's
    // file.
    const QString source =
        write(QStringLiteral("/dev/shm/sonark-kept-") + QUuid::createUuid().toString(QUuid::Id128), 1234);
    keptFile(QStringLiteral("s-old.mov"), 100, 1);
    EXPECT_FALSE(cache.keptSoundOverCap());  // counts the folder: 100 bytes
    const auto kept = cache.keepSoundFile(QStringLiteral("id:abc"), QStringLiteral("r1"), source);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, folder + QStringLiteral("/s-69eabb4ad88b3a674b8b4bf0.mov"));
    EXPECT_EQ(QFileInfo(*kept).size(), 1234);
    EXPECT_FALSE(QFile::exists(source));
    // The 100 bytes counted above plus the 1234 just kept. The old file has to be written before
    // that first count to be part of it.
    EXPECT_EQ(cache.runningTotal(), 1334);
    EXPECT_EQ(filesLeft(), (std::set<QString>{"s-69eabb4ad88b3a674b8b4bf0.mov", "s-old.mov"}));  // no hidden copy
    EXPECT_EQ(cache.keptSoundURL(QStringLiteral("id:abc"), QStringLiteral("r1")), kept);
}

TEST_F(KeptSoundTest, KeepingANameAlreadyKeptRemovesTheNewSource) {
    const QString name = keptSoundName(QStringLiteral("t"), QStringLiteral("r"));
    // The sizes differ, 50 kept against 10 new, so the size check below tells which of the two
    // files survived.
    keptFile(name, 50, 30);
    const QString source = write(dir.file(QStringLiteral("read.mov")), 10);
    const auto kept = cache.keepSoundFile(QStringLiteral("t"), QStringLiteral("r"), source);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(QFileInfo(*kept).size(), 50);
    // Stamped as used just now.
    EXPECT_GT(QFileInfo(*kept).lastModified().toSecsSinceEpoch(), now);
}

TEST_F(KeptSoundTest, TheTrimFollowsItsTable) {
    struct File {
        QString name;
        qint64 bytes;
        double hoursAgo;       // its stamp
        std::optional<double> rowHoursAgo;  // its sounds row, if any
        bool inUse = false;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        // In bytes; nullopt means no limit, which still lets old orphans go.
        std::optional<qint64> cap;
        std::set<QString> removed;
        std::optional<QString> line;  // the journal line's fields, if one
    };
    // In the third case 20 bytes exceed the cap of 15. By stamps alone s-a.mov (100 h) would go
    // first, but its row was used 1 h ago, so s-b.mov (50 h) goes and the remaining 10 bytes fit.
    // In the second case s-rowed.mov is as old as 48 h but has a row, so it is no orphan. The
    // fifth shows that the extension is matched by case: s-a.MOV stays even under a cap of 0.
    const std::vector<Case> cases = {
        {"a cap of 0 removes every file not in use, and its rows",
         {{"s-a.mov", 10, 1, 1}, {"s-b.mov", 20, 2, 2}, {"s-c.mov", 30, 3, 3, true}},
         0,
         {"s-a.mov", "s-b.mov"},
         "capMB=0 files=2 kb=0 keptKB=0"},
        {"orphans used 23 h ago stay, 25 h ago go",
         {{"s-young.mov", 10, 23, {}}, {"s-old.mov", 10, 25, {}}, {"s-rowed.mov", 10, 48, 48}},
         std::nullopt,
         {"s-old.mov"},
         "capMB=0 files=1 kb=0 keptKB=0"},
        {"a row's later use keeps an old file",
         {{"s-a.mov", 10, 100, 1}, {"s-b.mov", 10, 50, 50}},
         15,
         {"s-b.mov"},
         std::nullopt},
        {"every file in use: nothing goes, nothing is journaled",
         {{"s-a.mov", 10, 1, 1, true}, {"s-b.mov", 10, 30, {}, true}},
         0,
         {},
         std::nullopt},
        {"other extensions are neither counted nor removed",
         {{"s-a.MOV", 10, 30, {}}, {"s-b", 10, 30, {}}, {"s-c.mov", 5, 1, 1}},
         0,
         {"s-c.mov"},
         std::nullopt},
        {"kb is an integer quotient",
         {{"s-a.mov", 1999, 1, 1}, {"s-b.mov", 3000, 0, 0}},
         3000,
         {"s-a.mov"},
         "capMB=0 files=1 kb=1 keptKB=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        OwnFolder::claim(folder, {});  // made again as the cache makes it: ours, marked
        db().run("DELETE FROM sounds");
        // The ids start again at v1 in each case, so the videos of the case before must be gone.
        db().run("DELETE FROM videos");
        // The handles have to outlive the trim, since a file counts as in use only while one
        // exists. They are dropped at the end of each turn.
        std::vector<std::shared_ptr<KeptSoundFile>> held;
        int n = 0;
        for (const File& f : c.files) {
            const QString path = keptFile(f.name, f.bytes, f.hoursAgo);
            if (f.rowHoursAgo) row(QStringLiteral("v%1").arg(++n), f.name, *f.rowHoursAgo);
            if (f.inUse) held.push_back(cache.open(path, QStringLiteral("r"), true));
        }
        const auto before = filesLeft();
        // The journal is not cleared between cases, so new lines are judged against this count.
        const size_t lines = journal.named(QStringLiteral("dropbox.soundTrim")).size();

        const auto trimmed = cache.trimKeptSound(index.get(), c.cap, now);

        std::set<QString> gone;
        for (const QString& name : before)
            if (!filesLeft().contains(name)) gone.insert(name);
        EXPECT_EQ(gone, c.removed);
        EXPECT_EQ(trimmed.files, qint64(c.removed.size()));
        // A removed file must take its row with it, or the index would name a sound that no longer
        // exists.
        for (const QString& name : rowsLeft()) {
            EXPECT_FALSE(c.removed.contains(name)) << name.toStdString();
        }
        const auto events = journal.named(QStringLiteral("dropbox.soundTrim"));
        if (c.removed.empty()) {
            EXPECT_EQ(events.size(), lines);
        }
        if (c.line) {
            // ASSERT, because events.back() below needs at least one entry.
            ASSERT_EQ(events.size(), lines + 1);
            // In the last case 4999 bytes exceed 3000, so the 1999 of s-a.mov go: 1999 / 1000
            // gives kb=1 and the 3000 left give keptKB=3. A total equal to the cap is allowed to
            // stay.
            EXPECT_EQ(journalLine(QStringLiteral("t"), QStringLiteral("e"), events.back()),
                      QStringLiteral("t e ") + *c.line);
        }
    }
}

TEST_F(KeptSoundTest, TheCapSettingAndItsEnds) {
    keptFile(QStringLiteral("s-a.mov"), 10, 1);
    EXPECT_EQ(cache.keptSoundCapGB(), 2);
    EXPECT_FALSE(cache.keptSoundOverCap());
    settings.set(QStringLiteral("dropbox.soundCapGB"), QStringLiteral("lots"));
    // Text that is no number falls back to the default of 2, just as an unset value does.
    EXPECT_EQ(cache.keptSoundCapGB(), 2);
    settings.set(QStringLiteral("dropbox.soundCapGB"), qint64(-1));
    EXPECT_EQ(cache.capBytes(), std::nullopt);
    EXPECT_FALSE(cache.keptSoundOverCap());
    cache.trimKeptSoundSoon(index);
    // With no limit there is no trim to start, so this holds at once, without waiting.
    EXPECT_FALSE(cache.trimming());
    // Bytes that overflow count as no limit, not as a negative one.
    settings.set(QStringLiteral("dropbox.soundCapGB"), qint64(9'300'000'000));
    // Even at 1e9 bytes per GB this is 9.3e18, above the largest qint64 of about 9.22e18.
    EXPECT_EQ(cache.capBytes(), std::nullopt);

    settings.set(QStringLiteral("dropbox.soundCapGB"), qint64(0));
    EXPECT_TRUE(cache.keptSoundOverCap());
    cache.trimKeptSoundSoon(index);
    // The trim runs in the background, so the folder and the total may be read only after it ends.
    ASSERT_TRUE(eventually([&] { return !cache.trimming(); }));
    EXPECT_TRUE(filesLeft().empty());
    EXPECT_EQ(cache.runningTotal(), 0);
}

TEST_F(KeptSoundTest, AHandleCountsItsFileInUseWhileItLives) {
    const QString path = keptFile(QStringLiteral("s-a.mov"), 10, 1);
    {
        auto one = cache.open(path, QStringLiteral("r"), false);
        // Another spelling of the same path. Both handles must count for one file, whichever way
        // it was written.
        auto two = cache.open(folder + QStringLiteral("/./s-a.mov"), QStringLiteral("r"), true);
        EXPECT_EQ(one->bytes(), 10);
        EXPECT_FALSE(one->fromCache());
        two.reset();
        // One of two handles is gone, and the file is still in use: a plain set that drops the
        // name at the first release would fail here.
        EXPECT_TRUE(cache.inUse()->contains(path));
    }
    EXPECT_FALSE(cache.inUse()->contains(path));
}

}  // namespace
}  // namespace sonark::test
