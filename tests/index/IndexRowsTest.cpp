/*
 * Checks how stored rows become SourceRow, VideoRow and TrackRow values, and how the app decides
 * which file on disk it can play. The first half writes odd column values with SQL (unknown kinds,
 * NULL, empty and zero-length data) and reads them through the index's own readers. The second
 * half builds real files, links and mounts, then asks playableFile, staysInside, rootIsPresent and
 * isOnePathComponent about them. Tests that need extended attributes, an ordinary user or the
 * right to mount skip themselves where the machine does not offer that.
 */
#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "index/LocalFiles.h"

#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sonark {
namespace {

using test::LibraryTest;

class RowReaders : public LibraryTest {
protected:
    // The select list has to fit the reader it is handed to, because columns are fetched by
    // position; a column added or moved there must be added or moved here. The left join keeps
    // sources that have no links row.
    SourceRow readSource(const QString& id) {
        auto rows = db().query(
            "SELECT s.id, s.kind, s.name, s.path, s.bookmark, s.added_at, s.enabled, s.last_walk_at, s.problem, "
            "s.masters_only, l.hash, l.is_folder, l.expires, l.requests, l.bytes, l.day, l.day_requests, l.day_bytes, "
            "l.raised_day, l.skip_over_bytes FROM sources s LEFT JOIN links l ON l.source_id = s.id WHERE s.id=?",
            {id}, IndexSources::readSource);
        // ASSERT_EQ cannot be used in a function that returns a value, so a wrong count is
        // recorded and a default row is returned instead of touching an empty vector.
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? SourceRow() : rows.front();
    }
    TrackRow readTrack(const QString& id) {
        // Selects the length of variants, not the bytes, so the reader can tell whether copies
        // exist without loading them. The length of NULL is NULL.
        auto rows = db().query(
            "SELECT seq, id, title, artist, release, family_key, source_path, file_name, local_file, duration, "
            "excluded, set_suggested, epoch, added_at, folder_id, length(variants), size, content_key, kind FROM "
            "tracks WHERE id=?",
            {id}, IndexTracks::readTrack);
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? TrackRow() : rows.front();
    }
};

TEST_F(RowReaders, SourceKindsThatNameNoKindReadAsVideoFolder) {
    // The first five texts each name a kind. The last three do not, and fall back to a video
    // folder so that the source still shows up as something.
    const struct {
        const char* stored;
        SourceRow::Kind kind;
    } cases[] = {{"videos", SourceRow::Kind::videoFolder}, {"photos", SourceRow::Kind::photos},
                 {"dropbox", SourceRow::Kind::dropbox},    {"link", SourceRow::Kind::dropboxLink},
                 {"tracks", SourceRow::Kind::trackFolder}, {"Videos", SourceRow::Kind::videoFolder},
                 {"folder", SourceRow::Kind::videoFolder}, {"", SourceRow::Kind::videoFolder}};
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("s%1").arg(++n);
        addSource(id, QString::fromUtf8(c.stored));
        EXPECT_EQ(readSource(id).kind, c.kind) << c.stored;
    }
}

TEST_F(RowReaders, SourceColumnsLinkAndBookmark) {
    // Gives enabled and masters_only the value 0 and leaves bookmark and last_walk_at NULL, so
    // that flags which are off and values which are absent are both read.
    db().run("INSERT INTO sources(id, kind, name, path, bookmark, added_at, enabled, last_walk_at, problem, "
             "masters_only) VALUES('plain','videos','Trip','/footage',NULL,12.5,0,NULL,'gone',0)");
    db().run("INSERT INTO sources(id, kind, name, bookmark, added_at, last_walk_at) VALUES('empty','videos','E',?,1,7)",
             {QByteArray()});
    db().run("INSERT INTO sources(id, kind, name, bookmark, added_at) VALUES('link','link','L',?,2)",
             {QByteArray("bm")});
    db().run("INSERT INTO links(source_id, hash, is_folder, expires, requests, bytes, day, day_requests, day_bytes, "
             "raised_day, skip_over_bytes) VALUES('link','',0,99.5,3,4000,'2026-12-13',2,300,'2026-12-12',500)");

    // Fields not set here are compared as well: the row must come back with no bookmark, no last
    // walk and no link, as a fresh SourceRow has them.
    SourceRow plain;
    plain.id = "plain";
    plain.name = "Trip";
    plain.path = "/footage";
    plain.addedAt = 12.5;
    plain.enabled = false;
    plain.problem = "gone";
    plain.mastersOnly = false;
    EXPECT_EQ(readSource("plain"), plain);

    const SourceRow empty = readSource("empty");
    ASSERT_TRUE(empty.bookmark.has_value());  // a zero-length blob is present and empty
    EXPECT_TRUE(empty.bookmark->isEmpty());
    EXPECT_EQ(empty.lastWalkAt, 7.0);
    EXPECT_TRUE(empty.mastersOnly);  // the column's default
    EXPECT_FALSE(empty.link.has_value());

    const SourceRow link = readSource("link");
    EXPECT_EQ(link.bookmark, QByteArray("bm"));
    ASSERT_TRUE(link.link.has_value());  // an empty hash is still a links row
    EXPECT_EQ(*link.link, (SourceRow::Link{"", false, 99.5, 3, 4000, "2026-12-13", 2, 300, "2026-12-12", 500}));
}

TEST_F(RowReaders, VideoStatusOutsideTheStatesReadsAsPending) {
    addSource("s1", "videos");
    // One status above the known states and one below. Both read as pending, and the scan time of
    // "a" is kept even so.
    addVideo({.id = "a", .status = 7, .scannedAt = 55.0});
    addVideo({.id = "b", .status = -1});
    addVideo({.id = "c", .status = 2, .reason = "Too short."});
    const auto rows = index->queue().videos();
    ASSERT_EQ(rows.size(), 3u);
    // Looks each row up by id, so the test does not depend on the order videos() returns.
    for (const VideoRow& row : rows) {
        if (row.id == "a") {
            EXPECT_EQ(row.status, VideoStatus::pending);
            EXPECT_EQ(row.scannedAt, 55.0);
            EXPECT_EQ(row.musicness, -1);
        }
        if (row.id == "b") {
            EXPECT_EQ(row.status, VideoStatus::pending);
            EXPECT_FALSE(row.scannedAt.has_value());
        }
        if (row.id == "c") {
            EXPECT_EQ(row.status, VideoStatus::skipped);
            EXPECT_EQ(row.reason, "Too short.");
        }
    }
}

TEST_F(RowReaders, TrackLocalFileVariantsAndKind) {
    addTrack("null");
    // The null QString is stored as empty text, not as NULL, which the check on localFile below
    // relies on.
    addTrack("empty", "f1", QString());
    db().run("UPDATE tracks SET variants=?, kind='typed' WHERE id='empty'", {QByteArray("xyz")});
    addTrack("zero", "f1", QStringLiteral("zero.wav"));
    // A zero-length blob must count as no copies, just like NULL. The capital in the kind shows
    // that the match with "typed" is exact.
    db().run("UPDATE tracks SET variants=?, kind='Typed' WHERE id='zero'", {QByteArray()});

    const TrackRow null = readTrack("null");
    EXPECT_FALSE(null.localFile.has_value());
    EXPECT_EQ(null.variantCount, 0);
    EXPECT_FALSE(null.isTyped);  // kind "file"
    EXPECT_EQ(null.epoch, 1);

    const TrackRow empty = readTrack("empty");
    // Comparing an optional with a string is false when the optional holds nothing, so this also
    // proves the value is present.
    EXPECT_EQ(empty.localFile, QString());  // present and empty
    // Three stored bytes say that copies exist but not how many, so the reader gives -1 rather
    // than a wrong number.
    EXPECT_EQ(empty.variantCount, -1);      // until the track list counts the copies
    EXPECT_TRUE(empty.isTyped);
    EXPECT_EQ(empty.folderID, "f1");

    const TrackRow zero = readTrack("zero");
    EXPECT_EQ(zero.localFile, QStringLiteral("zero.wav"));
    EXPECT_EQ(zero.variantCount, 0);
    EXPECT_FALSE(zero.isTyped);
}

// Files in a scratch folder for the playable-file checks.
class PlayableFile : public ::testing::Test {
protected:
    // Writes four bytes, which matches the default size in place(). With placeholder set, the file
    // also gets the attribute that marks it as not downloaded; its value is empty, so being there
    // is what counts. Where the attribute cannot be set, attributesWork turns false and the test
    // can skip.
    QString make(const QString& name, bool placeholder = false) {
        QFile file(dir.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();
        if (placeholder &&
            ::setxattr(QFile::encodeName(file.fileName()).constData(), dropboxPlaceholderAttribute, "", 0, 0) != 0)
            attributesWork = false;
        return name;
    }
    // Describes a copy without creating it, so a test can name a file that is absent or give a
    // size that differs from the one on disk.
    ClipCopy place(const QString& name, SourceRow::Kind kind = SourceRow::Kind::videoFolder, qint64 size = 4) {
        return ClipCopy{"f:s:" + name, "s", kind, dir.path(), name, name, size};
    }

    test::TempDir dir;
    bool attributesWork = true;
};

TEST_F(PlayableFile, SkipsPlacesThatCannotBePlayedAndTakesTheNext) {
    make("placeholder.mov", true);
    // The skip has to be in the test body, since GTEST_SKIP returns from the function it is
    // written in.
    if (!attributesWork) GTEST_SKIP() << "no user extended attributes here";
    make("empty-record.mov");
    make("good.mov");
    make("also-good.mov");

    Clip clip;
    // The order matters, as the first playable place wins. The first entry names the same file as
    // the sixth, so its remote kind is what rules it out. The fifth exists on disk but is recorded
    // with size 0.
    clip.copies = {place("good.mov", SourceRow::Kind::dropbox),  // remote: not a file here
                   place("photo.mov", SourceRow::Kind::photos),
                   place("absent.mov"),
                   place("placeholder.mov"),
                   place("empty-record.mov", SourceRow::Kind::videoFolder, 0),
                   place("good.mov", SourceRow::Kind::trackFolder),
                   place("also-good.mov")};
    EXPECT_EQ(playableFile(clip), dir.file("good.mov"));

    // Takes out the track folder's good.mov. The remote entry with that name is still first in the
    // list and must still be passed over.
    clip.copies.removeAt(5);
    EXPECT_EQ(playableFile(clip), dir.file("also-good.mov"));
    clip.copies.removeLast();
    EXPECT_EQ(playableFile(clip), std::nullopt);
}

TEST_F(PlayableFile, FindWithoutCopiesUsesItsOwnVideo) {
    make("own.mov");
    // With an empty list of copies, the find's own source kind, folder, relative path and size are
    // used as its one place.
    Clip clip;
    clip.sourceKind = SourceRow::Kind::videoFolder;
    clip.sourcePath = dir.path();
    clip.relPath = "own.mov";
    clip.size = 4;
    EXPECT_EQ(playableFile(clip), dir.file("own.mov"));
    // The file is still on disk; changing the kind alone is enough to make it unplayable.
    clip.sourceKind = SourceRow::Kind::dropboxLink;
    EXPECT_EQ(playableFile(clip), std::nullopt);
    // A shared-link find also kept in a folder plays from the folder copy.
    clip.copies = {place("own.mov", SourceRow::Kind::dropboxLink), place("own.mov")};
    // fileURL goes by the find's own video, which is still a shared link, while playableFile goes
    // through the copies and reaches the folder one.
    EXPECT_EQ(clip.fileURL(), std::nullopt);
    EXPECT_EQ(playableFile(clip), dir.file("own.mov"));
}

TEST_F(PlayableFile, StoredPathsThatLeaveTheFolderAreNoPlace) {
    // The scratch folder holds "x.mov"; a place in its subfolder "sub" whose
    // stored path climbs out names that file, and must not play it.
    make("x.mov");
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    // A plain climb, a climb hidden behind a folder name (into a, then two up, ends one above the
    // start), the file's own full path, and an empty path that names no file.
    for (const QString& relPath : {QStringLiteral("../x.mov"), QStringLiteral("a/../../x.mov"),
                                  dir.file("x.mov"), QString()}) {
        Clip clip;
        clip.copies = {ClipCopy{"f:s:" + relPath, "s", SourceRow::Kind::videoFolder, dir.file("sub"), relPath,
                                "x.mov", 4}};
        EXPECT_EQ(playableFile(clip), std::nullopt) << relPath.toStdString();
        EXPECT_FALSE(staysInside(relPath)) << relPath.toStdString();
    }
    // Two dots inside a name are not a step up. A check that merely searched for ".." would refuse
    // this path.
    EXPECT_TRUE(staysInside(QStringLiteral("a/b..c/x.mov")));
}

TEST_F(PlayableFile, UnreadableFileIsSkipped) {
    // Root is not held back by permission bits, so the file would be readable and the test would
    // fail for no reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    make("locked.mov");
    // Clears every permission bit. The file exists and has the recorded size, so being unreadable
    // is what excludes it.
    QFile::setPermissions(dir.file("locked.mov"), QFileDevice::Permissions());
    Clip clip;
    clip.copies = {place("locked.mov")};
    EXPECT_EQ(playableFile(clip), std::nullopt);
}

TEST(RootIsPresent, MissingFilesAndBareMountPoints) {
    test::TempDir dir;
    QDir(dir.path()).mkpath("drive/Footage");
    QFile file(dir.file("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_FALSE(rootIsPresent(QString()));
    EXPECT_FALSE(rootIsPresent(dir.file("nowhere")));
    EXPECT_FALSE(rootIsPresent(dir.file("file")));  // not a folder
    // With no drive folders given, a folder that exists is present.
    EXPECT_TRUE(rootIsPresent(dir.file("drive/Footage"), {}));
    // A closing slash on the path and a drive folder that does not exist make no difference.
    EXPECT_TRUE(rootIsPresent(dir.file("drive/Footage/"), {"/nonexistent-drives"}));

    // Taking the scratch folder as the drive folder: a folder in it on the same
    // disk is where an unplugged drive was mounted.
    EXPECT_FALSE(rootIsPresent(dir.file("drive"), {dir.path()}));
    EXPECT_FALSE(rootIsPresent(dir.file("drive/Footage"), {dir.path()}));
    // The same question with a slash at the end of the drive folder, which must not hide the
    // match.
    EXPECT_FALSE(rootIsPresent(dir.file("drive/Footage"), {dir.path() + "/"}));
    // Through a link, the folder it resolves to decides.
    ASSERT_TRUE(QFile::link(dir.file("drive"), dir.file("alias")));
    // As text the path is not below the drive folder, but the link leads there, so it is judged as
    // drive/Footage.
    EXPECT_FALSE(rootIsPresent(dir.file("alias/Footage"), {dir.file("drive")}));
    EXPECT_TRUE(rootIsPresent(dir.file("alias/Footage"), {}));
}

TEST(RootIsPresent, FolderOnAFileSystemOfItsOwnIsPresent) {
    // /dev/shm is mounted inside /dev as a file system of its own, as a drive is
    // inside /media.
    struct stat dev {}, shm {};
    // Equal device numbers mean that /dev/shm is an ordinary folder of /dev here, which would make
    // the check below meaningless.
    if (::stat("/dev", &dev) != 0 || ::stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev)
        GTEST_SKIP() << "no separate /dev/shm here";
    EXPECT_TRUE(rootIsPresent("/dev/shm", {"/dev"}));
}

TEST(PathComponent, OnlyOnePlainEntry) {
    // A name may begin with a dot or contain two of them, as long as the whole name is not "." or
    // "..".
    for (const char* good : {"track.wav", "a b.m4a", ".hidden", "x..y"}) EXPECT_TRUE(isOnePathComponent(good)) << good;
    // The last entry adds its zero character through QChar, as a C string would end there. System
    // calls would cut the name at that point and open something else.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x.wav"),
                               QStringLiteral("/etc/passwd"), QStringLiteral("a/b"), QStringLiteral("a") + QChar(0)})
        EXPECT_FALSE(isOnePathComponent(bad)) << bad.toStdString();
}

}  // namespace
// A scratch file system mounted at a folder under /mnt, as a drive is; skipped
// where this process may not mount.
class MountedUnderMnt : public ::testing::Test {
protected:
    // Sets up two sibling folders: one gets a file system of its own, the other stays on the disk
    // that holds /mnt. GTEST_SKIP leaves out the test body, but TearDown still runs, so it has to
    // cope with a setup that stopped halfway.
    void SetUp() override {
        QDir(QStringLiteral("/mnt")).mkpath(QStringLiteral("."));
        // The process id keeps test runs that go on at the same time out of each other's folders.
        mountPoint = QStringLiteral("/mnt/sonark-drive-%1").arg(::getpid());
        bare = mountPoint + QStringLiteral("-bare");
        if (!QDir().mkpath(mountPoint) || !QDir().mkpath(bare + QStringLiteral("/Footage")))
            GTEST_SKIP() << "cannot make folders under /mnt";
        if (::mount("sonark-test", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "mounting a tmpfs is refused here";
        mounted = true;
        // Has to come after the mount; a folder made earlier would be hidden beneath it.
        ASSERT_TRUE(QDir(mountPoint).mkpath(QStringLiteral("Footage")));
    }
    // Unmounts first, because a mount point cannot be removed while something is mounted on it.
    // MNT_DETACH lets that work even if the file system is still in use. rmdir then removes the
    // folder, which is empty again.
    void TearDown() override {
        if (mounted) ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
        QDir(bare).removeRecursively();
        QDir().rmdir(mountPoint);
    }
    QString mountPoint, bare;
    bool mounted = false;
};

TEST_F(MountedUnderMnt, DriveCountsAsPresentWhereverItIsMounted) {
    // No drive folders are passed here, so the default ones apply; the last two checks show that
    // /mnt is among them.
    EXPECT_TRUE(rootIsPresent(mountPoint));
    EXPECT_TRUE(rootIsPresent(mountPoint + QStringLiteral("/Footage")));
    // The drive folder itself is the mount point, as a drive mounted at /mnt is.
    EXPECT_TRUE(rootIsPresent(mountPoint + QStringLiteral("/Footage"), {mountPoint}));
    // The root may be the drive folder itself, as long as a file system is mounted there.
    EXPECT_TRUE(rootIsPresent(mountPoint, {mountPoint}));
    // A folder beside it on the disk that holds /mnt is an unplugged drive's place.
    EXPECT_FALSE(rootIsPresent(bare + QStringLiteral("/Footage")));
    EXPECT_FALSE(rootIsPresent(bare));
}

}  // namespace sonark
