// Dividing a Dropbox folder's videos between the Dropbox source and the
// footage folders on this computer that hold them on disk, on a small tree
// standing in for this computer's Dropbox folder.

#include "dropbox/footage/DropboxFootage.h"
#include "index/LocalFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace sonark::test {
namespace {

using dropbox::DropboxFootage;
namespace listing = dropbox::DropboxListing;

// `path` is the lower-case form and `display` the listing's spelling. The size is 1000 although
// write() puts five bytes on disk by default, so these tests also show that a video is held
// without its size matching.
listing::Video splitVideo(const QString& display) {
    listing::Video v;
    v.id = QStringLiteral("id:") + display;
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole text as the name.
    v.name = display.mid(display.lastIndexOf(u'/') + 1);
    v.path = display.toLower();
    v.display = display;
    v.size = 1000;
    return v;
}

SourceRow splitFolderRow(const QString& id, const QString& path) {
    SourceRow row;
    row.id = id;
    row.kind = SourceRow::Kind::videoFolder;
    row.name = id;
    row.path = path;
    return row;
}

// One fixed id is enough, since each test here has a single Dropbox source.
SourceRow splitDropboxRow(const QString& path) {
    SourceRow row;
    row.id = QStringLiteral("S");
    row.kind = SourceRow::Kind::dropbox;
    row.name = path;
    row.path = path;
    return row;
}

class FootageSplitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root)); }

    // Takes a path below the local Dropbox folder and creates the folders above the file. A failed
    // assertion leaves only this helper; the test itself runs on.
    void write(const QString& relPath, const QByteArray& bytes = "movie") {
        const QString path = root + u'/' + relPath;
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Marks a file as an online-only placeholder. lsetxattr does not follow symbolic links, and it
    // fails where the file system takes no user attributes, which the caller answers by skipping
    // the test.
    bool markOnlineOnly(const QString& relPath) {
        const QString path = root + u'/' + relPath;
        return ::lsetxattr(QFile::encodeName(path).constData(), dropboxPlaceholderAttribute, "1", 1, 0) == 0;
    }
    // Finding covers needs only rows and roots, so the source gets empty services and no client.
    std::vector<DropboxFootage::Cover> coversOf(const QString& dropboxPath, const std::vector<SourceRow>& sources) {
        const DropboxFootage footage(splitDropboxRow(dropboxPath), {}, sources, FootageServices{}, false);
        return footage.covers(sources, {root});
    }
    // Shows the listing's spelling in the split's order, so comparisons check both.
    static QStringList ownIDs(const DropboxFootage::Split& split) {
        QStringList ids;
        for (const auto& v : split.own) ids.append(v.display);
        return ids;
    }

    // Must stay above `root`: members are initialised in the order they are declared, and `root`
    // is built from this one.
    TempDir home;
    const QString root = home.file("Dropbox");
};

TEST_F(FootageSplitTest, TheWholeLocalDropboxHoldsWhatIsOnDisk) {
    write("Footage/a.mov");
    write("Footage/empty.mov", "");
    write("Footage/cloud.mov", "");
    if (!markOnlineOnly("Footage/cloud.mov")) GTEST_SKIP() << "no user attributes on this file system";
    const std::vector<SourceRow> sources{splitFolderRow("F", root)};
    const auto covers = coversOf("/", sources);
    ASSERT_EQ(covers.size(), 1u);
    // An empty folder means that the cover begins at the Dropbox root itself.
    EXPECT_TRUE(covers[0].part.folder.isEmpty());

    const std::vector<listing::Video> videos{splitVideo("/Footage/a.mov"), splitVideo("/Footage/empty.mov"),
                                             splitVideo("/Footage/cloud.mov"), splitVideo("/Footage/missing.mov")};
    // Three of the four videos have a file on disk. An empty file counts as present, so size alone
    // does not make a placeholder; the attribute does.
    const DropboxFootage::Split split = DropboxFootage::split(videos, covers);
    EXPECT_EQ(ownIDs(split), QStringList{"/Footage/missing.mov"});  // not synced yet: read from Dropbox
    ASSERT_EQ(split.held.size(), 1u);
    // The zero-byte file is held but not online only; the placeholder is both.
    EXPECT_EQ(split.held.at("F"), (DropboxFootage::Held{3, 1}));
}

TEST_F(FootageSplitTest, ALocalFolderAboveTheSourceLeavesOnlyWhatItLacks) {
    write("Clients/Acme/here.mov");
    write("Clients/Other/x.mov");
    // "B" lies outside the local Dropbox folder and so covers nothing, which leaves one cover.
    const std::vector<SourceRow> sources{splitFolderRow("C", root + "/Clients"),
                                         splitFolderRow("B", home.file("elsewhere"))};
    const auto covers = coversOf("/Clients/Acme", sources);
    ASSERT_EQ(covers.size(), 1u);
    // The cover names the local folder's place in Dropbox, in lower case, and not the narrower
    // folder of the source.
    EXPECT_EQ(covers[0].part.folder, "/clients");

    const auto split =
        DropboxFootage::split({splitVideo("/Clients/Acme/here.mov"), splitVideo("/Clients/Acme/away.mov")}, covers);
    EXPECT_EQ(ownIDs(split), QStringList{"/Clients/Acme/away.mov"});
    // Counts videos of the listing, not files on disk: Other/x.mov is in the same local folder but
    // was not among the videos given.
    EXPECT_EQ(split.held.at("C").videos, 1);
}

TEST_F(FootageSplitTest, FoldersBesideTheSourceDoNotCoverIt) {
    write("Music/x.mov");
    // A folder covers a source when either one contains the other: /Music holds /Music/Live, and
    // "/" holds /Music. /Footage and /Music merely share a parent.
    const std::vector<SourceRow> sources{splitFolderRow("M", root + "/Music")};
    EXPECT_TRUE(coversOf("/Footage", sources).empty());
    EXPECT_EQ(coversOf("/Music/Live", sources).size(), 1u);  // inside the local folder
    EXPECT_EQ(coversOf("/", sources).size(), 1u);            // the whole Dropbox holds it
}

TEST_F(FootageSplitTest, CaseThatDiffersOnDiskIsStillHeld) {
    // Dropbox tells no cases apart; the listing's spelling may differ from
    // the disk's. Held, so the video is not read twice.
    write("footage/Day1/A.mov");
    const auto covers = coversOf("/", {splitFolderRow("F", root)});
    // Folder, subfolder and file name all differ in case from the disk, so on a file system that
    // tells cases apart, a plain check for the joined path would miss the file.
    const auto split = DropboxFootage::split({splitVideo("/Footage/day1/a.MOV")}, covers);
    EXPECT_TRUE(split.own.empty());
    EXPECT_EQ(split.held.at("F").videos, 1);
}

TEST_F(FootageSplitTest, DotComponentsAreNeverJoined) {
    // A file beside the local Dropbox folder that "../" would reach.
    QFile outside(home.file("x.mov"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    write("Footage/y.mov");
    const auto covers = coversOf("/", {splitFolderRow("F", root)});
    // Joined to the root, both odd paths would reach files that exist, one of them outside the
    // local Dropbox folder. They must stay with the Dropbox source all the same; only the plain
    // path is held.
    const auto split = DropboxFootage::split(
        {splitVideo("../x.mov"), splitVideo("/Footage/./y.mov"), splitVideo("/Footage/y.mov")}, covers);
    EXPECT_EQ(ownIDs(split), (QStringList{"../x.mov", "/Footage/./y.mov"}));
    EXPECT_EQ(split.held.at("F").videos, 1);
}

TEST_F(FootageSplitTest, TheMostSpecificFolderIsTriedFirst) {
    write("Clients/Acme/a.mov");
    // The wider folder comes first on purpose, so the result cannot come from the order of the
    // rows.
    const std::vector<SourceRow> sources{splitFolderRow("ALL", root), splitFolderRow("ACME", root + "/Clients/Acme")};
    const auto covers = coversOf("/Clients", sources);
    ASSERT_EQ(covers.size(), 2u);
    const auto split = DropboxFootage::split({splitVideo("/Clients/Acme/a.mov")}, covers);
    // Both folders contain the file, but it is counted once, for the deeper one; otherwise the
    // totals would count it twice.
    EXPECT_EQ(split.held.size(), 1u);
    EXPECT_EQ(split.held.at("ACME").videos, 1);
}

TEST_F(FootageSplitTest, NoCoversLeavesEveryVideoOwnInOrder) {
    // Not in alphabetical order, so a split that sorted its videos would fail.
    const std::vector<listing::Video> videos{splitVideo("/b.mov"), splitVideo("/a.mov")};
    const auto split = DropboxFootage::split(videos, {});
    EXPECT_EQ(ownIDs(split), (QStringList{"/b.mov", "/a.mov"}));
    EXPECT_TRUE(split.held.empty());
}

}  // namespace
}  // namespace sonark::test
