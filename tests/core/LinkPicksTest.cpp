/*
 * Checks how a set of picks decides which videos are ticked. An entry in byHand wins over the size
 * limit, and a video without one is judged by its size alone. The folder verbs and the select
 * calls work by writing entries into byHand, so the tests compare the whole map to show both what
 * changed and what was left alone.
 */
#include "core/LinkPicks.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using Video = LinkPicks::Video;

TEST(LinkPicks, LimitDecidesUnlessTickedByHand) {
    LinkPicks picks;
    EXPECT_TRUE(picks.isPicked("a", 50'000'000'000));  // no limit ticks all
    picks.setLimit(1'000);
    EXPECT_TRUE(picks.isPicked("a", 1'000));
    EXPECT_FALSE(picks.isPicked("a", 1'001));
    // One entry goes against the limit each way: 5'000 bytes is over 1'000 yet ticked, 1 byte is
    // under it yet unticked.
    picks.byHand = {{"big", true}, {"small", false}};
    EXPECT_TRUE(picks.isPicked("big", 5'000));
    EXPECT_FALSE(picks.isPicked("small", 1));
    for (qint64 limit : {qint64(1), qint64(0), qint64(10'000)}) {  // a new limit keeps both
        picks.setLimit(limit);
        EXPECT_TRUE(picks.isPicked("big", 5'000));
        EXPECT_FALSE(picks.isPicked("small", 1));
    }
    // A negative limit is stored as 0, the value that linkLimitText shows as "No limit".
    picks.setLimit(-5);
    EXPECT_EQ(picks.skipOverBytes, 0);
}

TEST(LinkPicks, FolderOfAVideo) {
    EXPECT_EQ(linkVideoFolder("/Clips/2024/a.mov"), "Clips/2024");
    EXPECT_EQ(linkVideoFolder("Clips/2024/a.mov"), "Clips/2024");
    // The trailing slash is ignored, so "2024" counts as the last component and is cut off like a
    // file name.
    EXPECT_EQ(linkVideoFolder("/Clips/2024/"), "Clips");
    EXPECT_EQ(linkVideoFolder("/a.mov"), "");
    EXPECT_EQ(linkVideoFolder("a.mov"), "");
}

// "/Clips old" begins with the same letters as "/Clips" but is another folder, so matching must
// stop at a slash.
const std::vector<Video> clips{{"a", "/Clips/a.mov", 1}, {"b", "/Clips/2024/b.mov", 1}, {"c", "/Clips old/c.mov", 1},
                               {"d", "/d.mov", 1}};

TEST(LinkPicks, ReadOnlyAFolderTicksItAndBelowAndUnticksTheRest) {
    LinkPicks picks;
    picks.apply(LinkFolderVerb::readOnly, "Clips", clips);
    EXPECT_EQ(picks.byHand, (std::map<QString, bool>{{"a", true}, {"b", true}, {"c", false}, {"d", false}}));
    LinkPicks top;
    // The empty folder matches nothing, not even "/d.mov" at the top, so everything is unticked.
    top.readOnly("", clips);
    EXPECT_EQ(top.byHand, (std::map<QString, bool>{{"a", false}, {"b", false}, {"c", false}, {"d", false}}));
}

TEST(LinkPicks, SkipAndReadAllLeaveTheRestAsItWas) {
    // "x" is not among the clips, so its entry must survive both verbs.
    const LinkPicks before{0, {{"c", true}, {"x", false}}};
    LinkPicks skipped = before;
    skipped.apply(LinkFolderVerb::skip, "Clips", clips);
    EXPECT_EQ(skipped.byHand, (std::map<QString, bool>{{"a", false}, {"b", false}, {"c", true}, {"x", false}}));
    LinkPicks read = before;
    read.apply(LinkFolderVerb::readAll, "Clips/2024", clips);
    EXPECT_EQ(read.byHand, (std::map<QString, bool>{{"b", true}, {"c", true}, {"x", false}}));
    for (LinkFolderVerb verb : {LinkFolderVerb::skip, LinkFolderVerb::readAll}) {
        LinkPicks unchanged = before;
        unchanged.apply(verb, "", clips);
        EXPECT_EQ(unchanged, before);
    }
}

TEST(LinkPicks, SelectAllAndNoneTouchOnlyTheGivenVideos) {
    LinkPicks picks{0, {{"x", false}}};
    picks.selectAll({clips[0], clips[1]});
    EXPECT_EQ(picks, (LinkPicks{0, {{"a", true}, {"b", true}, {"x", false}}}));
    picks.selectNone({clips[0]});
    EXPECT_EQ(picks, (LinkPicks{0, {{"a", false}, {"b", true}, {"x", false}}}));
    EXPECT_NE(picks, (LinkPicks{0, {{"a", false}, {"b", true}, {"x", true}}}));
}

TEST(LinkPicks, LimitTexts) {
    // Gigabytes are decimal and cut down, not rounded: 1.5 GB reads "1 GB".
    EXPECT_EQ(linkLimitText(1'500'000'000), "1 GB");
    EXPECT_EQ(linkLimitText(16'000'000'000), "16 GB");
    EXPECT_EQ(linkLimitText(0), "No limit");
    EXPECT_EQ(linkLimitText(-1), "No limit");
    EXPECT_EQ(linkLimitChoices.front(), 0);
    EXPECT_EQ(linkLimitChoices.size(), 6u);
}

}  // namespace
}  // namespace sonark
