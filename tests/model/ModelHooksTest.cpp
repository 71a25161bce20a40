/*
 * Checks AppModel's small helpers: reading settings, sorting dropped paths into footage, track
 * folders and sound files, grouping files by folder, wording the text of a stopped scan, and
 * revealing finds and sources. Most are static functions called directly, the drop tests on real
 * files in a temp folder. Where a model or scheduler is needed, ModelKit supplies virtual time and
 * a desktop that records what it is asked to show, so nothing opens during a run.
 */
#include "ModelTestKit.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace sonark {
namespace {

// Makes an empty file, so whatever sorts these files can go only by name and place, not by
// content. Folders come first because QFile::open does not create them. A failed ASSERT leaves
// this function only; the calling test goes on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ModelSettings, AutoScanNewFilesIsOnUnlessFalse) {
    MemorySettingsStore settings;
    EXPECT_TRUE(AppModel::autoScanNewFiles(settings));
    // Text is not the boolean false, so a value of the wrong kind leaves scanning on, as a missing
    // one does.
    settings.set("autoScanNewFiles", QString("no"));
    EXPECT_TRUE(AppModel::autoScanNewFiles(settings));
    settings.set("autoScanNewFiles", false);
    EXPECT_FALSE(AppModel::autoScanNewFiles(settings));
    settings.set("autoScanNewFiles", true);
    EXPECT_TRUE(AppModel::autoScanNewFiles(settings));
}

TEST(ModelSettings, ScanLaneCount) {
    // Unset, zero and negative settings mean automatic: cores plus 2, at most 10, so 4 cores give
    // 6 and 16 give 10. A positive setting wins over the core count and is capped at 16: 14 stays
    // 14 even on 2 cores, and 17 becomes 16.
    struct Case {
        std::optional<qint64> scanLanes;
        int cores;
        int lanes;
    };
    const Case cases[] = {
        {0, 8, 10}, {std::nullopt, 8, 10}, {0, 4, 6}, {-3, 4, 6}, {14, 8, 14}, {14, 2, 14}, {1, 8, 1}, {0, 0, 2}, {0, 16, 10},
        {16, 8, 16}, {17, 8, 16}, {10000, 4, 16},
    };
    for (const Case& c : cases) {
        MemorySettingsStore settings;
        // The nullopt case leaves the key out of the store altogether, which is not the same as
        // storing 0. It prints as -99 if it fails.
        if (c.scanLanes) settings.set("scanLanes", *c.scanLanes);
        EXPECT_EQ(AppModel::scanLaneCount(settings, c.cores), c.lanes) << c.scanLanes.value_or(-99) << " " << c.cores;
    }
    test::ModelKit kit;
    kit.cores = 4;
    AppModel model(kit.services);
    // With no setting stored, the model takes the cores from the kit's service: 4 + 2 = 6.
    EXPECT_EQ(model.scanLaneCount(), 6);
}

class Drops : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return dir.file(relative); }
    test::TempDir dir;
};

TEST_F(Drops, AVideoAndItsFolderGiveOneFootageFolder) {
    touch(at("shoot/a.MP4"));
    // The file stands for its parent folder, and the folder's trailing slash is dropped, so both
    // become the same entry. The missing .mov and the text file add nothing, and the upper-case
    // MP4 still counts as video.
    const auto dropped = AppModel::sortDropped({at("shoot/a.MP4"), at("shoot/"), at("gone.mov"), at("shoot/notes.txt")});
    EXPECT_EQ(dropped.footageFolders, QStringList{at("shoot")});
    EXPECT_TRUE(dropped.trackFolders.isEmpty());
    EXPECT_TRUE(dropped.audioFiles.isEmpty());
}

TEST_F(Drops, AFolderOfSongsIsATrackFolder) {
    // The songs lie one level down, in disc0 to disc2, so the count has to go into subfolders.
    // With 3 folders, 500 songs and 10 videos there are 513 entries, within the 800 that are
    // looked at.
    for (int i = 0; i < 500; ++i) touch(at(QString("album/disc%1/%2.flac").arg(i % 3).arg(i)));
    for (int i = 0; i < 10; ++i) touch(at(QString("album/v%1.mkv").arg(i)));
    touch(at("single.wav"));
    const auto dropped = AppModel::sortDropped({at("album"), at("single.wav"), at("single.wav")});
    EXPECT_EQ(dropped.trackFolders, QStringList{at("album")});
    EXPECT_EQ(dropped.audioFiles, (QStringList{at("single.wav"), at("single.wav")}));  // repeats stay
    EXPECT_TRUE(dropped.footageFolders.isEmpty());

    // A kind given by the drop decides over the content.
    EXPECT_EQ(AppModel::sortDropped({at("album")}, AppModel::FolderKind::footageFolder).footageFolders,
              QStringList{at("album")});
}

TEST_F(Drops, ATieOrNoMediaIsFootage) {
    touch(at("tie/a.wav"));
    touch(at("tie/b.mov"));
    touch(at("docs/readme.txt"));
    QDir().mkpath(at("empty"));
    // Hidden folders are not looked into.
    for (int i = 0; i < 5; ++i) touch(at(QString("hidden/.cache/%1.mp3").arg(i)));
    // If .cache were looked into, its 5 sounds would outweigh this one video and the folder would
    // turn into a track folder.
    touch(at("hidden/clip.mov"));
    // One sound against one video: a track folder needs more sounds than videos, and equal counts
    // fall to footage.
    EXPECT_EQ(AppModel::folderKindByContent(at("tie")), AppModel::FolderKind::footageFolder);
    EXPECT_EQ(AppModel::folderKindByContent(at("docs")), AppModel::FolderKind::footageFolder);
    EXPECT_EQ(AppModel::folderKindByContent(at("empty")), AppModel::FolderKind::footageFolder);
    EXPECT_EQ(AppModel::folderKindByContent(at("hidden")), AppModel::FolderKind::footageFolder);
}

TEST_F(Drops, OnlyTheFirst800EntriesCount) {
    // A chain of folders, one inside the other, with sound files at its end:
    // each folder is one entry, so the sounds are the 800th entry and on after
    // 799 folders, and lie past the first 800 after 800 folders.
    struct Case {
        int depth;
        AppModel::FolderKind kind;
    };
    for (const Case& c : std::vector<Case>{{799, AppModel::FolderKind::trackFolder},
                                           {800, AppModel::FolderKind::footageFolder}}) {
        SCOPED_TRACE(c.depth);
        const QString top = at(QString("chain%1").arg(c.depth));
        QString deepest = top;
        // One-letter names keep the path short: 800 levels add 1600 characters.
        for (int i = 0; i < c.depth; ++i) deepest += QStringLiteral("/d");
        ASSERT_TRUE(QDir().mkpath(deepest));
        // There is no video anywhere in the chain, so the answer depends only on whether the
        // sounds are reached: one sound within the limit makes a track folder, none leaves a
        // folder without media, which is footage.
        for (int i = 0; i < 5; ++i) touch(deepest + QString("/%1.mp3").arg(i));
        EXPECT_EQ(AppModel::folderKindByContent(top), c.kind);
    }
}

TEST_F(Drops, LinksAreNotFollowed) {
    for (int i = 0; i < 5; ++i) touch(at(QString("songs/%1.aiff").arg(i)));
    touch(at("shoot/a.mov"));
    // Following this link would find 5 sounds against 1 video and flip the answer.
    ASSERT_TRUE(QFile::link(at("songs"), at("shoot/songs")));
    EXPECT_EQ(AppModel::folderKindByContent(at("shoot")), AppModel::FolderKind::footageFolder);
    // The same folder dropped through a link is one footage folder.
    ASSERT_TRUE(QFile::link(at("shoot"), at("shootLink")));
    // Both paths lead to the same real folder, and the list names it by its real path, not by the
    // link's.
    EXPECT_EQ(AppModel::sortDropped({at("shoot/a.mov"), at("shootLink/a.mov")}).footageFolders, QStringList{at("shoot")});
}

TEST(ModelHooks, FilesByFolderKeepInputOrder) {
    // The doubled slash is tidied in the folder key, so both files meet under /m/a, but each path
    // in the list stays as given. 2.wav stays before 1.wav because nothing is sorted.
    const auto byFolder = AppModel::filesByFolder({"/m/a/2.wav", "/m/b/1.wav", "/m/a//1.wav"});
    ASSERT_EQ(byFolder.size(), 2u);
    EXPECT_EQ(byFolder.at("/m/a"), (QStringList{"/m/a/2.wav", "/m/a//1.wav"}));
    EXPECT_EQ(byFolder.at("/m/b"), QStringList{"/m/b/1.wav"});
}

TEST(ModelHooks, ScanWriteStopText) {
    const QString middle = ". The scan stopped and no video was counted as failed: they are read on the next scan. ";
    // 13 is SQLite's code for a full disk. It gets its own reason and its own advice, since
    // opening the app again would not help.
    EXPECT_EQ(AppModel::scanWriteStopText(13),
              QString::fromUtf8("Sonark can\u2019t save what it reads: this computer\u2019s disk is full (SQLite 13)") + middle +
                  "Free some space, then scan again.");
    const QString restart = QString::fromUtf8("Quit Sonark and open it again; if it happens again, Help \u2192 Send Feedback.");
    EXPECT_EQ(AppModel::scanWriteStopText(5), QString::fromUtf8("Sonark can\u2019t save what it reads (SQLite 5)") + middle + restart);
    // Without a code the bracket is left out, and the advice is the same as for other errors.
    EXPECT_EQ(AppModel::scanWriteStopText(std::nullopt), QString::fromUtf8("Sonark can\u2019t save what it reads") + middle + restart);
}

TEST(ModelHooks, PhotosChangesHaveACalmPeriod) {
    test::ModelKit kit;
    int handled = 0;
    PhotosObserver observer(kit.scheduler, [&] { ++handled; });
    observer.libraryChanged();
    kit.scheduler->advance(5);
    observer.libraryChanged();
    // The first change is handled at once; the one 5 s later falls in the calm period and has not
    // raised the count.
    EXPECT_EQ(handled, 1);
    kit.scheduler->advance(6);  // 11 s after the first
    observer.libraryChanged();
    EXPECT_EQ(handled, 2);
}

class Reveal : public ::testing::Test {
protected:
    test::ModelKit kit;
    AppModel model{kit.services};
    test::TempDir dir;
};

TEST_F(Reveal, AFindsExistingLocalFilesAreSelected) {
    touch(dir.file("shoot/a.mov"));
    Clip clip;
    clip.videoID = "v1";
    clip.sourceKind = SourceRow::Kind::videoFolder;
    clip.sourcePath = dir.file("shoot");
    clip.relPath = "a.mov";
    ClipCopy here{"v1", "s1", SourceRow::Kind::videoFolder, dir.file("shoot"), "a.mov", "a.mov", 1};
    // b.mov is never written, so this copy is known to the find but not on the disk.
    ClipCopy gone{"v2", "s1", SourceRow::Kind::videoFolder, dir.file("shoot"), "b.mov", "b.mov", 1};
    ClipCopy photos{"v3", "photos", SourceRow::Kind::photos, "", "x", "x", 1};
    clip.copies = {here, gone, photos};
    auto task = model.revealClipFiles(clip);
    // The reveal runs as a task, so the test runs events until it has finished before it looks at
    // the desktop.
    ASSERT_TRUE(test::waitUntil([&] { return task.isFinished(); }));
    ASSERT_EQ(kit.desktop->reveals.size(), 1);
    // One call with one path: the missing copy and the one in the photo library are left out, and
    // the find's own file is not listed twice although it is also among the copies.
    EXPECT_EQ(kit.desktop->reveals[0], QStringList{dir.file("shoot/a.mov")});
}

TEST_F(Reveal, AFindOnlyInPhotosOrDropboxShowsNothing) {
    Clip clip;
    clip.videoID = "v1";
    clip.sourceKind = SourceRow::Kind::photos;
    ClipCopy box{"v2", "d1", SourceRow::Kind::dropbox, "/Team", "a.mov", "a.mov", 1};
    ClipCopy photos{"v1", "photos", SourceRow::Kind::photos, "", "x", "x", 1};
    clip.copies = {photos, box};
    auto task = model.revealClipFiles(clip);
    ASSERT_TRUE(test::waitUntil([&] { return task.isFinished(); }));
    // Neither copy has a file on this computer, and the reveal ends quietly instead of opening
    // something else.
    EXPECT_TRUE(kit.desktop->reveals.isEmpty());
    EXPECT_TRUE(kit.desktop->opened.isEmpty());
}

TEST_F(Reveal, SourcesShowWhereTheyLive) {
    SourceRow folder;
    folder.kind = SourceRow::Kind::trackFolder;
    folder.path = "/music/masters";
    model.revealSource(folder);
    SourceRow photos;
    photos.kind = SourceRow::Kind::photos;
    model.revealSource(photos);
    SourceRow box;
    box.kind = SourceRow::Kind::dropbox;
    box.path = "/";
    model.revealSource(box);  // Dropbox is unavailable: no page to open
    ASSERT_EQ(kit.desktop->reveals.size(), 1);
    // Of the three sources only the folder reached the desktop. Its path goes out as it stands and
    // need not exist for this test.
    EXPECT_EQ(kit.desktop->reveals[0], QStringList{"/music/masters"});
    EXPECT_TRUE(kit.desktop->opened.isEmpty());
}

}  // namespace
}  // namespace sonark
