#include "model/finds/Groups.h"
#include "model/ModelTestKit.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(Groups, BuildingKeepsOnlyTheListOfAllFindsAndAListIsGroupedOnce) {
    const QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t2", "Bo", "Tide")};
    Groups groups;
    groups.build(clips, 1);
    ASSERT_EQ(groups.lists.size(), 1);
    EXPECT_EQ(groups.lists[0].first, (GroupKey{GroupScope{GroupScope::All{}}, ClipFilter{}}));
    EXPECT_EQ(groups.lists[0].second, groups.sidebar);
    EXPECT_EQ(groups.keysEpoch, 1);
    EXPECT_EQ(groups.sidebar.size(), 2);

    const qint64 before = Groups::Counter::value();
    const GroupScope fresh{GroupScope::New{50}};
    const QList<ArtistGroup> first = groups.list(fresh, ClipFilter{}, clips);
    const QList<ArtistGroup> second = groups.list(fresh, ClipFilter{}, clips);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Groups::Counter::value(), before + 1);
    EXPECT_EQ(first.size(), 2);
    EXPECT_TRUE(groups.list(GroupScope{GroupScope::New{500}}, ClipFilter{}, clips).isEmpty());
    EXPECT_EQ(Groups::Counter::value(), before + 2);

    // The default list is the cached sidebar: no pass.
    groups.list(GroupScope{GroupScope::All{}}, ClipFilter{}, clips);
    EXPECT_EQ(Groups::Counter::value(), before + 2);
}

// The lists a screen shows are grouped beside the summary: cached by the
// build, each what asking for it afterwards would give.
TEST(Groups, ListsAskedAlongsideAreGroupedWithTheSummary) {
    QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour"), test::find("v2", "t2", "Bo", "Tide"),
                      test::find("v3", "t3", "Cy", "Reef")};
    clips[1].state = ClipState::confirmed;
    ClipFilter searched;
    searched.search = QStringLiteral("harbour");
    const GroupKey all{GroupScope{GroupScope::All{}}, ClipFilter{}};
    const GroupKey review{GroupScope{GroupScope::ToReview{}}, ClipFilter{}};
    const GroupKey allSearched{GroupScope{GroupScope::All{}}, searched};

    Groups alongside;
    alongside.build(clips, 1, {all, review, allSearched, review});
    ASSERT_EQ(alongside.lists.size(), 3);  // the default list once, the others once each

    Groups later;
    later.build(clips, 1);
    const qint64 before = Groups::Counter::value();
    for (const GroupKey& key : {review, allSearched})
        EXPECT_EQ(alongside.list(key.scope, key.filter, clips), later.list(key.scope, key.filter, clips));
    // Only `later` grouped: the lists built alongside came from the cache.
    EXPECT_EQ(Groups::Counter::value(), before + 2);
}

TEST(Groups, TheKeysOfAnEpochAreReused) {
    const QList<Clip> clips{test::find("v1", "t1", "Ana", "Harbour")};
    Groups groups;
    groups.build(clips, 3);
    // Reused keys share their lists; rebuilt ones are new lists.
    const auto kept = groups.keys;  // keeps the first lists alive
    const qint32* built = kept->song.constData();
    groups.build(clips, 3);
    EXPECT_EQ(groups.keys->song.constData(), built);
    groups.build(clips, 4);
    EXPECT_NE(groups.keys->song.constData(), built);
    EXPECT_EQ(groups.keysEpoch, 4);
}

TEST(Groups, TheScopeChoosesTheFilter) {
    struct Case {
        int minRank;
        int expected;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
        ClipFilter filter;
        filter.minRank = c.minRank;
        const ClipFilter chosen = Groups::scopedFilter(GroupScope{GroupScope::ToReview{}}, filter);
        EXPECT_EQ(chosen.minRank, c.expected) << c.minRank;
        EXPECT_EQ(chosen.answer, ClipFilter::Answer::open);
    }
    EXPECT_EQ(Groups::scopedFilter(GroupScope{GroupScope::New{7}}, ClipFilter{}).since, 7.0);
    EXPECT_EQ(Groups::scopedFilter(GroupScope{GroupScope::Release{"r"}}, ClipFilter{}), ClipFilter{});
}

}  // namespace
}  // namespace sonark
