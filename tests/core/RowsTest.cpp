#include "core/Rows.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using Kind = SourceRow::Kind;

TEST(Rows, StoredTextsAndNumbers) {
    for (Kind k : allSourceKinds()) EXPECT_EQ(sourceKindFromText(toText(k)), k);
    EXPECT_EQ(toText(Kind::dropboxLink), "link");
    for (const char* bad : {"Videos", "folder", "", "movies"}) EXPECT_EQ(sourceKindFromText(bad), std::nullopt) << bad;
    EXPECT_EQ(videoStatusFromInt(3), VideoStatus::missing);
    EXPECT_EQ(videoStatusFromInt(7), std::nullopt);
    EXPECT_EQ(videoStatusFromInt(-1), std::nullopt);
    EXPECT_EQ(clipStateFromInt(2), ClipState::rejected);
    EXPECT_EQ(clipStateFromInt(3), std::nullopt);
    EXPECT_TRUE(isRemote(Kind::photos));
    EXPECT_FALSE(isDropbox(Kind::photos));
    EXPECT_TRUE(isDropbox(Kind::dropboxLink));
    EXPECT_FALSE(isRemote(Kind::trackFolder));
}

TEST(Rows, ClipPlacesAndFile) {
    Clip clip;
    clip.videoID = "abc";
    clip.trackID = "xyz";
    clip.sourceKind = Kind::photos;
    clip.sourcePath = "/lib";
    clip.relPath = "a.mov";
    EXPECT_EQ(clip.id(), "abc#xyz");
    ASSERT_EQ(clip.places().size(), 1);
    EXPECT_EQ(clip.places().first().videoID, "abc");
    EXPECT_EQ(clip.fileURL(), std::nullopt);

    const ClipCopy folder{"v2", "s2", Kind::videoFolder, "/media/x/", "sub/b.mov", "b.mov", 10};
    const ClipCopy other{"v3", "s3", Kind::videoFolder, "/y", "c.mov", "c.mov", 10};
    clip.copies = {folder, other};
    EXPECT_EQ(clip.places(), (QList<ClipCopy>{folder, other}));
    EXPECT_EQ(folder.fileURL(), "/media/x/sub/b.mov");
    // Copies in another order, or one moment more, make another find.
    Clip swapped = clip;
    swapped.copies = {other, folder};
    EXPECT_NE(clip, swapped);
    Clip moment = clip;
    moment.alsoHeard << Moment{};
    EXPECT_NE(clip, moment);
    clip.windows = 3;
    clip.familyWindows = 5;
    EXPECT_EQ(clip.bestWindows(), 5);
}
