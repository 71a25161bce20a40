/*
 * Checks how several finds of one clip fold into a single one that lists its copies, and when a
 * copy gives a file path. The fold tests build clips with find, pass them to foldClipCopies with
 * one list of drive roots, and read the outcome from the returned clips. They ask in turn which
 * finds belong together, which of them leads, and whose yes or no the fold carries. The paths are
 * plain text: no test here creates a file.
 */
#include "copies/ClipCopies.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

const QStringList drives{QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};

// The source ID comes from the video ID, so two finds have different sources even where root and
// path are equal. With no recording given, a fold has to come from the joined path.
Clip find(QString video, QString track, SourceRow::Kind kind, QString root, QString rel, QString recording = {}) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = std::move(track);
    c.sourceID = c.videoID + QStringLiteral("-src");
    c.sourceKind = kind;
    c.sourcePath = std::move(root);
    c.relPath = std::move(rel);
    c.fileName = c.relPath.section(u'/', -1);
    c.recording = std::move(recording);
    return c;
}

// The order is that of the copies, leader first; a clip that was not folded gives an empty list.
QStringList videosOf(const Clip& c) {
    QStringList ids;
    for (const ClipCopy& copy : c.copies) ids.append(copy.videoID);
    return ids;
}

TEST(FoldClipCopies, EmptyAndSinglePlacesStayAsGiven) {
    EXPECT_TRUE(foldClipCopies({}, drives).isEmpty());
    const QList<Clip> lone{find("v1", "t1", SourceRow::Kind::videoFolder, "/home/u/v", "a.mov"),
                           find("v2", "t1", SourceRow::Kind::videoFolder, "/home/u/v", "b.mov")};
    EXPECT_EQ(foldClipCopies(lone, drives), lone);
}

TEST(FoldClipCopies, GroupsBySharedRecordingAndTrackOnly) {
    // v2 and v3 name the same file and the same recording but different tracks, and stay apart:
    // the track has to match as well.
    const QList<Clip> clips{find("v1", "t1", SourceRow::Kind::videoFolder, "/home/u/v", "a.mov", "rec"),
                            find("v2", "t2", SourceRow::Kind::videoFolder, "/home/u/w", "b.mov", "rec"),
                            find("v3", "t1", SourceRow::Kind::videoFolder, "/home/u/w", "b.mov", "rec")};
    const QList<Clip> out = foldClipCopies(clips, drives);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].trackID, "t1");
    EXPECT_EQ(videosOf(out[0]), (QStringList{"v1", "v3"}));
    EXPECT_EQ(out[1].videoID, "v2");
    EXPECT_TRUE(out[1].copies.isEmpty());
}

TEST(FoldClipCopies, OverlappingFolderSourcesFoldByTheirJoinedPath) {
    // Both join to /home/u/v/trip/a.mov; the slash that ends the second root must not count as a
    // difference.
    const QList<Clip> clips{find("v1", "t1", SourceRow::Kind::videoFolder, "/home/u/v", "trip/a.mov"),
                            find("v2", "t1", SourceRow::Kind::videoFolder, "/home/u/v/trip/", "a.mov")};
    ASSERT_EQ(foldClipCopies(clips, drives).size(), 1);
}

TEST(FoldClipCopies, PhotosAndDropboxWithoutRecordingNeverFold) {
    // Root and path are empty in all three, so comparing joined paths alone would make them one
    // file.
    const QList<Clip> clips{find("p1", "t1", SourceRow::Kind::photos, "", ""),
                            find("p2", "t1", SourceRow::Kind::photos, "", ""),
                            find("d1", "t1", SourceRow::Kind::dropbox, "", "")};
    EXPECT_EQ(foldClipCopies(clips, drives).size(), 3);
}

TEST(FoldClipCopies, HomePlaceBeforeDriveEvenWhenLongerAndPhotosFirst) {
    // The input runs in the reverse of the expected order, and the home path is longer than the
    // drive's, so neither input order nor the shortest path could give this result.
    const QList<Clip> clips{find("drive", "t1", SourceRow::Kind::videoFolder, "/media/d", "a.mov", "rec"),
                            find("home", "t1", SourceRow::Kind::videoFolder, "/home/someone/videos", "a.mov", "rec"),
                            find("photo", "t1", SourceRow::Kind::photos, "", "", "rec")};
    const QList<Clip> out = foldClipCopies(clips, drives);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].videoID, "photo");
    EXPECT_EQ(videosOf(out[0]), (QStringList{"photo", "home", "drive"}));
}

TEST(FoldClipCopies, TheLatestAnswerWinsAndOpenNeverOverrides) {
    struct Case {
        const char* name;
        ClipState first, second;
        double firstAt, secondAt;
        ClipState expected;
    };
    const Case cases[] = {
        {"later no over earlier yes", ClipState::confirmed, ClipState::rejected, 10, 20, ClipState::rejected},
        {"open later never overrides", ClipState::confirmed, ClipState::open, 10, 20, ClipState::confirmed},
        {"equal times: the earlier in input", ClipState::rejected, ClipState::confirmed, 10, 10, ClipState::rejected},
        {"no answer keeps its own", ClipState::open, ClipState::open, 10, 20, ClipState::open},
    };
    for (const Case& c : cases) {
        // One file listed by two sources.
        Clip firstListing = find("v1", "t1", SourceRow::Kind::videoFolder, "/media/d", "a.mov");
        Clip secondListing = find("v2", "t1", SourceRow::Kind::videoFolder, "/media/d", "a.mov");
        firstListing.state = c.first;
        firstListing.updatedAt = c.firstAt;
        secondListing.state = c.second;
        secondListing.updatedAt = c.secondAt;
        const QList<Clip> out = foldClipCopies({firstListing, secondListing}, drives);
        ASSERT_EQ(out.size(), 1) << c.name;
        EXPECT_EQ(out[0].state, c.expected) << c.name;
    }
}

TEST(FoldClipCopies, DriveAndHomeFindFoldHomeFirstWithLatestState) {
    Clip drive = find("v1", "t1", SourceRow::Kind::videoFolder, "/media/d", "a.mov", "rec");
    Clip home = find("v2", "t1", SourceRow::Kind::videoFolder, "/home/u/v", "a.mov", "rec");
    drive.state = ClipState::confirmed;
    drive.updatedAt = 50;
    home.state = ClipState::rejected;
    home.updatedAt = 40;
    const QList<Clip> out = foldClipCopies({drive, home}, drives);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].videoID, "v2");
    EXPECT_EQ(out[0].state, ClipState::confirmed);
    // State and time come from different finds: the drive's answer at 50 beats the one at 40, but
    // the leading home find keeps its own updatedAt.
    EXPECT_EQ(out[0].updatedAt, 40);
    EXPECT_EQ(out[0].copies.front().sourcePath, "/home/u/v");
}

}  // namespace
}  // namespace sonark

namespace sonark {
namespace {

TEST(ClipCopyFileURL, OnlyPathsInsideTheSourceFolderGiveAFile) {
    struct Case {
        QString rel;
        std::optional<QString> expected;
    };
    // Two dots inside a name are no step upwards, so a..b.mov passes. sub/../../x.mov climbs out
    // of /footage, and sub/.. ends at the folder itself, which is no file in it.
    const QList<Case> cases = {
        {QStringLiteral("sub/b.mov"), QStringLiteral("/footage/sub/b.mov")},
        {QStringLiteral("a..b.mov"), QStringLiteral("/footage/a..b.mov")},
        {QString(), std::nullopt},
        {QStringLiteral("/etc/passwd"), std::nullopt},
        {QStringLiteral("../x.mov"), std::nullopt},
        {QStringLiteral("sub/../../x.mov"), std::nullopt},
        {QStringLiteral("sub/.."), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel.toStdString());
        const ClipCopy copy{"v", "s", SourceRow::Kind::videoFolder, "/footage", c.rel, "b.mov", 1};
        EXPECT_EQ(copy.fileURL(), c.expected);
    }
}

}  // namespace
}  // namespace sonark
