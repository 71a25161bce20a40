/*
 * Exercises ExportTemp against real directories under a per-test TempDir, reading results back
 * with lstat so that a symlink is seen as itself and not as its target. The tests cover the
 * folder's mode and owner, how repeated names are kept apart, what happens when something else
 * already sits at the folder's path, and which leftovers survive the first use. Ownership and the
 * current time can be passed in as callbacks, so neither a second user nor real waiting is needed.
 */
#include "exports/ExportTemp.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace sonark;

namespace {

// The lstat result is not checked: on failure the struct stays zeroed, so a missing path has mode
// 0 and fails the S_ISDIR checks.
struct stat statusOf(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(ExportTemp, TheFolderIsPrivateAndItsFilesAreNew) {
    test::TempDir dir;
    ExportTemp temp(dir.file(QStringLiteral("cache/Sonark/Export")));
    const auto folder = temp.exportTempFolder();
    ASSERT_TRUE(folder.has_value());
    const struct stat status = statusOf(*folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask drops the file type bits, so this demands exactly owner access and nothing for
    // group or others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());

    // exportTempFile creates the file as well as naming it; the rename further down can only
    // succeed because of that.
    const auto first = temp.exportTempFile(QStringLiteral("Low Tide.mov"));
    EXPECT_EQ(first, *folder + QStringLiteral("/Low Tide.mov"));
    // The same name again, at once: a new 8-character subfolder.
    const auto second = temp.exportTempFile(QStringLiteral("Low Tide.mov"));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second, first);
    EXPECT_EQ(QFileInfo(*second).fileName(), u"Low Tide.mov");
    // The path has the form folder/xxxxxxxx/Low Tide.mov: the parent's name is the 8 characters,
    // and the parent's parent must be the export folder.
    EXPECT_EQ(QFileInfo(QFileInfo(*second).path()).fileName().size(), 8);
    EXPECT_EQ(QFileInfo(QFileInfo(*second).path()).path(), *folder);
    // A name handed out before whose file has since been moved away still goes to a subfolder.
    ASSERT_TRUE(QFile::rename(*first, dir.file(QStringLiteral("moved.mov"))));
    // Nothing is at the first path any more, so a look at the disk alone would hand out the same
    // name again.
    const auto third = temp.exportTempFile(QStringLiteral("Low Tide.mov"));
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third, first);
    EXPECT_EQ(statusOf(*third).st_mode & 0777, 0600u);
    // An empty name, a parent step and a name with a separator would not be a plain file inside
    // the folder, so each gives nullopt.
    for (const char* bad : {"", "..", "a/b.mov"})
        EXPECT_EQ(temp.exportTempFile(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST(ExportTemp, APlantedLinkIsReplacedAndNothingGoesThroughIt) {
    test::TempDir dir;
    const QString outside = dir.file(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("Sonark"))));
    const QString folder = dir.file(QStringLiteral("Sonark/Export"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder).constData()), 0);

    ExportTemp temp(folder);
    const auto file = temp.exportTempFile(QStringLiteral("clip.mov"));
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(S_ISLNK(statusOf(folder).st_mode));
    EXPECT_TRUE(S_ISDIR(statusOf(folder).st_mode));
    // Had the file been created through the link, clip.mov would now be in here.
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST(ExportTemp, AFolderNotOursIsSetAsideForAFreshOne) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Sonark/Export"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(putFile(folder + QStringLiteral("/planted.mov"), "theirs"));
    // Taken before ExportTemp runs. The check refuses just this inode, so the replacement folder
    // passes it.
    const ino_t planted = statusOf(folder).st_ino;
    // Stands in for another user's folder: the first folder found is not ours.
    ExportTemp temp(folder, [planted](const struct stat& status) { return status.st_ino != planted; });

    const auto file = temp.exportTempFile(QStringLiteral("planted.mov"));
    // The name is already used in the refused folder, yet no subfolder appears, because the fresh
    // folder starts without it.
    EXPECT_EQ(file, folder + QStringLiteral("/planted.mov"));
    EXPECT_NE(statusOf(folder).st_ino, planted);
    QFile made(*file);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_TRUE(made.readAll().isEmpty());
}

TEST(ExportTemp, OldLeftoversAndLinksGoAtFirstUse) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Export"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/abcd1234")));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QString precious = dir.file(QStringLiteral("precious.txt"));
    ASSERT_TRUE(putFile(precious, "keep"));
    ASSERT_TRUE(putFile(folder + QStringLiteral("/old.mov"), "old"));
    ASSERT_TRUE(putFile(folder + QStringLiteral("/abcd1234/old.mov"), "old"));
    ASSERT_TRUE(putFile(folder + QStringLiteral("/fresh.mov"), "fresh"));
    ASSERT_EQ(::symlink(QFile::encodeName(precious).constData(), QFile::encodeName(folder + QStringLiteral("/link.mov")).constData()), 0);
    // All ages count from this fixed time: the old entries get 1,999,827,200 (two days back) and
    // the fresh one 1,999,996,400 (an hour back).
    const double now = 2'000'000'000;
    const timeval twoDaysAgo[2] = {{time_t(now - 2 * 86400), 0}, {time_t(now - 2 * 86400), 0}};
    const timeval anHourAgo[2] = {{time_t(now - 3600), 0}, {time_t(now - 3600), 0}};
    // Creating the inner file renewed the modification time of abcd1234, so the subfolder has to
    // be backdated too, after its content exists.
    for (const char* old : {"/old.mov", "/abcd1234/old.mov", "/abcd1234"})
        ASSERT_EQ(::utimes(QFile::encodeName(folder + QString::fromLatin1(old)).constData(), twoDaysAgo), 0);
    ASSERT_EQ(::utimes(QFile::encodeName(folder + QStringLiteral("/fresh.mov")).constData(), anHourAgo), 0);

    ExportTemp temp(folder, {}, [now] { return now; });
    // This first call does the clean-up. The listing after it includes hidden and system entries,
    // so the marker file and any remaining link would show.
    ASSERT_TRUE(temp.exportTempFolder().has_value());
    // The folder an earlier build made (only names of ours) is adopted: marked.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
              (QStringList{QStringLiteral(".sonark-folder"), QStringLiteral("fresh.mov")}));
    // Removing link.mov must take the link itself and leave its target, outside the folder,
    // untouched.
    QFile kept(precious);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
}

}  // namespace
