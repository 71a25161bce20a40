/*
 * Checks on the real file system where MacPaths puts files and folders, and which paths it accepts
 * inside a shared temporary folder. The tests work in the process's own data folder, and what
 * MacPaths remembers about a folder lasts until the process ends, so a test can affect those after
 * it.
 */
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sonark;

TEST(MacPaths, FilesAndFoldersInTheDataFolder) {
    EXPECT_EQ(MacPaths::base(), AppPaths::resolved().url);
    const QString index = MacPaths::index();
    EXPECT_EQ(index, MacPaths::base() + "/index.sqlite");
    EXPECT_EQ(MacPaths::journal(), MacPaths::base() + "/journal.log");
    // Asking for a file makes the data folder, readable by its owner only.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(MacPaths::base()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MacPaths, SubfolderIsMadeOncePerProcess) {
    const QString tracks = MacPaths::folder("Tracks");
    EXPECT_EQ(tracks, MacPaths::base() + "/Tracks");
    EXPECT_TRUE(QFileInfo(tracks).isDir());
    // Deleted by hand: the same process hands out the location without making it again.
    ASSERT_TRUE(QDir(tracks).removeRecursively());
    // From here on "Tracks" is missing for the rest of the process, so a later test cannot count
    // on this call to bring it back.
    EXPECT_EQ(MacPaths::folder("Tracks"), tracks);
    EXPECT_FALSE(QFileInfo::exists(tracks));
}

TEST(MacPaths, SharedTemporaryFolderMustBeOursAndNoLink) {
    const QString scratch = MacPaths::folder("tmp") + "/shared-check";
    QDir().mkpath(scratch + "/real");
    QFile::link(scratch + "/real", scratch + "/link");
    EXPECT_TRUE(MacPaths::usableInSharedTemporary(scratch + "/absent"));
    EXPECT_TRUE(MacPaths::usableInSharedTemporary(scratch + "/real"));
    // The target passes by itself one line above, so it is the link that is refused.
    EXPECT_FALSE(MacPaths::usableInSharedTemporary(scratch + "/link"));
    QFile file(scratch + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(MacPaths::usableInSharedTemporary(scratch + "/plain"));
    QDir(scratch).removeRecursively();
}
