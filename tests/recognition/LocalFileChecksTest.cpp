/*
 * Checks what is said about local files and root folders: whether a file has a problem, is online
 * only or still matches its listing, and whether a root can be reached. Small helpers write
 * content, set times and mark placeholders in a temporary folder. Checks that need user attributes
 * come last in their tests, so a file system without them skips only those.
 */
#include "recognition/LocalFileChecks.h"

#include "foundation/concurrency/Probe.h"
#include "index/LocalFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace sonark {
namespace {

// The quarter second is exact in a double, so it survives the split into seconds and nanoseconds
// in setTime().
constexpr double kListed = 1700000000.25;

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed on
// return, so a time set afterwards stays.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void setTime(const QString& path, double seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    // What is left after the whole seconds, in nanoseconds: for kListed 0.25 * 1e9 = 250'000'000.
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((seconds - double(times[0].tv_sec)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Marks the file as an online-only placeholder; false where the file system
// keeps no user attributes.
bool markPlaceholder(const QString& path) {
    // The l form marks a link itself rather than its target. The value is one byte long, and flags
    // of 0 create the attribute or replace it.
    return ::lsetxattr(QFile::encodeName(path).constData(), dropboxPlaceholderAttribute, "1", 1, 0) == 0;
}

class LocalFileChecks : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(LocalFileChecks, ProblemsOfLocalFiles) {
    const QString video = dir.file("clip.mov"), empty = dir.file("empty.mov");
    write(video, "not empty");
    write(empty, "");
    EXPECT_EQ(localFileProblem(video), std::nullopt);
    EXPECT_EQ(localFileProblem(empty), QStringLiteral("Empty file (0 bytes)."));
    EXPECT_FALSE(isOnlineOnly(empty));
    // A missing file is not reported as a problem here, nor as online only.
    EXPECT_EQ(localFileProblem(dir.file("missing.mov")), std::nullopt);
    EXPECT_FALSE(isOnlineOnly(dir.file("missing.mov")));

    if (!markPlaceholder(empty)) GTEST_SKIP() << "no user extended attributes here";
    // The file still has 0 bytes; the mark alone changes the answer, so it must be looked at
    // before the size.
    EXPECT_EQ(localFileProblem(empty), QStringLiteral("Online only in Dropbox. Make it available offline to scan it."));
    EXPECT_TRUE(isOnlineOnly(empty));
}

// If the link were followed, the 0 bytes of empty.mov would be reported as an empty file.
TEST_F(LocalFileChecks, ALinkIsLookedAtItself) {
    const QString empty = dir.file("empty.mov"), link = dir.file("link.mov");
    write(empty, "");
    ASSERT_TRUE(QFile::link(empty, link));
    // The link itself has a size (its target's name), so it is no empty file.
    EXPECT_EQ(localFileProblem(link), std::nullopt);
}

TEST_F(LocalFileChecks, UnchangedFiles) {
    const QString video = dir.file("clip.mov"), empty = dir.file("empty.mov");
    write(video, "12345");
    // Set after the write, which gives the file the current time.
    setTime(video, kListed);
    write(empty, "");
    setTime(empty, kListed);

    // The file holds 5 bytes. A time 0.9 s off still matches and one 1.0 s off does not, so the
    // tolerance ends below a full second.
    struct Case {
        const char* what;
        std::int64_t size;
        double time;
        bool unchanged;
    } cases[] = {
        {"same size and time", 5, kListed, true},
        {"time within a second", 5, kListed + 0.9, true},
        {"time a second off", 5, kListed - 1.0, false},
        {"another size", 6, kListed, false},
    };
    for (const Case& c : cases) EXPECT_EQ(fileUnchanged(video, c.size, false, c.time), c.unchanged) << c.what;
    EXPECT_FALSE(fileUnchanged(dir.file("missing.mov"), 5, true, kListed));
    // A 0-byte file listed with another size is no placeholder of it.
    EXPECT_FALSE(fileUnchanged(empty, 5, true, kListed));

    if (!markPlaceholder(empty)) GTEST_SKIP() << "no user extended attributes here";
    setTime(empty, kListed);
    EXPECT_TRUE(fileUnchanged(empty, 5, true, kListed));
    // The same marked file, but with the third argument false its 0 bytes are held against the
    // listed 5.
    EXPECT_FALSE(fileUnchanged(empty, 5, false, kListed));
    // A placeholder is excused its size, not its time: 3 s off is a change.
    EXPECT_FALSE(fileUnchanged(empty, 5, true, kListed + 3));
}

TEST_F(LocalFileChecks, ReachableRoots) {
    const QString file = dir.file("file.txt");
    write(file, "x");
    EXPECT_TRUE(rootIsReachable(dir.path()));
    EXPECT_FALSE(Probe::isNetworkRoot(dir.path()));
    EXPECT_FALSE(rootIsReachable(QString()));
    EXPECT_FALSE(rootIsReachable(dir.file("missing")));
    // Existing is not enough: a root has to be a folder.
    EXPECT_FALSE(rootIsReachable(file));

    EXPECT_EQ(rootIsGone(dir.path(), 20), false);
    EXPECT_EQ(rootIsGone(dir.file("missing"), 20), true);
}

TEST(LocalFileChecksDrives, AnEmptyMountPointIsNotReachable) {
    // Where /mnt is a bare folder on the system disk (no drive mounted on it),
    // it is the leftover of an unplugged drive.
    struct stat mnt {}, root {};
    // A mounted drive has a device number of its own, so equal numbers mean a plain folder on the
    // root file system. Each stat() has to succeed before its fields are read.
    if (::stat("/mnt", &mnt) != 0 || !S_ISDIR(mnt.st_mode) || ::stat("/", &root) != 0 || mnt.st_dev != root.st_dev)
        GTEST_SKIP() << "/mnt is missing or has a drive mounted";
    EXPECT_FALSE(rootIsReachable(QStringLiteral("/mnt")));
    EXPECT_EQ(rootIsGone(QStringLiteral("/mnt"), 20), true);
}

TEST(LocalFileChecksDrives, NetworkFileSystems) {
    EXPECT_TRUE(isNetworkFileSystem(0x6969));       // NFS
    EXPECT_TRUE(isNetworkFileSystem(0xFF534D42));   // CIFS
    // 2^32 - 11317950 = 4283649346 = 0xFF534D42, the same 32 bits as above. Comparing the wider
    // values without cutting them to 32 bits would miss it.
    EXPECT_TRUE(isNetworkFileSystem(-11317950));    // CIFS as a signed word
    EXPECT_TRUE(isNetworkFileSystem(0x65735546));   // FUSE
    EXPECT_FALSE(isNetworkFileSystem(0xEF53));      // ext4
    EXPECT_FALSE(isNetworkFileSystem(0x01021994));  // tmpfs
}

}  // namespace
}  // namespace sonark
